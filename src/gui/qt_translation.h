#pragma once

class QApplication;
class QTranslator;

namespace tamrivo::gui {

// Loads Qt's Korean translation (qtbase_ko) so the standard buttons and file dialogs
// speak Korean: from the "translations" folder beside the executable (Windows
// deployment), else from Qt's own translation folder. False when neither has it.
bool install_qt_translation(QApplication& app, QTranslator& translator);

}  // namespace tamrivo::gui
