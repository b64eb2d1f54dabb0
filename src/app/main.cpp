#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <QWidget>
#include <cstdio>

#include "core/http/http_client.h"
#include "core/settings/build_settings.h"
#include "core/settings/local_settings.h"
#include "gui/main_window.h"
#include "gui/qt_interaction.h"
#include "gui/theme.h"
#include "gui/update_window.h"
#include "platform/process.h"

namespace {

// Qt's own texts (standard buttons, file dialogs) in Korean: the translation beside the
// executable (Windows deployment) or in Qt's translation folder.
void install_korean_translation(QApplication& app, QTranslator& translator) {
  for (const QString& folder : {QCoreApplication::applicationDirPath() + "/translations",
                                QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
    if (translator.load("qtbase_ko", folder)) {
      app.installTranslator(&translator);
      return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QTranslator translator;
  install_korean_translation(app, translator);
  tamrivo::gui::install_theme(app);
  tamrivo::gui::QtInteraction port;
  tamrivo::set_interaction(&port);

  const std::string CURRENT_VERSION = tamrivo::build_settings().version;
  tamrivo::http::use_system_certificate_store();
  // The browser session starts out absent and driver_lock free (the task runner's own state).
  tamrivo::delete_legacy_password_file();
  tamrivo::gui::check_update(argc, argv);
  QWidget* window = tamrivo::gui::setup_main_GUI(CURRENT_VERSION);
  window->show();
  const int status = app.exec();
  // Closing the main window ends the program at once: the browser stays open and a
  // running AI generation is abandoned.
  std::fflush(stdout);
  tamrivo::platform::exit_process_now(status);
}
