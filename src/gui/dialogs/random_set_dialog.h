#pragma once

namespace tamrivo::gui {

// "💬 우리반 랜덤 세트 생성": the dialog that asks for the student count and the
// criteria workbook and draws the class's random comment set.
void popup_random_set_input();

}  // namespace tamrivo::gui
