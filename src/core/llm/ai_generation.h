#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "core/workbook/student_table.h"

namespace tamrivo::llm {

// Students per model call in a run.
inline constexpr std::size_t ai_batch_size = 10;

// What the start step has read and asked on the GUI thread: the notes ("번호", "특성")
// of the first sheet and where to save.
struct AiRunInput {
  workbook::StudentTable notes;
  std::string save_path;
};

// Steps 1 and 2 of the start button of the AI dialog, on the GUI thread: reads the notes
// of `filepath` and asks where to save. A failed read or a cancelled save dialog ends
// here through raise_exception, with nothing sent.
AiRunInput prepare_ai_run(const std::string& filepath);

// Shared by a run's worker and the GUI thread: the worker counts its batches; the GUI
// may ask it to stop, which ends the call in progress and writes nothing.
struct AiRunControl {
  std::atomic<std::size_t> batches_total{0};
  std::atomic<std::size_t> batches_done{0};
  std::atomic<bool> cancel{false};
};

// Waits between two tries of a batch; the real one wakes early when `cancel` is set,
// tests pass one that only notes the wait.
using Pause = std::function<void(std::chrono::milliseconds wait, const std::atomic<bool>& cancel)>;
void sleep_unless_cancelled(std::chrono::milliseconds wait, const std::atomic<bool>& cancel);

// How a run ended, in the words of its closing box: "성공" when the workbook was saved,
// "오류" otherwise.
struct AiRunOutcome {
  bool saved = false;
  std::string message;
};

// The worker's whole run, blocking, touching no window: one client, one model call
// per batch in sequence, each batch's comments for its own students merged into the
// column "내용", the result workbook written to `save_path` and opened. A
// batch whose call fails for a passing reason (no connection, time-out, 429, 5xx) is
// asked again up to two more times after growing pauses (Retry-After honoured up to
// 30 s); an answer cut at the token limit is asked again once as two half batches.
// A student whose note holds only blanks is not asked for. The success message tells
// how many students got a comment, the rows the reading left out, the numbers with a
// blank note and those without an answer; a run without a single comment, a failure
// or a cancellation saves nothing and says why.
AiRunOutcome generate_ai_sentences_in_batches(const workbook::StudentTable& notes,
                                              const std::string& save_path, const std::string& school_level,
                                              AiRunControl& control, std::size_t batch_size = ai_batch_size,
                                              const Pause& pause = sleep_unless_cancelled) noexcept;

}  // namespace tamrivo::llm
