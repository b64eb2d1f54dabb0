#include <QApplication>

#include "core/settings/build_settings.h"
#include "core/settings/local_settings.h"
#include "gui/main_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  tamrivo::delete_legacy_password_file();
  auto* window = tamrivo::gui::setup_main_GUI(tamrivo::build_settings().version);
  window->show();
  return app.exec();
}
