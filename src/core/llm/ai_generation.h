#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "core/workbook/student_table.h"

namespace tamrivo::llm {

// Students per model call in a run.
inline constexpr std::size_t ai_batch_size = 10;

// Closes the loading popup of one run; does nothing when the teacher closed it already.
// Runs on the GUI thread.
using ClosePopup = std::function<void()>;

// Waits between two tries of a batch; the run's own sleeps, tests pass one that notes.
using Pause = std::function<void(std::chrono::milliseconds wait)>;
void sleep_for_pause(std::chrono::milliseconds wait);

// The windows the start step drives, supplied by the AI dialog.
struct AiGenerationWindows {
  std::function<void()> close_dialog;
  // Shows the loading popup with its heading and message; returns what closes it.
  std::function<ClosePopup(const std::string& title, const std::string& message)> show_loading_popup;
};

// The start button of the AI dialog, on the GUI thread: reads the notes ("번호",
// "특성") from the first sheet of `filepath`, asks where to save, closes the dialog,
// shows the loading popup and starts a detached worker thread running
// generate_ai_sentences_in_batches. A failed read or a cancelled save dialog ends
// here through raise_exception, with the dialog left open and nothing sent.
void generate_ai_sentences_and_save_xlsx(const AiGenerationWindows& windows, const std::string& filepath,
                                         const std::string& school_level);

// The worker's whole run: one client, one model call per batch in sequence, the
// comments merged (a later entry replaces an earlier one) into the column "내용",
// the result workbook written to `save_path` and opened. A batch whose call fails
// for a passing reason (no connection, time-out, 429, 5xx) is asked again up to two
// more times after growing pauses (Retry-After honoured up to 30 s); an answer cut
// at the token limit is asked again once as two half batches. It touches no window:
// the outcome goes to the GUI thread through interaction().post_to_gui, which closes
// the popup and shows "성공" with how many students got a comment, the rows the
// reading left out and the numbers without an answer; or "오류" saying why no
// workbook was written, also when not one comment came back.
void generate_ai_sentences_in_batches(const StudentTable& notes, const std::string& save_path,
                                      const std::string& school_level, const ClosePopup& close_popup,
                                      std::size_t batch_size = ai_batch_size,
                                      const Pause& pause = sleep_for_pause) noexcept;

}  // namespace tamrivo::llm
