/*
 * Checks how excel_to_df turns the first sheet of a workbook into a StudentTable and how it
 * refuses one. Case lists hold sheets as JSON beside the expected outcome; the fixture writes one
 * workbook per case before its first test, and the tests find it by the case's name. Three
 * outcomes are kept apart: a table, perhaps with left-out rows, and no box; a UserError with one
 * box for missing columns or an empty path; a WorkbookError without a box for a bad student number
 * or an unreadable file.
 */
#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/workbook/student_table.h"
#include "core/xlsx/workbook.h"
#include "openpyxl_fixtures.h"
#include "support/fake_opener.h"
#include "support/scripted_interaction.h"
#include "support/temp_home.h"

namespace tamrivo {
namespace {

using nlohmann::json;

// A required list says which columns must exist, not which cells must be filled: 특성 is not in this
// one, yet a row with an empty 특성 is still left out.
const std::vector<std::string> behaviour = {"번호", "내용"};
const std::vector<std::string> traits = {"번호", "특성"};
const std::vector<std::string> number_only = {"번호"};

// JSON has no type for dates or error values, so a tagged object tells the writer which kind of
// cell is meant.
json date(const char* text) { return json::object({{"date", text}}); }
json error_cell(const char* code) { return json::object({{"error", code}}); }

// One sheet and the table it must become. Records start in sheet row 2, below the header, and
// left_out counts in sheet rows.
struct TableCase {
  std::string name;
  json rows;
  std::vector<std::string> required;
  // Lacks the number column, which becomes the key. In text_forms 번호 stands second in the sheet
  // and still leads the student.
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> students;  // key, then the cells
  std::vector<workbook::LeftOutRow> left_out = {};
  json placed = json::object();  // cells by reference, written after the rows
};

using Reason = workbook::LeftOutRow::Reason;

// Numbers are cut toward zero before they are compared: 3.7 gives 3, -0.5 gives 0 without a sign,
// and the text 1e1 gives 10. So in the third case 5.5 in row 5 repeats the 5 of row 2, and -0.5 in
// row 8 repeats the 0 of row 6; the upper row keeps the number. Empty cells are dealt with before
// the number is converted: the x in A80000 is no number, but its row is merely left out.
const std::vector<TableCase>& table_cases() {
  // A wholly empty row is neither a student nor a left-out row, so a stray value in row 80000 adds
  // one entry and not thousands. Blank text and the text N/A are values; a missing cell or an
  // error value is not. A header without a name gets its position counted from zero, so the second
  // column is Unnamed: 1. A repeated name takes the next free suffix: a, a.1, a, a becomes a, a.1,
  // a.2, a.3.
  static const std::vector<TableCase> cases = {
      {"key_forms",
       json::array({{"번호", "특성"},
                    {3.7, "a"},
                    {"4", "b"},
                    {" 5 ", "c"},
                    {6.0, "d"},
                    {-2, "e"},
                    {-0.5, "f"},
                    {"+7", "g"},
                    {"1e1", "h"}}),
       traits,
       {"특성"},
       {{"3", "a"}, {"4", "b"}, {"5", "c"}, {"6", "d"}, {"-2", "e"}, {"0", "f"}, {"7", "g"}, {"10", "h"}}},
      {"first_of_equal_numbers_wins",
       json::array(
           {{"번호", "특성"}, {3, "처음"}, {3.0, "둘째"}, {"3", "셋째"}, {" 3 ", "넷째"}, {5, "다섯"}}),
       traits,
       {"특성"},
       {{"3", "처음"}, {"5", "다섯"}},
       {{3, Reason::duplicate_number, "번호", "3"},
        {4, Reason::duplicate_number, "번호", "3"},
        {5, Reason::duplicate_number, "번호", "3"}}},
      {"a_number_taken_further_up_goes_in_any_order",
       json::array({{"번호", "특성"},
                    {5, "a"},
                    {3, "b"},
                    {-1, "c"},
                    {5.5, "d"},
                    {0, "e"},
                    {"3", "f"},
                    {-0.5, "g"},
                    {-1, "h"},
                    {4, "i"}}),
       traits,
       {"특성"},
       {{"5", "a"}, {"3", "b"}, {"-1", "c"}, {"0", "e"}, {"4", "i"}},
       {{5, Reason::duplicate_number, "번호", "5"},
        {7, Reason::duplicate_number, "번호", "3"},
        {8, Reason::duplicate_number, "번호", "0"},
        {9, Reason::duplicate_number, "번호", "-1"}}},
      {"rows_with_a_missing_value_go",
       json::array({{"번호", "특성", "내용"},
                    {1, "a", "A"},
                    {2, nullptr, "B"},
                    {nullptr, "c", "C"},
                    {4, "d", error_cell("#N/A")},
                    {5, "N/A", "E"},
                    {6, "   ", "F"}}),
       behaviour,
       {"특성", "내용"},
       {{"1", "a", "A"}, {"5", "N/A", "E"}, {"6", "   ", "F"}},
       {{3, Reason::empty_cell, "특성", ""},
        {4, Reason::empty_cell, "번호", ""},
        {5, Reason::error_value, "내용", ""}}},
      {"text_forms",
       json::array({{"날짜", "번호", "시각", "일시", "참", "수", "큰 수"},
                    {date("2024-03-01"), 1, json::object({{"time", "08:30:00"}}),
                     json::object({{"datetime", "2024-03-01T08:30:00"}}), true, 2.5, 1e20}}),
       number_only,
       {"날짜", "시각", "일시", "참", "수", "큰 수"},
       {{"1", "2024-03-01", "08:30:00", "2024-03-01 08:30:00", "TRUE", "2.5", "1e+20"}}},
      {"header_names",
       json::array({{"번호", nullptr, 2024, "특성", "특성"}, {1, "a", "b", "c", "d"}}),
       traits,
       {"Unnamed: 1", "2024", "특성", "특성.1"},
       {{"1", "a", "b", "c", "d"}}},
      {"a_column_without_values_empties_the_table",
       json::array({{"번호", "특성", "비고"}, {1, "a", nullptr}, {2, "b", nullptr}}),
       traits,
       {"특성", "비고"},
       {},
       {{2, Reason::empty_cell, "비고", ""}, {3, Reason::empty_cell, "비고", ""}}},
      {"rows_without_any_value_are_no_records",
       json::array({{"번호", "특성"}, {1, "a"}, {nullptr, nullptr}, {3, "c"}}),
       traits,
       {"특성"},
       {{"1", "a"}, {"3", "c"}}},
      {"repeated_names_skip_taken_suffixes",
       json::array({{"번호", "a", "a.1", "a", "a"}, {1, "p", "q", "r", "s"}}),
       number_only,
       {"a", "a.1", "a.2", "a.3"},
       {{"1", "p", "q", "r", "s"}}},
      {"header_only", json::array({{"번호", "특성"}}), traits, {"특성"}, {}},
      {"a_stray_value_far_below_is_one_left_out_row",
       json::array({{"번호", "특성"}, {1, "a"}, {2, "b"}}),
       traits,
       {"특성"},
       {{"1", "a"}, {"2", "b"}},
       {{80000, Reason::empty_cell, "특성", ""}},
       {{"A80000", "x"}}},
      {"records_far_apart",
       json::array({{"번호", "특성"}}),
       traits,
       {"특성"},
       {{"1", "a"}, {"2", "b"}, {"3", "c"}, {"4", "d"}},
       {},
       {{"A2", 1},
        {"B2", "a"},
        {"A7", 2},
        {"B7", "b"},
        {"A500", 3},
        {"B500", "c"},
        {"A1048576", 4},
        {"B1048576", "d"}}},
      {"a_stray_value_far_right_is_a_column_of_its_own",
       json::array({{"번호", "특성"}, {1, "a"}, {2, "b"}}),
       traits,
       [] {
         // XFD is the last of 16,384 columns, position 16383 from zero. 번호 and 특성 take 0 and 1, so
         // the loop names 2 to 16383. The stray value widens the table for all rows: 2 and 3 are
         // left out for their first gap, Unnamed: 2, while row 200 already lacks 번호.
         std::vector<std::string> columns = {"특성"};
         for (int column = 2; column < 16'384; ++column)
           columns.push_back("Unnamed: " + std::to_string(column));
         return columns;
       }(),
       {},
       {{2, Reason::empty_cell, "Unnamed: 2", ""},
        {3, Reason::empty_cell, "Unnamed: 2", ""},
        {200, Reason::empty_cell, "번호", ""}},
       {{"XFD200", "x"}}},
  };
  return cases;
}

struct BoxCase {
  std::string name;
  json book;
  std::vector<std::string> required;
  std::string message;
};

// The box names the columns needed and those the sheet has.
std::string columns(const std::string& needed, const std::string& found) {
  return "\n\n필요한 열: " + needed + " / 찾은 열: " + found;
}
// In the cases below this general text goes with a sheet that has no columns or 번호 alone; a sheet
// with more columns gets the text that names one.
const std::string no_columns =
    "업로드한 엑셀 파일에 \n필수적으로 필요한 열이 없어서 \n작업을 진행할 수 없습니다.";
std::string missing(const std::string& column) {
  return "업로드한 엑셀 파일에 \n필수적으로 필요한 [ " + column +
         " ] 열이 없어서 \n작업을 진행할 수 없습니다.";
}

const std::vector<BoxCase>& box_cases() {
  // With 이름 and 특성 both required columns are missing, yet just the first in required order is
  // named. Headers are compared as typed, so a trailing blank makes 번호 a different column. Of
  // twelve headers ten are listed and two are counted. A complete second sheet does not help,
  // since the first is the one read.
  static const std::vector<BoxCase> cases = {
      {"only_number", test::one_sheet(json::array({{"번호"}, {1}})), behaviour,
       no_columns + columns("번호, 내용", "번호")},
      {"empty_sheet", test::one_sheet(json::array()), traits, no_columns + columns("번호, 특성", "없음")},
      {"names_the_missing_column", test::one_sheet(json::array({{"번호", "특성"}, {1, "a"}})), behaviour,
       missing("내용") + columns("번호, 내용", "번호, 특성")},
      {"names_only_the_first_missing", test::one_sheet(json::array({{"이름", "특성"}, {"가", "a"}})),
       behaviour, missing("번호") + columns("번호, 내용", "이름, 특성")},
      {"no_trimming_of_headers", test::one_sheet(json::array({{"번호 ", "내용"}, {1, "a"}})), behaviour,
       missing("번호") + columns("번호, 내용", "번호 , 내용")},
      {"a_long_header_is_cut",
       test::one_sheet(json::array({{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}})),
       behaviour, missing("번호") + columns("번호, 내용", "1, 2, 3, 4, 5, 6, 7, 8, 9, 10 외 2개")},
      {"only_the_first_sheet_counts",
       json::object({{"sheets", json::array({{{"title", "첫째"}, {"rows", json::array({{"번호"}, {1}})}},
                                             {{"title", "둘째"},
                                              {"rows", json::array({{"번호", "내용"}, {1, "a"}})}}})}}),
       behaviour, no_columns + columns("번호, 내용", "번호")},
  };
  return cases;
}

// A value in 번호 that cannot become a student number, and the form in which the error must quote
// it. Being numeric is not enough: 1e300 is refused too.
struct ConversionCase {
  std::string name;
  json number;
  std::string shown;
};

const std::vector<ConversionCase>& conversion_cases() {
  static const std::vector<ConversionCase> cases = {
      {"words", "3번", "3번"},       {"date", date("2024-03-01"), "2024-03-01"},
      {"huge", 1e300, "1e+300"},     {"infinity_text", "inf", "inf"},
      {"truth_value", true, "TRUE"},
  };
  return cases;
}

// Each student of the table as its key, then its cells.
std::vector<std::vector<std::string>> students_of(const workbook::StudentTable& table) {
  std::vector<std::vector<std::string>> students;
  for (std::size_t row = 0; row < table.size(); ++row) {
    // keys and cells run in parallel: the same position in both belongs to one student.
    students.push_back({table.keys[row]});
    students.back().insert(students.back().end(), table.cells[row].begin(), table.cells[row].end());
  }
  return students;
}

// Shares one folder of workbooks across the suite. Case names have to differ across the three
// lists, and from the files that single tests add, because a later book would replace an earlier
// one of the same name.
class ExcelToDfTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new test::TempDir;
    json books = json::object();
    for (const auto& c : table_cases()) {
      books[c.name + ".xlsx"] = test::one_sheet(c.rows);
      // The extra cells must go in after the book is assigned; the other way round the assignment
      // would wipe them.
      books[c.name + ".xlsx"]["sheets"][0]["cells"] = c.placed;
    }
    for (const auto& c : box_cases()) books[c.name + ".xlsx"] = c.book;
    for (const auto& c : conversion_cases()) {
      books[c.name + ".xlsx"] = test::one_sheet(json::array({{"번호", "특성"}, {c.number, "a"}}));
    }
    test::write_with_openpyxl(folder_->path(), books);
  }
  static void TearDownTestSuite() { delete folder_; }

  static std::string fixture(const std::string& name) { return (*folder_ / (name + ".xlsx")).string(); }

  // googletest builds a new fixture object for each test, so boxes do not carry over between
  // tests, though they do between the cases of a loop.
  test::ScriptedInteraction port_;
  static test::TempDir* folder_;
};

test::TempDir* ExcelToDfTest::folder_ = nullptr;

TEST_F(ExcelToDfTest, ReadsTheStudentTable) {
  for (const auto& c : table_cases()) {
    SCOPED_TRACE(c.name);
    const workbook::StudentTable table = workbook::excel_to_df(fixture(c.name), 0, c.required);
    EXPECT_EQ(table.columns, c.columns);
    EXPECT_EQ(students_of(table), c.students);
    EXPECT_EQ(table.left_out, c.left_out);
  }
  EXPECT_TRUE(port_.boxes.empty());
}

TEST(DescribeLeftOutTest, GroupsRowsByReasonInRanges) {
  // Rows 9, 3, 4 and 5 share a reason and a column, so they are sorted and the run is joined,
  // giving 3~5, 9. The lines themselves do not follow row numbers: row 7 is described before row
  // 6.
  const std::vector<workbook::LeftOutRow> rows = {
      {9, Reason::empty_cell, "비고", ""},        {3, Reason::empty_cell, "비고", ""},
      {7, Reason::duplicate_number, "번호", "3"}, {4, Reason::empty_cell, "비고", ""},
      {5, Reason::empty_cell, "비고", ""},        {6, Reason::error_value, "내용", ""}};
  EXPECT_EQ(
      workbook::describe_left_out(rows),
      (std::vector<std::string>{"엑셀 3~5, 9행: [비고] 열이 비어 있음", "엑셀 7행: 번호 3이(가) 위 행과 겹침",
                                "엑셀 6행: [내용] 열에 오류 값이 있음"}));
  EXPECT_TRUE(workbook::describe_left_out({}).empty());
}

TEST_F(ExcelToDfTest, TheTeachersMistakesShowOneErrorBox) {
  for (const auto& c : box_cases()) {
    SCOPED_TRACE(c.name);
    // Without this, boxes would pile up and the one-box comparison below would fail from the
    // second case on.
    port_.boxes.clear();
    try {
      workbook::excel_to_df(fixture(c.name), 0, c.required);
      ADD_FAILURE() << "no error";
    } catch (const UserError& error) {
      EXPECT_EQ(error.what(), c.message);
    }
    EXPECT_EQ(port_.boxes, (std::vector<test::RecordedBox>{{"error", "오류", c.message}}));
  }
}

TEST_F(ExcelToDfTest, AnEmptyPathAsksForAFileAndReadsNothing) {
  EXPECT_THROW(workbook::excel_to_df("", 0, traits), UserError);
  EXPECT_EQ(port_.boxes,
            (std::vector<test::RecordedBox>{{"error", "오류", "분석할 엑셀 파일을 업로드 해주세요."}}));
}

TEST_F(ExcelToDfTest, AStudentNumberThatIsNoNumberFailsTheReadWithoutABox) {
  for (const auto& c : conversion_cases()) {
    SCOPED_TRACE(c.name);
    try {
      workbook::excel_to_df(fixture(c.name), 0, traits);
      ADD_FAILURE() << "no error";
    } catch (const xlsx::WorkbookError& error) {
      // The quotes are part of the search, so the value has to appear whole and in its text form:
      // the truth value as TRUE, not as 1.
      EXPECT_NE(std::string(error.what()).find("\"" + c.shown + "\""), std::string::npos) << error.what();
    }
  }
  // Boxes are not cleared between the cases, so a box from any of them would fail here.
  EXPECT_TRUE(port_.boxes.empty());
}

TEST_F(ExcelToDfTest, AnUnreadableFileFailsWithoutABox) {
  EXPECT_THROW(workbook::excel_to_df(fixture("없는 파일"), 0, traits), xlsx::WorkbookError);
  EXPECT_TRUE(port_.boxes.empty());
}

TEST_F(ExcelToDfTest, AResultWorkbookReadsBackUnchangedInMeaning) {
  const auto path = *folder_ / "결과.xlsx";
  // The number 1.0 and the text 2 become the keys "1" and "2", so a lookup uses the same text form
  // however the sheet stored the number.
  xlsx::write_workbook(path, {{std::string("번호"), std::string("특성"), std::string("내용")},
                              {1.0, std::string("밝음"), std::string("밝고 명랑함.")},
                              {std::string("2"), std::string("성실"), std::string("성실하게 노력함.")}});
  const workbook::StudentTable table = workbook::excel_to_df(path.string(), 0, behaviour);
  EXPECT_EQ(table.keys, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(table.cell("2", "내용"), "성실하게 노력함.");
  EXPECT_EQ(table.column("특성"),
            (std::vector<std::pair<std::string, std::string>>{{"1", "밝음"}, {"2", "성실"}}));
  // An unknown student or column yields nullopt, which stays distinct from an empty text.
  EXPECT_EQ(table.cell("3", "내용"), std::nullopt);
  EXPECT_EQ(table.cell("1", "없는 열"), std::nullopt);
}

// Saved by LibreOffice Calc 7.4 from libreoffice_class.fods beside it: texts that mix
// Hangul and Latin letters become runs of two fonts, blanks and escapes are kept as
// LibreOffice writes them, and every style carries a custom "General" format.
TEST_F(ExcelToDfTest, AClassSavedByLibreOfficeReadsAsItsCellsShow) {
  const workbook::StudentTable table =
      workbook::excel_to_df(TAMRIVO_XLSX_FIXTURES "/libreoffice_class.xlsx", 0, traits);
  EXPECT_EQ(table.columns, (std::vector<std::string>{"이름", "특성"}));
  // Blanks around a name and a line break inside a cell are kept. _x0041_ has the form xlsx uses
  // for escaped characters and would turn into A if decoded once too often. N/A typed as text is a
  // value, unlike the error value in row 6.
  EXPECT_EQ(students_of(table), (std::vector<std::vector<std::string>>{
                                    {"1", "김하늘", "발표를 잘함 😀"},
                                    {"2", "  이바다  ", "첫 줄\n둘째 줄"},
                                    {"3", "Kim 민수", "영어 English 잘함"},
                                    {"4", "_x0041_ 그대로", "N/A"},
                                    {"6", "최유리", "2024-03-01"},
                                    {"7", "정하나", "0.25"},
                                    {"8", "한결", "가나"},
                                    {"9", "오늘", "TRUE"},
                                    {"11", "숨은 행", "숨김"},
                                    {"12", "끝", "마지막"},
                                }));
  EXPECT_EQ(table.left_out, (std::vector<workbook::LeftOutRow>{{6, Reason::error_value, "특성", ""},
                                                               {11, Reason::empty_cell, "이름", ""},
                                                               {12, Reason::duplicate_number, "번호", "9"}}));
  EXPECT_TRUE(port_.boxes.empty());
}

// Large enough to be read in several pieces, which the table lets go of one by one.
TEST_F(ExcelToDfTest, AClassReadInPiecesKeepsEveryRecordInItsPlace) {
  constexpr int students = 30'000;
  std::vector<std::vector<xlsx::OutputCell>> rows = {
      {std::string("번호"), std::string("특성"), std::string("내용")}};
  std::vector<std::vector<std::string>> expected;
  std::vector<workbook::LeftOutRow> left_out;
  for (int i = 1; i <= students; ++i) {
    // The header takes row 1, so student i sits in row i + 1.
    const std::size_t sheet_row = static_cast<std::size_t>(i) + 1;
    const std::string trait = "특성 " + std::to_string(i);
    const std::string text = "수업 시간에 적극적으로 참여하고 친구를 돕는 학생 " + std::to_string(i);
    // At i = 997 the number is 497, already taken in row 498, so row 998 is left out. This works
    // only while the row further up was itself kept: no multiple of 997 less 500 is a multiple of
    // 1201 in this range. Check that again before changing one of these constants.
    const int number = i % 997 == 0 ? i - 500 : i;  // now and then a number taken further up
    // The two divisors first meet at 997 * 1201 = 1,197,397, far beyond 30,000, so no row has both
    // faults and the order of the branches does not matter.
    if (i % 1201 == 0) {
      rows.push_back({double(number), std::monostate{}, text});
      left_out.push_back({sheet_row, Reason::empty_cell, "특성", ""});
    } else if (number != i) {
      rows.push_back({double(number), trait, text});
      left_out.push_back({sheet_row, Reason::duplicate_number, "번호", std::to_string(number)});
    } else {
      rows.push_back({double(number), trait, text});
      expected.push_back({std::to_string(number), trait, text});
    }
  }
  const auto path = *folder_ / "큰 반.xlsx";
  xlsx::write_workbook(path, rows);

  const workbook::StudentTable table = workbook::excel_to_df(path.string(), 0, behaviour);
  // 24 rows lack a trait and 30 repeat a number, so 29,946 students must come back in sheet order.
  EXPECT_EQ(students_of(table), expected);
  EXPECT_EQ(table.left_out, left_out);
}

}  // namespace
}  // namespace tamrivo
