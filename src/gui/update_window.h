#pragma once

#include <chrono>

#include "core/update/update_check.h"

class QWidget;

namespace tamrivo::gui {

inline constexpr const char* update_checking_message =
    "📢 업데이트를 확인하는 중입니다…\n\n잠시만 기다려주세요! ✨";
inline constexpr const char* update_downloading_message =
    "📢 새 버전을 받는 중입니다…\n\n곧 자동 업데이트 됩니다.\n\n잠시만 기다려주세요! ✨";

// The update check at start-up: shows the update window, handles "--delete-old PATH",
// and when the service server offers a newer version starts it and ends this process.
// Returns when the running version goes on.
void check_update(int argc, char** argv);

// The update window: a window of its own, 500 by 400, with the loading popup about the
// update check drawn into it; on the screen when it returns. The caller owns it.
QWidget* show_update_window();

// Keeps the update window alive until the server's answer is in: its text tells once
// the newer program is being downloaded, and after `skip_offered_after` without the
// answer a button "건너뛰기" appears. True when the answer came; false when the teacher
// skipped or closed the window.
bool wait_in_update_window(QWidget* window, const update::UpdateCheckProgress& progress,
                           std::chrono::milliseconds skip_offered_after = std::chrono::seconds(2));

}  // namespace tamrivo::gui
