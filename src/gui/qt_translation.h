#pragma once

class QApplication;
class QTranslator;

namespace tamrivo::gui {

// Loads Qt's Korean translation (qtbase_ko) so the standard buttons and file dialogs
// speak Korean: from the program's own resources (":/translations", the one-file
// Windows program), the "translations" folder beside the executable, or Qt's own
// translation folder. False when none has it.
bool install_qt_translation(QApplication& app, QTranslator& translator);

}  // namespace tamrivo::gui
