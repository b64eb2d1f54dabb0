#include <QApplication>
#include <QTranslator>
#include <QWidget>
#include <cstdio>

#include "app/font_configuration.h"
#include "app/qt_command_line.h"
#include "core/http/http_client.h"
#include "core/settings/build_settings.h"
#include "core/settings/local_settings.h"
#include "gui/dialogs/ai_dialog.h"
#include "gui/embedded_resources.h"
#include "gui/main_window.h"
#include "gui/qt_interaction.h"
#include "gui/qt_translation.h"
#include "gui/theme.h"
#include "gui/update_window.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  tamrivo::app::FontConfigurationReader font_configuration;
  tamrivo::app::QtCommandLine qt_command_line(argv);
  QApplication app(qt_command_line.argc(), qt_command_line.argv());
  font_configuration.wait();
  tamrivo::gui::unpack_embedded_resources();
  QTranslator translator;
  tamrivo::gui::install_qt_translation(app, translator);
  tamrivo::gui::install_theme(app);
  tamrivo::gui::QtInteraction port;
  tamrivo::set_interaction(&port);

  tamrivo::http::use_system_certificate_store();
  tamrivo::settings::delete_legacy_password_file();
  tamrivo::gui::check_update(argc, argv);
  QWidget* window = tamrivo::gui::setup_main_GUI(tamrivo::settings::build_settings().version);
  window->show();
  const int status = app.exec();
  // Closing the main window ends the program: the browser stays open, and a running AI
  // generation is stopped before it writes anything.
  tamrivo::gui::stop_ai_runs();
  std::fflush(stdout);
  tamrivo::platform::exit_process_now(status);
}
