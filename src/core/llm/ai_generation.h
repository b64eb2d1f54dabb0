#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/workbook/save_place_claim.h"
#include "core/workbook/student_table.h"

namespace tamrivo::llm {

// Students per model call in a run.
inline constexpr std::size_t ai_batch_size = 10;
// Model calls of one run that may wait for their answers at the same time.
inline constexpr std::size_t ai_calls_in_flight = 4;

// The box of a run the teacher stopped.
inline constexpr const char* ai_stopped_title = "중지";
inline constexpr const char* ai_stopped_message =
    "AI 문장 생성을 중지했습니다.\n결과 파일은 저장되지 않았습니다.";

// What the start step has read and asked on the GUI thread: the notes ("번호", "특성")
// of the first sheet, the workbook they came from and where to save, held for this run
// until it ends.
struct AiRunInput {
  workbook::StudentTable notes;
  std::string notes_path;
  std::string save_path;
  workbook::SavePlaceClaim save_place;
};

// Steps 1 and 2 of the start button of the AI dialog, on the GUI thread: reads the notes
// of `filepath`, asks where to save and checks that a file can be saved there. A failed
// read, a cancelled save dialog, a place that cannot be written or one that a running
// run saves to ends here through raise_exception, with nothing sent.
AiRunInput prepare_ai_run(const std::string& filepath);

// How many students have their answer, of those sent to the model.
using AiProgress = std::function<void(std::size_t done, std::size_t total)>;

// Shared by a run's threads and the GUI thread.
class AiRunControl {
 public:
  // GUI thread: ends the run, the calls in progress with it, unless its result is
  // already being saved. True when it ended it: then nothing is saved.
  bool stop();
  // The run, before it saves: from now on stop() is too late. False when stopped.
  bool begin_saving();
  bool stopped() const { return state_ == stopped_state; }

  // Set by stop(), and by the run itself once one batch has failed, so that the
  // other calls end too.
  const std::atomic<bool>& halt() const { return halt_; }
  void halt_calls() { halt_ = true; }

  // Called from the run's threads, one call at a time, as answers come back; set
  // before the run starts.
  AiProgress on_progress = [](std::size_t, std::size_t) {};

 private:
  static constexpr int running_state = 0;
  static constexpr int stopped_state = 1;
  static constexpr int saving_state = 2;
  std::atomic<int> state_{running_state};
  std::atomic<bool> halt_{false};
};

// Waits between two tries of a batch; the real one wakes early when `cancel` is set,
// tests pass one that only notes the wait. Called from the run's threads.
using Pause = std::function<void(std::chrono::milliseconds wait, const std::atomic<bool>& cancel)>;
void sleep_unless_cancelled(std::chrono::milliseconds wait, const std::atomic<bool>& cancel);

struct AiRunSettings {
  std::size_t batch_size = ai_batch_size;
  // Lowered by one for the rest of the run by each 429 or 503 of the interface, to one at least.
  std::size_t calls_in_flight = ai_calls_in_flight;
  Pause pause = sleep_unless_cancelled;
};

// The comments of a run that are ready to be saved.
struct AiResult {
  workbook::StudentTable notes;
  // Number text → comment, merged over the batches in their order.
  std::map<std::string, std::string> comments;
};

enum class AiRunEnd {
  saved,
  failed,
  stopped,
  // The comments are there but could not be saved; `unsaved` holds them.
  unsaved,
};

// How a run ended, in the words of its closing box: "성공" when the workbook was saved,
// "오류" otherwise.
struct AiRunOutcome {
  AiRunEnd end = AiRunEnd::failed;
  std::string message;
  std::optional<AiResult> unsaved;
};

// The worker's whole run, blocking, touching no window: one client, whose key and
// address serve every call; the batches asked side by side, at most
// settings.calls_in_flight at a time, each with its own request as if asked alone;
// each batch's comments for its own students merged in batch order into the column
// "내용", then save_ai_result. A batch whose call fails for a passing reason (no
// connection, time-out, 429, 5xx) is asked again up to two more times after growing
// pauses (Retry-After honoured up to 30 s); an answer cut at the token limit is asked
// again once as two half batches. A student whose note holds only blanks is not asked
// for. Any other failure of a batch ends the run and the other calls with it; a run
// without a single comment, a failure or a stop saves nothing and says why.
AiRunOutcome generate_ai_sentences_in_batches(const workbook::StudentTable& notes,
                                              const std::string& save_path, const std::string& school_level,
                                              AiRunControl& control,
                                              const AiRunSettings& settings = {}) noexcept;

// The save step: writes the AI comment workbook to `save_path` (the comments' sheet as
// the paste reads it, then the sheet "점검" of what the record check found) and opens
// it. The success message tells how many students got a comment, the rows the reading
// left out, the numbers with a blank note and those without an answer, and how many
// students the check names. A failed write
// ends as AiRunEnd::unsaved, the comments kept.
AiRunOutcome save_ai_result(const AiResult& result, const std::string& save_path);

// GUI thread, after the save step failed with `failure`: tells why and asks for
// another place until the comments are saved or the teacher cancels the save dialog.
// The notes workbook is refused as a place, as in the start step.
AiRunOutcome save_elsewhere(const AiResult& result, const std::string& notes_path, std::string failure);

}  // namespace tamrivo::llm
