#include "core/llm/ai_generation.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <thread>

#include "core/interaction.h"
#include "core/llm/model_client.h"
#include "core/llm/prompt_builder.h"
#include "core/record_check/check_sheet.h"
#include "core/text_util.h"
#include "core/workbook/save_and_open.h"
#include "core/xlsx/workbook.h"
#include "platform/text.h"

namespace tamrivo::llm {
namespace {

constexpr const char* number_column = "번호";
constexpr const char* notes_column = "특성";
constexpr const char* comment_column = "내용";
constexpr const char* success_message = "AI 문장 생성 파일이 성공적으로 저장되었습니다.";
constexpr const char* unreadable_answer = "AI의 답변을 읽을 수 없습니다.";
// A batch is tried at most 1 + extra_tries times.
constexpr int extra_tries = 2;
constexpr std::chrono::milliseconds first_retry_pause = std::chrono::seconds(2);
constexpr std::chrono::milliseconds longest_retry_after = std::chrono::seconds(30);

// Number text → comment, merged over the batches of one run.
using Results = std::map<std::string, std::string>;
using Rows = std::vector<std::vector<xlsx::OutputCell>>;

// Ends a run; its text tells the teacher why.
class RunFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

void stop_if_cancelled(const AiRunControl& control) {
  if (control.cancel) throw RunFailure("AI 문장 생성을 멈췄습니다.");
}

workbook::StudentTable read_notes(const std::string& filepath) {
  try {
    return workbook::excel_to_df(filepath, 0, {number_column, notes_column});
  } catch (const xlsx::WorkbookError& error) {
    raise_exception(error.what());
  }
}

std::unique_ptr<ModelClient> make_client(const std::atomic<bool>& cancel) {
  try {
    return get_model_client(&cancel);
  } catch (const std::exception& error) {
    throw RunFailure(std::string("AI 서버 접속 정보를 받아오지 못했습니다.\n") + error.what());
  }
}

// Growing pauses before the second and third try, or the interface's own Retry-After.
std::chrono::milliseconds pause_before_retry(int retry, const ModelCallError& error) {
  if (const auto asked = error.retry_after()) {
    return std::min<std::chrono::milliseconds>(*asked, longest_retry_after);
  }
  return first_retry_pause * (1 << retry);
}

struct Asking {
  ModelClient& client;
  const std::string& system_prompt;
  const Pause& pause;
  AiRunControl& control;
};

ModelResult ask_model(const Asking& asking, const NoteEntries& batch) {
  const std::string user_text = build_haengteuk_user_text(batch);
  const std::string not_asked = "AI에게 문장 생성을 요청하지 못했습니다.\n";
  for (int retry = 0;; ++retry) {
    stop_if_cancelled(asking.control);
    try {
      return asking.client.invoke(asking.system_prompt, user_text);
    } catch (const ModelCallError& error) {
      stop_if_cancelled(asking.control);
      if (!error.transient() || retry == extra_tries) throw RunFailure(not_asked + error.what());
      asking.pause(pause_before_retry(retry, error), asking.control.cancel);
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

// A note of only blanks looks empty to the teacher; a comment asked for it would be
// written from nothing.
NoteEntries notes_to_ask(const workbook::StudentTable& notes) {
  NoteEntries entries = notes.column(notes_column);
  std::erase_if(entries, [](const auto& entry) { return is_blank(entry.second); });
  return entries;
}

Results collect_comments(const workbook::StudentTable& notes, const std::string& school_level,
                         std::size_t batch_size, const Pause& pause, AiRunControl& control) {
  const std::string system_prompt = build_haengteuk_system_prompt(school_level);
  const auto batches = split_full_dict_into_batch(notes_to_ask(notes), batch_size);
  control.batches_total = batches.size();
  const auto client = make_client(control.cancel);
  const Asking asking{*client, system_prompt, pause, control};
  Results results;
  for (const auto& batch : batches) {
    collect_batch(asking, batch, true, results);
    ++control.batches_done;
  }
  return results;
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

xlsx::OutputCell comment_cell(const Results& results, const std::string& number) {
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
                                              : xlsx::OutputCell(std::string(notes.cells[row][column])));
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

// The comments' sheet as the paste task reads it, then what the record check found.
void save_rows(const Rows& rows, const std::vector<record_check::Finding>& findings,
               const std::string& save_path) {
  try {
    xlsx::write_sheets(platform::path_from_utf8(save_path),
                       {{xlsx::default_sheet_name, rows}, record_check::check_sheet(findings, false)});
  } catch (const std::exception& error) {
    throw RunFailure(std::string("결과 파일을 저장하지 못했습니다.\n") + error.what());
  }
}

std::string failure_message(const std::string& reason) {
  return "AI 문장 생성에 실패했습니다.\n" + reason + "\n\n결과 파일은 저장되지 않았습니다.";
}

}  // namespace

AiRunInput prepare_ai_run(const std::string& filepath) {
  workbook::StudentTable notes = read_notes(filepath);
  std::string save_path = workbook::get_xlsx_save_path("AI_문장_생성_결과", "AI 문장 생성");
  // The result holds only the rows that were read.
  workbook::refuse_saving_over(
      filepath, save_path,
      "AI 문장 생성 결과를 특성을 읽은 엑셀 파일에 덮어쓸 수 없습니다.\n그 파일의 다른 시트와 읽지 "
      "않은 행이 사라지기 때문입니다. 다른 이름으로 저장해 주세요.");
  return {std::move(notes), std::move(save_path)};
}

AiRunOutcome generate_ai_sentences_in_batches(const workbook::StudentTable& notes,
                                              const std::string& save_path, const std::string& school_level,
                                              AiRunControl& control, std::size_t batch_size,
                                              const Pause& pause) noexcept {
  Accounting accounting;
  std::vector<record_check::Finding> findings;
  try {
    const Results results = collect_comments(notes, school_level, batch_size, pause, control);
    accounting = account_for(notes, results);
    if (accounting.written == 0)
      throw RunFailure("AI가 작성한 문장이 하나도 없습니다.\n\n" + accounting.text);
    stop_if_cancelled(control);
    findings = record_check::check_texts(record_check::Field::behaviour, written_comments(notes, results));
    save_rows(ai_comment_rows(notes, results), findings, save_path);
  } catch (const std::exception& error) {
    return {false, failure_message(error.what())};
  } catch (...) {
    return {false, failure_message("알 수 없는 오류가 발생했습니다.")};
  }
  workbook::open_file(save_path);
  const std::string check_line = record_check::closing_line(findings);
  return {true, std::string(success_message) + "\n\n" + accounting.text +
                    (check_line.empty() ? "" : "\n\n" + check_line)};
}

void sleep_unless_cancelled(std::chrono::milliseconds wait, const std::atomic<bool>& cancel) {
  const auto end = std::chrono::steady_clock::now() + wait;
  while (!cancel && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        end - std::chrono::steady_clock::now(), std::chrono::milliseconds(50)));
  }
}

}  // namespace tamrivo::llm
