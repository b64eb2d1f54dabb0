#pragma once

#include <QString>

class QWidget;

namespace tamrivo::gui {

// The loading popup: always on top, the heading `title`, the `message` and a moving
// indeterminate bar. Draws into `popup` when given (which keeps its own title),
// otherwise into a new secondary window titled `title`. On screen when it returns.
QWidget* show_loading_popup(const QString& title, const QString& message, QWidget* popup = nullptr);

}  // namespace tamrivo::gui
