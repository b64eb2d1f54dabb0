// The AI comments end to end through the workbooks they pass on: the notes template
// as a teacher fills it, the run against a local model interface, and the result
// workbook as the behavioural paste reads it back.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "core/llm/ai_generation.h"
#include "core/settings/resource_paths.h"
#include "core/workbook/student_table.h"
#include "fake_model_service.h"
#include "openpyxl_fixtures.h"
#include "support/fake_opener.h"
#include "support/scripted_interaction.h"
#include "support/temp_home.h"

namespace tamrivo::llm {
namespace {

using nlohmann::json;
using test::FakeModelService;
using test::SeenChatRequest;

std::string repeated(const std::string& piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// Notes as a teacher types them into a spreadsheet program.
const std::vector<std::string> teacher_notes = {
    "책임감이 강함.",
    "첫 줄\n둘째 줄\n\n넷째 줄",
    "\"조용함\" 그러나 '성실함'",
    "이모지 😀👍🏽 👨‍👩‍👧 𠀀",
    "<b>&amp;</b> & < >",
    "'앞 따옴표",
    "  앞뒤 공백  ",
    "+3",
    "@합계",
    repeated("가", 32'767),
};

// Comments as the model may write them: whatever the teacher's notes hold, and more.
const std::vector<std::string> model_comments = {
    "성실하게 생활함.",
    "첫 줄\n둘째 줄\r\n셋째 줄",
    "\"따옴표\" 안의 말과 \\ 역슬래시",
    "😀 이모지 👨‍👩‍👧 𠀀",
    "_x0041_ 과 _x000D_ 는 글자 그대로",
    "=1+1",
    "'앞 따옴표",
    "  앞뒤 공백  ",
    "<tag>&amp;</tag>",
    repeated("나", 32'767),
};

struct Student {
  json number;  // the 번호 cell as the teacher typed it
  std::string key;
  std::string note;
  std::string comment;
};

// One student per note, numbered in the forms a teacher types: 3, 3.0, "03", " 4 ".
std::vector<Student> class_with_tricky_texts() {
  std::vector<Student> students;
  for (std::size_t i = 0; i < teacher_notes.size(); ++i) {
    const int n = static_cast<int>(i) + 1;
    const json number = i % 4 == 0   ? json(n)
                        : i % 4 == 1 ? json(n + 0.0)
                        : i % 4 == 2 ? json((n < 10 ? "0" : "") + std::to_string(n))
                                     : json(" " + std::to_string(n) + " ");
    students.push_back({number, std::to_string(n), teacher_notes[i], model_comments[i]});
  }
  return students;
}

// The text of the batch's user message, as the model interface received it.
std::string user_text_of(const SeenChatRequest& request) {
  return json::parse(request.body)["messages"][0]["content"][0]["text"].get<std::string>();
}

class AiWorkbookChainTest : public ::testing::Test {
 protected:
  // Answers each batch with the comments of `students` for the numbers it was asked,
  // as a fenced JSON block.
  void answer_from(const std::vector<Student>& students) {
    std::map<std::string, std::string> comments;
    for (const auto& student : students) comments[student.key] = student.comment;
    service.answer_with([comments](const SeenChatRequest& request) {
      json answer = json::object();
      for (const auto& number : request.numbers) {
        if (const auto found = comments.find(number); found != comments.end()) answer[number] = found->second;
      }
      return "```json\n" + answer.dump() + "\n```";
    });
  }

  // The notes template edited by the teacher into `book`, then the whole run: the
  // start step, the worker, and the result read as the behavioural paste reads it.
  workbook::StudentTable run_chain(json book) {
    book["template"] = settings::resource_path("resources/(서식)AI 문장 생성.xlsx").string();
    test::write_with_openpyxl(dir.path(), {{"notes.xlsx", book}});
    ui.answer_next_dialog(save_path.string());
    AiRunInput input = prepare_ai_run((dir / "notes.xlsx").string());
    AiRunControl control;
    outcome = generate_ai_sentences_in_batches(input.notes, input.save_path, "초등학교", control);
    if (outcome.end != AiRunEnd::saved) return {};
    return workbook::excel_to_df(save_path.string(), 0, {"번호", "내용"});
  }

  test::TempHome home;  // no teacher's rules file
  test::TempDir dir;
  test::FakeOpener opener{dir.path()};
  test::ScriptedInteraction ui;
  FakeModelService service;
  std::filesystem::path save_path = dir / "결과.xlsx";
  AiRunOutcome outcome;
};

// Every note reaches the model under its student's number, unchanged, and every
// comment comes back in the result workbook under the same number, unchanged, beside
// the note it was written from.
TEST_F(AiWorkbookChainTest, EveryTextArrivesUnderItsOwnNumberUnchanged) {
  const auto students = class_with_tricky_texts();
  json rows = json::array({{"번호", "특성"}});
  for (const auto& student : students) rows.push_back({student.number, student.note});
  answer_from(students);

  const workbook::StudentTable result =
      run_chain({{"sheets", {{{"title", "Sheet1"}, {"rows", rows}, {"delete_rows_after", true}}}}});

  ASSERT_EQ(outcome.end, AiRunEnd::saved) << outcome.message;
  EXPECT_EQ(outcome.message,
            "AI 문장 생성 파일이 성공적으로 저장되었습니다.\n\n엑셀의 학생 10명 중 10명의 "
            "문장을 작성했습니다.\n\n점검에서 4명의 문장을 확인해 주세요. (엑셀의 '점검' 시트)");
  std::string asked;
  for (const auto& request : service.chat_requests()) asked += user_text_of(request);
  EXPECT_EQ(result.columns, (std::vector<std::string>{"특성", "내용"}));
  ASSERT_EQ(result.keys.size(), students.size());
  EXPECT_TRUE(result.left_out.empty());
  for (std::size_t i = 0; i < students.size(); ++i) {
    const auto& student = students[i];
    SCOPED_TRACE("student " + student.key);
    EXPECT_EQ(result.keys[i], student.key);
    EXPECT_NE(asked.find("\n " + student.key + ": \"" + student.note + "\""), std::string::npos);
    EXPECT_EQ(result.cell(student.key, "특성"), student.note);
    EXPECT_EQ(result.cell(student.key, "내용"), student.comment);
  }
}

// Whoever is left out on the way, by the notes' reading rules or by the model, is
// named in the AI run's closing box or in the paste's reading of the result.
TEST_F(AiWorkbookChainTest, EveryStudentLeftOutOnTheWayIsNamed) {
  const json rows = json::array({{"번호", "특성", "비고"},
                                 {1, "성실함", "메모"},
                                 {2, nullptr, "메모"},  // no note: no comment asked
                                 {3, "밝음", "메모"},   // the model leaves it out
                                 {1.0, "겹친 번호", "메모"},
                                 {4, "활발함", nullptr},  // a memo missing
                                 {5, "친절함", "메모"}});
  answer_from({{1, "1", "", "1번 문장"}, {5, "5", "", "5번 문장"}});

  const workbook::StudentTable result =
      run_chain({{"sheets", {{{"title", "Sheet1"}, {"rows", rows}, {"delete_rows_after", true}}}}});

  ASSERT_EQ(outcome.end, AiRunEnd::saved) << outcome.message;
  EXPECT_EQ(outcome.message,
            "AI 문장 생성 파일이 성공적으로 저장되었습니다.\n\n"
            "엑셀의 학생 6명 중 2명의 문장을 작성했습니다.\n\n"
            "문장을 만들지 않은 행:\n엑셀 3행: [특성] 열이 비어 있음\n엑셀 5행: 번호 1이(가) 위 행과 겹침\n"
            "엑셀 6행: [비고] 열이 비어 있음\n\nAI가 문장을 주지 않은 번호: 3");
  EXPECT_EQ(result.columns, (std::vector<std::string>{"특성", "비고", "내용"}));
  EXPECT_EQ(result.keys, (std::vector<std::string>{"1", "5"}));
  EXPECT_EQ(result.left_out,
            (std::vector<workbook::LeftOutRow>{{3, workbook::LeftOutRow::Reason::empty_cell, "내용", {}}}));
}

// The columns the result holds and the place of "내용", whatever else the notes sheet
// holds and wherever the teacher put the class.
TEST_F(AiWorkbookChainTest, TheResultKeepsTheNotesLayoutAndReadsBackByNumber) {
  const struct {
    const char* name;
    json book;
    std::vector<std::string> columns;  // as the paste reads the result
  } cases[] = {
      {"extra columns around 번호",
       {{"sheets",
         {{{"title", "Sheet1"},
           {"rows", {{"이름", "번호", "특성", "비고"}, {"가", 1, "성실함", 7}, {"나", "02", "밝음", 2.5}}},
           {"delete_rows_after", true}}}}},
       {"이름", "특성", "비고", "내용"}},
      {"내용 already there, in its place",
       {{"sheets",
         {{{"title", "Sheet1"},
           {"rows", {{"번호", "내용", "특성"}, {1, "예전 1", "성실함"}, {2, "예전 2", "밝음"}}},
           {"delete_rows_after", true}}}}},
       {"내용", "특성"}},
      {"a second sheet after the class",
       {{"sheets",
         {{{"title", "Sheet1"},
           {"rows", {{"번호", "특성"}, {1, "성실함"}, {2, "밝음"}}},
           {"delete_rows_after", true}},
          {{"title", "작년"}, {"rows", {{"번호", "특성"}, {1, "작년 1"}, {2, "작년 2"}, {3, "작년 3"}}}}}}},
       {"특성", "내용"}},
      {"the class on a new first sheet",
       {{"sheets",
         {{{"title", "우리반"}, {"index", 0}, {"rows", {{"번호", "특성"}, {1, "성실함"}, {2, "밝음"}}}}}}},
       {"특성", "내용"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answer_from({{1, "1", "", "1번 문장"}, {2, "2", "", "2번 문장"}});
    const workbook::StudentTable result = run_chain(c.book);
    ASSERT_EQ(outcome.end, AiRunEnd::saved) << outcome.message;
    EXPECT_EQ(result.columns, c.columns);
    EXPECT_EQ(result.keys, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(result.cell("1", "내용"), "1번 문장");
    EXPECT_EQ(result.cell("2", "내용"), "2번 문장");
    EXPECT_EQ(result.cell("2", "특성"), "밝음");
    EXPECT_TRUE(result.left_out.empty());
  }
}

// A comment that the result workbook cannot hold ends the run with that reason, not
// with advice to close the file elsewhere, which would not help: a text that looks
// like an _xHHHH_ escape is stored longer than it reads.
TEST_F(AiWorkbookChainTest, ACommentNoCellCanHoldIsToldAsSuch) {
  for (const std::string& comment : {repeated("다", 32'768), "_x0041_" + repeated("다", 32'760)}) {
    SCOPED_TRACE(comment.substr(0, 7));
    answer_from({{1, "1", "", comment}, {2, "2", "", "2번 문장"}});
    run_chain({{"sheets",
                {{{"title", "Sheet1"},
                  {"rows", {{"번호", "특성"}, {1, "성실함"}, {2, "밝음"}}},
                  {"delete_rows_after", true}}}}});
    EXPECT_EQ(outcome.end, AiRunEnd::failed);
    EXPECT_NE(outcome.message.find("셀 하나에는 32,767자까지만 넣을 수 있습니다."), std::string::npos)
        << outcome.message;
    EXPECT_FALSE(std::filesystem::exists(save_path));
  }
}

}  // namespace
}  // namespace tamrivo::llm
