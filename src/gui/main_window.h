#pragma once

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

}  // namespace tamrivo::gui
