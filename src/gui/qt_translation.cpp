/*
 * Tries the folders in the order listed and installs the first catalogue that loads; the caller
 * keeps `translator` alive for as long as the translation should apply.
 */
#include "gui/qt_translation.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace tamrivo::gui {

bool install_qt_translation(QApplication& app, QTranslator& translator) {
  for (const QString& folder :
       {QStringLiteral(":/translations"), QCoreApplication::applicationDirPath() + "/translations",
        QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
    if (translator.load("qtbase_ko", folder)) return app.installTranslator(&translator);
  }
  return false;
}

}  // namespace tamrivo::gui
