#include "core/llm/ai_generation.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <thread>

#include "core/interaction.h"
#include "core/llm/model_client.h"
#include "core/llm/prompt_builder.h"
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

// Number text → comment, merged over the batches of one run.
using Results = std::map<std::string, std::string>;
using Rows = std::vector<std::vector<workbook::OutputCell>>;

// Ends a run; its text tells the teacher why.
class RunFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

StudentTable read_notes(const std::string& filepath) {
  try {
    return excel_to_df(filepath, 0, {number_column, notes_column});
  } catch (const workbook::WorkbookError& error) {
    raise_exception(error.what());
  }
}

std::unique_ptr<ModelClient> make_client() {
  try {
    return get_model_client();
  } catch (const std::exception& error) {
    throw RunFailure(std::string("AI 서버 접속 정보를 받아오지 못했습니다.\n") + error.what());
  }
}

ModelResult ask_model(ModelClient& client, const std::string& system_prompt, const NoteEntries& batch) {
  try {
    return client.invoke(system_prompt, build_haengteuk_user_text(batch));
  } catch (const ModelReplyError& error) {
    throw RunFailure(std::string(unreadable_answer) + "\n" + error.what());
  } catch (const std::exception& error) {
    throw RunFailure(std::string("AI에게 문장 생성을 요청하지 못했습니다.\n") + error.what());
  }
}

// Only number-to-comment entries merge; an empty answer adds nothing.
void merge_body(const ModelBody& body, Results& results) {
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
    results[number] = comment.get<std::string>();
  }
}

Results collect_comments(const StudentTable& notes, const std::string& school_level, std::size_t batch_size) {
  const std::string system_prompt = build_haengteuk_system_prompt(school_level);
  const auto batches = split_full_dict_into_batch(notes.column(notes_column), batch_size);
  const auto client = make_client();
  Results results;
  for (const auto& batch : batches) merge_body(ask_model(*client, system_prompt, batch).body, results);
  return results;
}

workbook::OutputCell comment_cell(const Results& results, const std::string& number) {
  const auto found = results.find(number);
  if (found == results.end()) return std::monostate{};
  return found->second;
}

// "번호" as text cells, the notes' columns, and "내용" in its place or appended.
Rows ai_comment_rows(const StudentTable& notes, const Results& results) {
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
      cells.push_back(column == content_index ? comment_cell(results, number) : notes.cells[row][column]);
    }
    if (appended) cells.push_back(comment_cell(results, number));
  }
  return rows;
}

void save_rows(const Rows& rows, const std::string& save_path) {
  try {
    workbook::write_workbook(platform::path_from_utf8(save_path), rows);
  } catch (const std::exception& error) {
    throw RunFailure(std::string("결과 파일을 저장하지 못했습니다.\n") + error.what());
  }
}

void report_success(const ClosePopup& close_popup) {
  interaction().post_to_gui([close_popup] {
    close_popup();
    interaction().show_info("성공", success_message);
  });
}

void report_failure(const ClosePopup& close_popup, const std::string& reason) {
  const std::string text = "AI 문장 생성에 실패했습니다.\n" + reason + "\n\n결과 파일은 저장되지 않았습니다.";
  interaction().post_to_gui([close_popup, text] {
    close_popup();
    interaction().show_error("오류", text);
  });
}

}  // namespace

void generate_ai_sentences_and_save_xlsx(const AiGenerationWindows& windows, const std::string& filepath,
                                         const std::string& school_level) {
  StudentTable notes = read_notes(filepath);
  const std::string save_path = get_xlsx_save_path("AI_문장_생성_결과", "AI 문장 생성");
  windows.close_dialog();
  ClosePopup close_popup = windows.show_loading_popup(
      "AI 문장 생성 중 ...",
      "🤖 AI가 문장을 생성하는 중입니다...\n\n잠시만 기다려 주세요 🧠");
  std::thread(generate_ai_sentences_in_batches, std::move(notes), save_path, school_level,
              std::move(close_popup), ai_batch_size)
      .detach();
}

void generate_ai_sentences_in_batches(const StudentTable& notes, const std::string& save_path,
                                      const std::string& school_level, const ClosePopup& close_popup,
                                      std::size_t batch_size) noexcept {
  try {
    save_rows(ai_comment_rows(notes, collect_comments(notes, school_level, batch_size)), save_path);
  } catch (const std::exception& error) {
    report_failure(close_popup, error.what());
    return;
  } catch (...) {
    report_failure(close_popup, "알 수 없는 오류가 발생했습니다.");
    return;
  }
  open_file(save_path);
  report_success(close_popup);
}

}  // namespace tamrivo::llm
