#pragma once

#include <string>

class QLabel;
class QWidget;

namespace tamrivo::gui {

// "🌐 지역 교육청 변경": the dialog that chooses the region; a save shows the new
// region in `region_label`.
void popup_region_input(QLabel* region_label);

// "📢 프로그램 안내": opens the information page in the system's default browser.
void open_info_link();

// Saves the region chosen in the dialog: the region file gets `region` unchanged,
// the dialog closes, the box "성공" is shown, and after it `region_label` (when
// given) shows `region`. A write failure is shown in an "오류" box and ends the
// action (UserError); the dialog then stays open.
void save_region_choice(QWidget* popup, const std::string& region, QLabel* region_label = nullptr);

}  // namespace tamrivo::gui
