#pragma once

#include <string>

namespace tamrivo::gui {

// "💾 서식 파일 다운로드": the dialog of one group ("행동특성및종합의견" or
// "학기말종합의견") with a section and a download button for each of its templates.
void popup_download_file(const std::string& group);

}  // namespace tamrivo::gui
