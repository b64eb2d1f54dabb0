#include "gui/main_window.h"

namespace tamrivo::gui {

QWidget* setup_main_GUI(const std::string& current_version) {
  auto* window = new QWidget;
  window->setWindowTitle(QString::fromStdString("Tamrivo  V " + current_version));
  return window;
}

}  // namespace tamrivo::gui
