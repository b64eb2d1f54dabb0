#pragma once

#include <string>
#include <string_view>

class QLabel;
class QWidget;

namespace tamrivo::gui {

// "🌐 지역 교육청 변경": the dialog that chooses the region; a save shows the new
// region in `region_label`.
void popup_region_input(QLabel* region_label);

// "📢 프로그램 안내": opens the information page in the system's default browser.
void open_info_link();

// Writes a setting chosen in a dialog: the file gets `content` unchanged, the dialog
// closes, the box "성공" is shown, and after it the region label (when given and
// `content_type` is "region") shows `content`. A write failure is shown in an "오류"
// box and ends the action (UserError); the dialog then stays open.
void save_content_to_file(QWidget* popup, const std::string& content, std::string_view content_type,
                          QLabel* region_label = nullptr);

}  // namespace tamrivo::gui
