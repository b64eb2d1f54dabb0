#pragma once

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
// the result workbook written to `save_path` and opened. It touches no window: the
// outcome goes to the GUI thread through interaction().post_to_gui, which closes the
// popup and shows "성공", or on any failure "오류" saying why no workbook was written.
void generate_ai_sentences_in_batches(const StudentTable& notes, const std::string& save_path,
                                      const std::string& school_level, const ClosePopup& close_popup,
                                      std::size_t batch_size = ai_batch_size) noexcept;

}  // namespace tamrivo::llm
