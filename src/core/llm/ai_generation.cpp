#include "core/llm/ai_generation.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "core/interaction.h"
#include "core/llm/model_client.h"
#include "core/llm/prompt_builder.h"
#include "core/record_check/check_sheet.h"
#include "core/text_util.h"
#include "core/workbook/result_workbook.h"
#include "core/workbook/save_and_open.h"
#include "platform/text.h"

namespace tamrivo::llm {
namespace {

constexpr const char* number_column = "번호";
constexpr const char* notes_column = "특성";
constexpr const char* comment_column = "내용";
constexpr const char* result_name = "AI_문장_생성_결과";
constexpr const char* result_title = "AI 문장 생성";
constexpr const char* success_message = "AI 문장 생성 파일이 성공적으로 저장되었습니다.";
constexpr const char* unreadable_answer = "AI의 답변을 읽을 수 없습니다.";
constexpr const char* over_notes_message =
    "AI 문장 생성 결과를 특성을 읽은 엑셀 파일에 덮어쓸 수 없습니다.\n그 파일의 다른 시트와 읽지 않은 행이 "
    "사라지기 때문입니다. 다른 이름으로 저장해 주세요.";
constexpr const char* place_of_running_run_message =
    "이 위치에 저장할 AI 문장 생성이 아직 진행 중입니다.\n다른 파일 이름이나 위치를 골라 주세요.";
// A batch is tried at most 1 + extra_tries times.
constexpr int extra_tries = 2;
constexpr std::chrono::milliseconds first_retry_pause = std::chrono::seconds(2);
constexpr std::chrono::milliseconds longest_retry_after = std::chrono::seconds(30);
// How often a thread waiting for its turn looks whether the run was halted.
constexpr std::chrono::milliseconds halt_check = std::chrono::milliseconds(50);

using Results = std::map<std::string, std::string>;
using Rows = workbook::ResultRows;

// Ends a run; its text tells the teacher why.
class RunFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The run was halted: stopped by the teacher, or by another batch's failure.
class RunHalted : public RunFailure {
 public:
  RunHalted() : RunFailure("AI 문장 생성을 멈췄습니다.") {}
};

void stop_if_halted(const AiRunControl& control) {
  if (control.halt()) throw RunHalted();
}

workbook::StudentTable read_notes(const std::string& filepath) {
  try {
    return workbook::excel_to_df(filepath, 0, {number_column, notes_column});
  } catch (const workbook::WorkbookError& error) {
    raise_exception(error.what());
  }
}

std::unique_ptr<ModelClient> make_client(const std::atomic<bool>& halt) {
  try {
    return get_model_client(&halt);
  } catch (const std::exception& error) {
    throw RunFailure(std::string("AI 서버 접속 정보를 받아오지 못했습니다.\n") + error.what());
  }
}

// The batches of one run: handed out to the run's threads, and answered into their
// own places, so that the merge follows batch order whatever order the answers come
// in. It also keeps the number of model calls waiting for answers within the limit.
class BatchQueue {
 public:
  BatchQueue(std::vector<NoteEntries> batches, std::size_t calls_in_flight, AiRunControl& control)
      : batches_(std::move(batches)),
        answers_(batches_.size()),
        limit_(std::max<std::size_t>(1, calls_in_flight)),
        control_(control) {
    for (const auto& batch : batches_) students_ += batch.size();
  }

  std::size_t size() const { return batches_.size(); }
  std::size_t students() const { return students_; }
  const NoteEntries& batch(std::size_t index) const { return batches_[index]; }

  // The next batch to ask; nothing when every batch is handed out or the run is halted.
  std::optional<std::size_t> take() {
    std::lock_guard lock(mutex_);
    if (control_.halt() || next_ == batches_.size()) return std::nullopt;
    return next_++;
  }

  // Waits until one more call may start and counts it in; false when the run was
  // halted meanwhile. Each call counted in is counted out by end_call.
  bool begin_call() {
    std::unique_lock lock(mutex_);
    while (!control_.halt() && in_flight_ >= limit_) freed_.wait_for(lock, halt_check);
    if (control_.halt()) return false;
    ++in_flight_;
    return true;
  }

  void end_call() {
    std::lock_guard lock(mutex_);
    --in_flight_;
    freed_.notify_all();
  }

  void answered(std::size_t index, Results comments) {
    std::lock_guard lock(mutex_);
    answers_[index] = std::move(comments);
    done_ += batches_[index].size();
    control_.on_progress(done_, students_);
  }

  // The first failure is the run's; it halts the other calls.
  void failed(std::exception_ptr failure) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = std::move(failure);
    control_.halt_calls();
  }

  // For the rest of the run, one call fewer at a time (one at least).
  void ask_for_fewer_calls() {
    std::lock_guard lock(mutex_);
    if (limit_ > 1) --limit_;
  }

  // After every thread has ended: the first failure, or the answers merged in batch
  // order, an entry of a later batch replacing one of an earlier.
  Results merged() const {
    if (failure_) std::rethrow_exception(failure_);
    Results results;
    for (const auto& answer : answers_) {
      for (const auto& [number, comment] : answer) results[number] = comment;
    }
    return results;
  }

 private:
  const std::vector<NoteEntries> batches_;
  std::vector<Results> answers_;
  std::size_t students_ = 0;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::size_t limit_;
  std::size_t in_flight_ = 0;
  std::size_t next_ = 0;
  std::size_t done_ = 0;
  std::exception_ptr failure_;
  AiRunControl& control_;
};

// Growing pauses before the second and third try, or the interface's own Retry-After.
std::chrono::milliseconds pause_before_retry(int retry, const ModelCallError& error) {
  if (const auto asked = error.retry_after()) {
    // A request to wait 90 s is cut to 30 s.
    return std::min<std::chrono::milliseconds>(*asked, longest_retry_after);
  }
  // retry is 0 or 1 here, giving 2 s and then 4 s; ask_model gives up at 2 without pausing.
  return first_retry_pause * (1 << retry);
}

// What one thread of a run asks with: its own client, the run's prompt and queue.
struct Asking {
  ModelClient& client;
  const std::string& system_prompt;
  const Pause& pause;
  AiRunControl& control;
  BatchQueue& queue;
};

// One model call, counted among the calls in flight while it waits for its answer.
ModelResult invoke_in_turn(const Asking& asking, const std::string& user_text) {
  if (!asking.queue.begin_call()) throw RunHalted();
  struct CountedOut {
    BatchQueue& queue;
    ~CountedOut() { queue.end_call(); }
  } counted_out{asking.queue};
  return asking.client.invoke(asking.system_prompt, user_text);
}

ModelResult ask_model(const Asking& asking, const NoteEntries& batch) {
  const std::string user_text = build_haengteuk_user_text(batch);
  const std::string not_asked = "AI에게 문장 생성을 요청하지 못했습니다.\n";
  for (int retry = 0;; ++retry) {
    stop_if_halted(asking.control);
    try {
      return invoke_in_turn(asking, user_text);
    } catch (const RunHalted&) {
      throw;
    } catch (const ModelCallError& error) {
      stop_if_halted(asking.control);
      if (error.asks_for_fewer_calls()) asking.queue.ask_for_fewer_calls();
      if (!error.transient() || retry == extra_tries) throw RunFailure(not_asked + error.what());
      asking.pause(pause_before_retry(retry, error), asking.control.halt());
    } catch (const ModelReplyError& error) {
      throw RunFailure(std::string(unreadable_answer) + "\n" + error.what());
    } catch (const std::exception& error) {
      throw RunFailure(not_asked + error.what());
    }
  }
}

bool asked_for(const NoteEntries& batch, const std::string& number) {
  return std::any_of(batch.begin(), batch.end(),
                     [&number](const auto& entry) { return entry.first == number; });
}

// Only number-to-comment entries merge; an empty answer adds nothing, and neither does
// a blank comment, which leaves the student without one. A comment for a number that
// was not in the batch was written from another student's note and is dropped.
void merge_body(const ModelBody& body, const NoteEntries& batch, Results& results) {
  const std::string wrong_form =
      std::string(unreadable_answer) + "\nAI가 번호별 문장이 아닌 다른 형식으로 답했습니다.";
  if (const auto* text = std::get_if<std::string>(&body)) {
    if (text->empty()) return;
    throw RunFailure(wrong_form);
  }
  const auto& value = std::get<nlohmann::json>(body);
  if (!value.is_object()) throw RunFailure(wrong_form);
  for (const auto& [number, comment] : value.items()) {
    if (!comment.is_string()) throw RunFailure(wrong_form);
    if (is_blank(comment.get_ref<const std::string&>()) || !asked_for(batch, number)) continue;
    results[number] = comment.get<std::string>();
  }
}

// An answer cut at the token limit is asked again as two half batches, once.
void collect_batch(const Asking& asking, const NoteEntries& batch, bool may_halve, Results& results) {
  const ModelResult result = ask_model(asking, batch);
  if (result.finish_reason != cut_at_token_limit) {
    merge_body(result.body, batch, results);
    return;
  }
  if (!may_halve || batch.size() < 2) {
    throw RunFailure(std::string(unreadable_answer) + "\nAI의 답변이 길이 제한에 걸려 중간에 잘렸습니다.");
  }
  const auto middle = batch.begin() + static_cast<std::ptrdiff_t>((batch.size() + 1) / 2);
  collect_batch(asking, NoteEntries(batch.begin(), middle), false, results);
  collect_batch(asking, NoteEntries(middle, batch.end()), false, results);
}

// One thread of a run: batch after batch until none is left or the run is halted.
void ask_batches(const Asking& asking) {
  while (const auto index = asking.queue.take()) {
    try {
      Results comments;
      collect_batch(asking, asking.queue.batch(*index), true, comments);
      asking.queue.answered(*index, std::move(comments));
    } catch (...) {
      asking.queue.failed(std::current_exception());
      return;
    }
  }
}

// A note of only blanks looks empty to the teacher; a comment asked for it would be
// written from nothing.
NoteEntries notes_to_ask(const workbook::StudentTable& notes) {
  NoteEntries entries = notes.column(notes_column);
  std::erase_if(entries, [](const auto& entry) { return is_blank(entry.second); });
  return entries;
}

Results collect_comments(const workbook::StudentTable& notes, const std::string& school_level,
                         const AiRunSettings& settings, AiRunControl& control) {
  const std::string system_prompt = build_haengteuk_system_prompt(school_level);
  BatchQueue queue(split_full_dict_into_batch(notes_to_ask(notes), settings.batch_size),
                   settings.calls_in_flight, control);
  control.on_progress(0, queue.students());
  const auto client = make_client(control.halt());
  const std::size_t threads = std::min(std::max<std::size_t>(1, settings.calls_in_flight), queue.size());
  std::vector<std::unique_ptr<ModelClient>> clients;
  for (std::size_t i = 0; i < threads; ++i) clients.push_back(client->clone());
  {
    std::vector<std::jthread> workers;
    for (auto& own : clients) {
      workers.emplace_back([&, own = own.get()] {
        ask_batches({*own, system_prompt, settings.pause, control, queue});
      });
    }
  }
  return queue.merged();
}

// Every row of the sheet accounted for: students with a comment, rows the reading left
// out and why, numbers with a blank note, numbers the model gave no comment for.
struct Accounting {
  std::size_t written = 0;
  std::string text;
};

std::string joined(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : separator) + parts[i];
  return text;
}

Accounting account_for(const workbook::StudentTable& notes, const Results& results) {
  std::vector<std::string> unanswered;
  std::vector<std::string> without_note;
  for (const auto& [number, note] : notes.column(notes_column)) {
    if (!results.contains(number)) (is_blank(note) ? without_note : unanswered).push_back(number);
  }
  Accounting accounting{notes.size() - unanswered.size() - without_note.size(), {}};
  accounting.text = "엑셀의 학생 " + std::to_string(notes.size() + notes.left_out.size()) + "명 중 " +
                    std::to_string(accounting.written) + "명의 문장을 작성했습니다.";
  if (!notes.left_out.empty()) {
    accounting.text += "\n\n문장을 만들지 않은 행:\n" + joined(describe_left_out(notes.left_out), "\n");
  }
  if (!without_note.empty()) {
    accounting.text += "\n\n특성이 비어 있어 문장을 만들지 않은 번호: " + joined(without_note, ", ");
  }
  if (!unanswered.empty()) accounting.text += "\n\nAI가 문장을 주지 않은 번호: " + joined(unanswered, ", ");
  return accounting;
}

workbook::ResultCell comment_cell(const Results& results, const std::string& number) {
  const auto found = results.find(number);
  if (found == results.end()) return std::monostate{};
  return found->second;
}

// "번호" as text cells, the notes' columns, and "내용" in its place or appended.
Rows ai_comment_rows(const workbook::StudentTable& notes, const Results& results) {
  const auto place = std::find(notes.columns.begin(), notes.columns.end(), comment_column);
  const auto content_index = static_cast<std::size_t>(place - notes.columns.begin());
  const bool appended = place == notes.columns.end();

  Rows rows(1);
  rows[0].emplace_back(std::string(number_column));
  for (const auto& column : notes.columns) rows[0].emplace_back(column);
  if (appended) rows[0].emplace_back(std::string(comment_column));

  for (std::size_t row = 0; row < notes.size(); ++row) {
    const std::string& number = notes.keys[row];
    auto& cells = rows.emplace_back();
    cells.emplace_back(number);
    for (std::size_t column = 0; column < notes.columns.size(); ++column) {
      cells.push_back(column == content_index ? comment_cell(results, number)
                                              : workbook::ResultCell(std::string(notes.cells[row][column])));
    }
    if (appended) cells.push_back(comment_cell(results, number));
  }
  return rows;
}

// The comments as "내용" holds them, in the table's order, for the record check.
std::vector<record_check::StudentText> written_comments(const workbook::StudentTable& notes,
                                                        const Results& results) {
  std::vector<record_check::StudentText> texts;
  for (const auto& number : notes.keys) {
    if (const auto found = results.find(number); found != results.end())
      texts.push_back({number, "", found->second});
  }
  return texts;
}

std::string failure_message(const std::string& reason) {
  return "AI 문장 생성에 실패했습니다.\n" + reason + "\n\n결과 파일은 저장되지 않았습니다.";
}

}  // namespace

bool AiRunControl::stop() {
  int expected = running_state;
  if (!state_.compare_exchange_strong(expected, stopped_state)) return expected == stopped_state;
  halt_ = true;
  return true;
}

bool AiRunControl::begin_saving() {
  int expected = running_state;
  return state_.compare_exchange_strong(expected, saving_state);
}

AiRunInput prepare_ai_run(const std::string& filepath) {
  workbook::StudentTable notes = read_notes(filepath);
  std::string save_path = workbook::get_xlsx_save_path(result_name, result_title, "behaviour", filepath);
  // The result holds only the rows that were read.
  workbook::refuse_saving_over(filepath, save_path, over_notes_message);
  workbook::refuse_unwritable_place(save_path);
  auto save_place = workbook::claim_save_place(save_path, place_of_running_run_message);
  return {std::move(notes), filepath, std::move(save_path), std::move(save_place)};
}

AiRunOutcome generate_ai_sentences_in_batches(const workbook::StudentTable& notes,
                                              const std::string& save_path, const std::string& school_level,
                                              AiRunControl& control, const AiRunSettings& settings) noexcept {
  try {
    AiResult result{notes, collect_comments(notes, school_level, settings, control)};
    // Stopped while no call was out: what came back is not a result.
    if (control.stopped()) throw RunHalted();
    const Accounting accounting = account_for(result.notes, result.comments);
    if (accounting.written == 0)
      throw RunFailure("AI가 작성한 문장이 하나도 없습니다.\n\n" + accounting.text);
    if (!control.begin_saving()) throw RunHalted();
    return save_ai_result(result, save_path);
  } catch (const RunHalted&) {
    return {AiRunEnd::stopped, ai_stopped_message, std::nullopt};
  } catch (const std::exception& error) {
    return {AiRunEnd::failed, failure_message(error.what()), std::nullopt};
  } catch (...) {
    return {AiRunEnd::failed, failure_message("알 수 없는 오류가 발생했습니다."), std::nullopt};
  }
}

AiRunOutcome save_ai_result(const AiResult& result, const std::string& save_path) {
  // The comments' sheet as the paste task reads it, then what the record check found.
  const auto findings = record_check::check_texts(record_check::Field::behaviour,
                                                  written_comments(result.notes, result.comments));
  const std::vector<workbook::ResultSheet> sheets = {
      {workbook::first_sheet_name, ai_comment_rows(result.notes, result.comments)},
      record_check::check_sheet(findings, false)};
  // Another place would not help these.
  if (const auto reason = workbook::unsavable_content(sheets)) {
    return {AiRunEnd::failed, failure_message("결과 파일을 저장하지 못했습니다.\n" + *reason), std::nullopt};
  }
  try {
    workbook::save_result_workbook(save_path, sheets);
  } catch (const std::exception& error) {
    return {AiRunEnd::unsaved, std::string("결과 파일을 저장하지 못했습니다.\n") + error.what(), result};
  }
  workbook::open_file(save_path);
  const std::string check_line = record_check::closing_line(findings);
  return {AiRunEnd::saved,
          std::string(success_message) + "\n\n" + account_for(result.notes, result.comments).text +
              (check_line.empty() ? "" : "\n\n" + check_line),
          std::nullopt};
}

AiRunOutcome save_elsewhere(const AiResult& result, const std::string& notes_path, std::string failure) {
  for (;;) {
    if (!failure.empty()) {
      interaction().show_error(
          "오류", failure + "\n\nAI가 작성한 문장은 아직 남아 있습니다. 저장할 다른 위치를 골라 주세요.");
    }
    const auto place = workbook::choose_xlsx_save_path(result_name, result_title, "behaviour", notes_path);
    if (!place) {
      return {AiRunEnd::failed, "저장 위치를 고르지 않아 AI가 작성한 문장은 저장되지 않았습니다.",
              std::nullopt};
    }
    try {
      workbook::refuse_saving_over(notes_path, *place, over_notes_message);
    } catch (const UserError&) {
      failure.clear();  // told by its own box
      continue;
    }
    AiRunOutcome outcome = save_ai_result(result, *place);
    if (outcome.end != AiRunEnd::unsaved) return outcome;
    failure = std::move(outcome.message);
  }
}

void sleep_unless_cancelled(std::chrono::milliseconds wait, const std::atomic<bool>& cancel) {
  const auto end = std::chrono::steady_clock::now() + wait;
  while (!cancel && std::chrono::steady_clock::now() < end) {
    // Sleeps in pieces of at most 50 ms so that a cancel is noticed quickly. The minimum keeps the
    // last piece from overshooting: a wait of 120 ms becomes roughly 50, 50 and 20.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        end - std::chrono::steady_clock::now(), std::chrono::milliseconds(50)));
  }
}

}  // namespace tamrivo::llm
