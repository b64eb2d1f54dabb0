/*
 * Runs the whole random-set flow, from a criteria workbook on disk to the saved result, with the
 * dialogs scripted and the opening of the file recorded. The fixture holds what a run touches: the
 * criteria and result paths, the message boxes, the closing messages and the opened paths. A
 * successful run goes through generate_and_read, which returns the first saved sheet as text.
 * Failing runs check the error box and then that nothing was saved, announced or opened. The
 * parameterised suite at the end covers the faults that must stop a run before the save dialog
 * appears.
 */
#include "core/comments/random_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "core/comments/random_choice.h"
#include "core/comments/random_comment.h"
#include "core/errors.h"
#include "core/workbook/criteria_workbook.h"
#include "core/workbook/student_table.h"
#include "core/xlsx/workbook.h"
#include "criteria_workbook.h"
#include "support/fake_opener.h"
#include "support/scripted_interaction.h"
#include "support/temp_home.h"

namespace tamrivo {
namespace {

using test::column_a;
using test::CriteriaSheet;
using Rows = std::vector<std::vector<std::string>>;

// A title row above the first # row, then one criterion with two sentences and one with a single
// sentence.
const CriteriaSheet example = column_a("국어", {"제목", "#기준1", "A", "B", "#기준2", "C"});

// Cells as the teacher reads them: "" for an empty cell, "=N" for a number cell,
// the text of a text cell ("<empty text>" when it holds nothing, which it must not).
std::string shown(const xlsx::Cell& cell) {
  // The number is cut to an int, which is enough for the student numbers read here. The "=" keeps
  // the number 1 apart from the text "1", so a test notices when a number was saved as text.
  if (cell.type == xlsx::CellType::number) return "=" + std::to_string(static_cast<int>(cell.number));
  if (cell.type == xlsx::CellType::text && cell.text.empty()) return "<empty text>";
  return std::string(cell.text);
}

// Sheet rows and columns count from 1 and the result from 0, so sheet row 1 lands in rows[0].
// Every row is filled to the full sheet width, with "" where a cell is empty.
Rows shown(const xlsx::Sheet& sheet) {
  Rows rows(sheet.last_row());
  for (std::uint32_t row = 1; row <= sheet.last_row(); ++row) {
    for (std::uint32_t column = 1; column <= sheet.width(); ++column)
      rows[row - 1].push_back(shown(sheet.at(row, column)));
  }
  return rows;
}

// Members are built in the order they are declared, and opener, criteria and saved all use dir, so
// dir has to stay above them.
class RandomSetFlow : public ::testing::Test {
 protected:
  void write_criteria(const std::vector<CriteriaSheet>& sheets) {
    test::write_criteria_workbook(criteria, sheets);
  }

  // The callback collects closing messages instead of showing them, so a test can tell a finished
  // run (one entry) from a stopped one (none).
  void generate(const std::string& count, const std::string& path) {
    comments::generate_random_set(path, count,
                                  [this](const std::string& message) { closed.push_back(message); });
  }

  // A run that the teacher completes by choosing `saved` in the save dialog.
  Rows generate_and_read(const std::string& count) {
    // The answer is queued first, because generate asks for the save path before it returns.
    ui.answer_next_dialog(saved.string());
    generate(count, criteria.string());
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(closed.size(), 1u);
    // Only the start is compared, since notes about shared comments or the check may follow it.
    // The test for empty is needed because the EXPECT_EQ above does not stop the test, and
    // closed[0] would then read past the end.
    EXPECT_TRUE(!closed.empty() && closed[0].starts_with(comments::RANDOM_SET_SAVED));
    EXPECT_EQ(opener.wait_for_opened(1), std::vector<std::string>{saved.string()});
    return shown(xlsx::read_sheet(saved, 0));
  }

  // A stopped run must leave no trace in any of the three places. is_regular_file is also false
  // when the path does not exist.
  void expect_nothing_saved() {
    EXPECT_TRUE(closed.empty());
    EXPECT_TRUE(opener.opened().empty());
    EXPECT_FALSE(std::filesystem::is_regular_file(saved));
  }

  test::TempHome home;  // no teacher's rules file
  test::ScriptedInteraction ui;
  test::TempDir dir;
  test::FakeOpener opener{dir.path()};
  std::filesystem::path criteria = dir / "평가기준.xlsx";
  std::filesystem::path saved = dir / "결과.xlsx";
  std::vector<std::string> closed;
};

TEST_F(RandomSetFlow, SavesOneColumnPerSheetInTabOrderAndReadsBackAsDrawn) {
  // 수학 is written before 국어, so the column order below can only come from the tab order and not
  // from sorting the names.
  write_criteria({column_a("수학", {"#연산", "가", "나", "#도형", "다", "라"}), example});
  comments::seed_random_source(11);
  // The blanks around 25 belong to the test: the count is typed text and has to be trimmed.
  const Rows rows = generate_and_read(" 25 ");

  // One header row and 25 students. An ASSERT, because the loop below indexes up to rows[25].
  ASSERT_EQ(rows.size(), 26u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"번호", "수학", "국어"}));
  for (std::size_t student = 1; student <= 25; ++student)
    EXPECT_EQ(rows[student][0], "=" + std::to_string(student));
  ASSERT_EQ(ui.save_dialogs.size(), 1u);
  EXPECT_EQ(ui.save_dialogs[0].initial_name, "(Tamrivo)평가기준_done.xlsx");
  EXPECT_EQ(ui.save_dialogs[0].title, "랜덤 평어 세트 파일 저장 위치 선택");

  // The same seed again, subject by subject in tab order, gives the saved comments.
  comments::seed_random_source(11);
  // Reads the result back keyed by the 번호 column, so only the two subject columns remain in
  // table.columns.
  const auto table = workbook::excel_to_df(saved.string(), 0, {"번호"});
  ASSERT_EQ(table.columns, (std::vector<std::string>{"수학", "국어"}));
  ASSERT_EQ(table.size(), 25u);
  for (const auto& sheet : xlsx::read_workbook(criteria).sheets) {
    // All subjects draw from one random source, so the second subject's comments depend on how
    // much the first one used up. Drawing in another order, or drawing a subject twice, would no
    // longer match the file.
    const auto drawn = comments::draw_subject_comments(workbook::read_subject_criteria(sheet), 25);
    for (std::size_t student = 0; student < 25; ++student) {
      EXPECT_EQ(table.keys[student], std::to_string(student + 1));
      EXPECT_EQ(table.cell(std::to_string(student + 1), sheet.name), drawn[student]);
    }
  }
}

// Criteria that give exactly as many comments as there are students: every student
// gets one of their own, whatever the draws, and the set is saved without a word more.
TEST_F(RandomSetFlow, EveryStudentGetsAnOwnCommentWhenTheCriteriaAllowIt) {
  // Two reading sentences and three writing sentences make 2 x 3 = 6 comments, exactly one for
  // each of the six students.
  write_criteria({column_a("국어", {"#읽기", "글을 바르게 읽음.", "글을 즐겨 읽음.", "#쓰기", "글씨가 바름.",
                                    "생각을 글로 씀.", "문장을 다듬음."})});
  for (const std::uint64_t seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(seed);
    comments::seed_random_source(seed);
    // generate_and_read expects exactly one closing message and one opened path, so both records
    // have to be emptied before each further run.
    closed.clear();
    opener.forget();
    const Rows rows = generate_and_read("6");
    std::set<std::string> comments;
    for (std::size_t row = 1; row < rows.size(); ++row) comments.insert(rows[row][1]);
    EXPECT_EQ(comments.size(), 6u);
    // The whole message is compared here, unlike in generate_and_read: nothing may follow the
    // plain notice when no comment is shared and the check found nothing.
    EXPECT_EQ(closed, std::vector<std::string>{comments::RANDOM_SET_SAVED});
    const auto sheets = xlsx::read_workbook(saved).sheets;
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[0].name, "Sheet1");
    // With no findings the second sheet still exists and holds just its header row.
    EXPECT_EQ(shown(sheets[1]), (Rows{{"번호", "과목", "항목", "내용"}}));
  }
}

// Two comments for three students: the closing box says so for that subject, both
// comments are given, and the 점검 sheet names the students who share one, beside
// what the rules found.
TEST_F(RandomSetFlow, TheClosingBoxNamesSubjectsThatCannotGiveEveryoneTheirOwn) {
  // 국어 has two comments for three students, so one of them must be used twice. 수학 has three for
  // three, so each sentence is given once and exactly one student gets the one that mentions 영어학원,
  // whatever the draws.
  write_criteria(
      {column_a("국어", {"#읽기", "글을 바르게 읽음.", "글을 즐겨 읽음."}),
       column_a("수학", {"#연산", "영어학원에서 배운 셈을 잘함.", "셈이 빠름.", "계산이 정확함."})});
  comments::seed_random_source(7);
  const Rows rows = generate_and_read("3");
  std::set<std::string> korean;
  for (std::size_t row = 1; row < rows.size(); ++row) korean.insert(rows[row][1]);
  EXPECT_EQ(korean.size(), 2u);

  // Which student got what depends on the draws, so the expected texts below are worked out from
  // the saved table rather than written down.
  const auto table = workbook::excel_to_df(saved.string(), 0, {"번호"});
  std::string with_academy;
  std::map<std::string, std::vector<std::string>> by_comment;
  for (const auto& number : table.keys) {
    if (table.cell(number, "수학") == "영어학원에서 배운 셈을 잘함.") with_academy = number;
    by_comment[*table.cell(number, "국어")].push_back(number);
  }
  // Two comments over three students, both in use, can only split 2 and 1, so exactly one entry
  // has two students. The ASSERT after it keeps sharing from being dereferenced at end().
  const auto sharing = std::find_if(by_comment.begin(), by_comment.end(),
                                    [](const auto& entry) { return entry.second.size() == 2; });
  ASSERT_NE(sharing, by_comment.end());
  ASSERT_FALSE(with_academy.empty());
  // A set, because the student with the 영어학원 sentence may also be one of the two who share. The
  // closing box counts students, not findings, so it says 2 or 3.
  std::set<std::string> named(sharing->second.begin(), sharing->second.end());
  named.insert(with_academy);

  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0],
            std::string(comments::RANDOM_SET_SAVED) +
                "\n\n[국어] 평가기준의 문장으로 만들 수 있는 평어가 2가지뿐이라 학생 3명이 모두 다른 "
                "평어를 받을 수 없습니다.\n\n점검에서 " +
                std::to_string(named.size()) + "명의 문장을 확인해 주세요. (엑셀의 '점검' 시트)");
  // The table is walked in student order, so the two numbers in sharing->second are already
  // ascending, as the sheet lists them. A rule finding shows the matched words in its last column,
  // a shared comment shows its full text.
  const auto check = shown(xlsx::read_workbook(saved).sheets.at(1));
  EXPECT_EQ(
      check,
      (Rows{{"번호", "과목", "항목", "내용"},
            {with_academy, "수학", "금지: 사교육(학원, 과외)에 관한 내용은 기재할 수 없습니다", "영어학원"},
            {sharing->second[0] + ", " + sharing->second[1], "국어", "같은 내용", sharing->first}}));
}

TEST_F(RandomSetFlow, SentencesKeepTheirTextAsWrittenInTheSpreadsheet) {
  // A # anywhere in the text makes a row a criterion, so "문장에 #이 있으면 기준" starts a fourth group and
  // is not a sentence. Every group then has one sentence, and the result needs no seed: 앞뒤,
  // nothing, 안쪽 and 끝\n줄, with the blank-only sentence leaving two blanks.
  write_criteria({column_a(
      "국어", {"#1", " \t앞뒤\t ", "#2", "   ", "#3", "안\t쪽", "문장에 #이 있으면 기준", "끝\n줄"})});
  EXPECT_EQ(generate_and_read("1"), (Rows{{"번호", "국어"}, {"=1", "앞뒤  안쪽 끝\n줄"}}));
}

TEST_F(RandomSetFlow, ANoteInColumnBDropsEveryRowWithoutOne) {
  // Once column B is used, the rows without a note drop out: A, C and the whole of #기준3 with E.
  // What stays is B under #기준1 and D under #기준2, so both students get "B D". The number 1 beside D
  // counts as a note just as a text does.
  write_criteria(
      {{"국어",
        {{"#기준1", "비고"}, {"A"}, {"B", "메모"}, {"#기준2", "참고"}, {"C"}, {"D", 1}, {"#기준3"}, {"E"}}}});
  EXPECT_EQ(generate_and_read("2"), (Rows{{"번호", "국어"}, {"=1", "B D"}, {"=2", "B D"}}));
}

TEST_F(RandomSetFlow, ZeroOrNegativeCountGivesTheHeaderOnly) {
  write_criteria({example});
  // A negative count is taken as zero and not as a fault: the run still asks where to save, writes
  // the file and opens it.
  for (const std::string count : {"0", "-3"}) {
    SCOPED_TRACE(count);
    closed.clear();
    opener.forget();
    EXPECT_EQ(generate_and_read(count), (Rows{{"번호", "국어"}}));
  }
}

TEST_F(RandomSetFlow, CountIsAskedBeforeTheWorkbook) {
  // The file /없는/파일.xlsx cannot be read either, yet the box speaks of the count, so the count is
  // checked before the workbook is looked at.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"", "", "학생 수를 입력해주세요."},
      {"", "/없는/파일.xlsx", "학생 수를 입력해주세요."},
      {"25", "", "파일을 업로드 해주세요."},
  };
  for (const auto& [count, path, message] : cases) {
    SCOPED_TRACE(count + "|" + path);
    ui.boxes.clear();
    EXPECT_THROW(generate(count, path), UserError);
    EXPECT_EQ(ui.boxes, (std::vector<test::RecordedBox>{{"error", "오류", message}}));
  }
  EXPECT_TRUE(ui.save_dialogs.empty());
  expect_nothing_saved();
}

TEST_F(RandomSetFlow, CancellingTheSaveDialogWritesNothing) {
  write_criteria({example});
  // nullopt plays the teacher closing the dialog without choosing. It ends the run as an error
  // with a box of its own.
  ui.answer_next_dialog(std::nullopt);
  EXPECT_THROW(generate("25", criteria.string()), UserError);
  EXPECT_EQ(ui.boxes,
            (std::vector<test::RecordedBox>{{"error", "오류", "파일 저장 위치를 선택하지 않았습니다."}}));
  expect_nothing_saved();
  // The one regular file left is the criteria workbook, so a partly written or temporary file
  // beside it would be noticed as well.
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u);
}

// The set written over the criteria workbook it was drawn from would take the
// teacher's sentences with it.
TEST_F(RandomSetFlow, TheCriteriaWorkbookIsNotSavedOver) {
  write_criteria({example});
  const auto before = test::read_file(criteria);
  // The extra "." makes the path differ as text while it still names the same file, so comparing
  // the two strings would not be enough to catch it.
  ui.answer_next_dialog((dir / "." / criteria.filename()).string());
  EXPECT_THROW(generate("3", criteria.string()), UserError);
  EXPECT_EQ(ui.boxes,
            (std::vector<test::RecordedBox>{
                {"error", "오류",
                 "랜덤 평어 세트를 평가기준 엑셀 파일에 덮어쓸 수 없습니다.\n평가기준 문장이 사라지기 "
                 "때문입니다. 다른 이름으로 저장해 주세요."}}));
  EXPECT_EQ(test::read_file(criteria), before);
  expect_nothing_saved();
}

TEST_F(RandomSetFlow, TargetThatCannotBeWrittenLeavesNoFile) {
  write_criteria({example});
  // A folder that already has the target's name: a regular file cannot take its place.
  std::filesystem::create_directory(dir / "폴더.xlsx");
  // Two different causes of failure, a parent folder that does not exist and a target that is
  // itself a folder, must lead to the same opening words. What follows the line break may vary
  // with the cause, so only the start is compared.
  for (const auto& target : {dir / "없는 폴더" / "결과.xlsx", dir / "폴더.xlsx"}) {
    SCOPED_TRACE(target.string());
    ui.boxes.clear();
    ui.answer_next_dialog(target.string());
    EXPECT_THROW(generate("3", criteria.string()), UserError);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].title, "오류");
    EXPECT_TRUE(ui.boxes[0].text.starts_with("랜덤 평어 세트 파일을 저장하지 못했습니다.\n"))
        << ui.boxes[0].text;
    EXPECT_FALSE(std::filesystem::is_regular_file(target));
  }
  // The failed save must not have removed or replaced the folder that was there.
  EXPECT_TRUE(std::filesystem::is_directory(dir / "폴더.xlsx"));
  expect_nothing_saved();
}

TEST_F(RandomSetFlow, UnreadableWorkbookStopsBeforeTheSaveDialog) {
  // A file that exists but is no workbook and a path with no file behind it are told with the same
  // first line.
  test::write_file(dir / "엑셀 아님.xlsx", "이것은 엑셀 파일이 아닙니다");
  for (const auto& path : {dir / "엑셀 아님.xlsx", dir / "없는 파일.xlsx"}) {
    SCOPED_TRACE(path.string());
    ui.boxes.clear();
    EXPECT_THROW(generate("3", path.string()), UserError);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].title, "오류");
    EXPECT_TRUE(ui.boxes[0].text.starts_with("평가기준 엑셀 파일을 읽을 수 없습니다.\n")) << ui.boxes[0].text;
  }
  EXPECT_TRUE(ui.save_dialogs.empty());
  expect_nothing_saved();
}

// Sheets whose one sentence nearly fills a cell.
std::vector<CriteriaSheet> long_sheets(std::size_t count) {
  // Each comment of 32,000 characters stays under the 32,767 a cell can hold, so no single sheet
  // is at fault. Only the sum is: 12 subjects for 200 students come to 76,800,000 characters.
  std::vector<CriteriaSheet> sheets;
  for (std::size_t i = 0; i < count; ++i)
    sheets.push_back(column_a("과목" + std::to_string(i + 1), {"#기준", std::string(32'000, 'a')}));
  return sheets;
}

struct StopCase {
  // Becomes part of the test's name, so it must be unique in the suite and use only ASCII letters,
  // digits and underscores.
  const char* name;
  std::vector<CriteriaSheet> sheets;
  std::string count;
  std::string message_start;
};

// Adds the parameter to the fixture, so each case gets its own folder, recorder and opener.
class RandomSetStops : public RandomSetFlow, public ::testing::WithParamInterface<StopCase> {};

// Faults of the count or of the criteria stop the run before the save dialog.
TEST_P(RandomSetStops, BeforeTheSaveDialog) {
  // The workbook is valid as a file in every case, so the error can only come from the count or
  // from what the sheets hold.
  write_criteria(GetParam().sheets);
  EXPECT_THROW(generate(GetParam().count, criteria.string()), UserError);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].title, "오류");
  EXPECT_TRUE(ui.boxes[0].text.starts_with(GetParam().message_start)) << ui.boxes[0].text;
  EXPECT_TRUE(ui.save_dialogs.empty());
  expect_nothing_saved();
}

// Where a sound sheet stands beside a faulty one, it shows that one bad sheet stops the whole set.
// Row numbers in the messages count from 1 as in the spreadsheet: #도형 is in row 3 with nothing
// below it. In comment_longer_than_a_cell each sentence would fit alone, but 20,000 + 1 + 20,000 =
// 40,001 does not.
INSTANTIATE_TEST_SUITE_P(
    Faults, RandomSetStops,
    ::testing::Values(
        StopCase{"blank_count", {example}, "   ", "학생 수는 숫자(정수)로만 입력해주세요."},
        StopCase{"fraction", {example}, "3.5", "학생 수는 숫자(정수)로만 입력해주세요."},
        StopCase{"count_with_word", {example}, "3명", "학생 수는 숫자(정수)로만 입력해주세요."},
        StopCase{"over_the_bound", {example}, "201", "학생 수는 최대 200명까지"},
        StopCase{"criterion_as_last_row",
                 {example, column_a("수학", {"#연산", "가", "#도형"})},
                 "3",
                 "'수학' 시트 3행의 평가기준 아래에 문장이 없습니다."},
        StopCase{"notes_sheet_without_criteria",
                 {example, column_a("메모", {"평가기준이 없는 시트"})},
                 "3",
                 "'메모' 시트에 평가기준이 없습니다."},
        StopCase{
            "empty_leftover_sheet", {example, {"Sheet2", {}}}, "3", "'Sheet2' 시트에 평가기준이 없습니다."},
        StopCase{"texts_only_in_column_b",
                 {{"B열", {{nullptr, "#기준"}, {nullptr, "A"}}}, example},
                 "3",
                 "'B열' 시트에 평가기준이 없습니다."},
        StopCase{"date_in_column_a",
                 {{"국어", {{"#기준"}, {test::date_cell("2024-03-04")}}}},
                 "3",
                 "'국어' 시트 2행의 A열에"},
        StopCase{"number_in_column_a", {{"국어", {{"#기준"}, {"A"}, {3.5}}}}, "3", "'국어' 시트 3행의 A열에"},
        StopCase{"chart_sheets_only",
                 {test::chart_sheet("차트")},
                 "3",
                 "평가기준 엑셀 파일에 과목 시트가 없습니다."},
        StopCase{"comment_longer_than_a_cell",
                 {example, column_a("수학", {"#1", std::string(20000, 'a'), "#2", std::string(20000, 'b')})},
                 "3",
                 "'수학' 시트에서 만든 평어가 32,767자를 넘습니다."},
        StopCase{"set_too_large_to_hold", long_sheets(12), "200",
                 "랜덤 평어 세트가 너무 커서 만들 수 없습니다."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tamrivo
