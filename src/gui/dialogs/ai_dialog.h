#pragma once

namespace tamrivo::gui {

// "🤖 AI 문장 생성": the dialog that asks for the school level and the students'
// notes workbook and has the language model write the comments.
void popup_AI_file_input();

}  // namespace tamrivo::gui
