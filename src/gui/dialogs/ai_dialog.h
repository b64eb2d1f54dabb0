#pragma once

namespace tamrivo::gui {

// "🤖 AI 문장 생성": the dialog that asks for the school level and the students'
// notes workbook and has the language model write the comments.
void popup_AI_file_input();

// When the main window has closed: stops every generation still running (the calls in
// progress end within about a second; nothing is written unless the save had already
// begun, and no box comes) and waits for its worker. GUI thread only.
void stop_ai_runs();

}  // namespace tamrivo::gui
