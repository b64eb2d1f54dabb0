#pragma once

#include <QString>
#include <string>

class QWidget;

namespace tamrivo::gui {

// Builds the main window (title "Tamrivo  V " + version) with its cards, binds its
// buttons and makes it main_window(). Reads the region through get_region,
// which on the first start shows its box. Not shown yet.
QWidget* setup_main_GUI(const std::string& current_version);

// The main window that owns secondary windows and boxes; set by setup_main_GUI.
QWidget* main_window();
void set_main_window(QWidget* window);

// Shows `text` (e.g. "12 / 25") over the main window's footer and repaints it at once,
// without handling input; empty text hides it. Does nothing without a main window
// built by setup_main_GUI.
void show_progress_in_main_window(const QString& text);

}  // namespace tamrivo::gui
