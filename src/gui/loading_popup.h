#pragma once

#include <QString>

#include "gui/widget_kit.h"

class QLabel;
class QPushButton;
class QWidget;

namespace tamrivo::gui {

// The loading popup: always on top, the heading `title`, the `message` and a moving
// indeterminate bar. Draws into `popup` when given (which keeps its own title),
// otherwise into a new secondary window titled `title`. On screen when it returns.
QWidget* show_loading_popup(const QString& title, const QString& message, QWidget* popup = nullptr);

// Below the bar of a loading popup: a line telling how far the work is, showing
// `progress` for now, and a button `button_text` that calls `command`.
struct LoadingControls {
  QLabel* progress;
  QPushButton* button;
};
LoadingControls add_loading_controls(QWidget* popup, const QString& progress, const QString& button_text,
                                     Command command);

}  // namespace tamrivo::gui
