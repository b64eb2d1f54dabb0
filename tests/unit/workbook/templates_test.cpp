/*
 * Checks the template workbooks in the resource folder and the flow that hands a copy of one to
 * the user. The earlier tests open the real files with the program's own readers, so a template
 * edited into a shape they do not expect fails here. The download tests script the answer to the
 * save dialog first, call download_template, then compare the dialogs, message boxes, opened paths
 * and files it left behind.
 */
#include <gtest/gtest.h>

#include "core/settings/resource_paths.h"
#include "core/workbook/student_table.h"
#include "core/workbook/templates.h"
#include "core/xlsx/workbook.h"
#include "support/fake_opener.h"
#include "support/scripted_interaction.h"
#include "support/temp_home.h"

namespace tamrivo {
namespace {

// Takes the bare name that template_files lists and adds the prefix and suffix used on disk:
// "학기말종합의견" becomes "resources/(서식)학기말종합의견.xlsx".
std::filesystem::path template_path(const std::string& file_name) {
  return settings::resource_path("resources/(서식)" + file_name + ".xlsx");
}

TEST(TemplatesTest, TableTemplatesReadBackThroughTheirFlows) {
  test::ScriptedInteraction port;
  struct Case {
    std::string file_name;
    std::vector<std::string> required;
  };
  for (const auto& c : std::vector<Case>{{"AI 문장 생성", {"번호", "특성"}},
                                         {"행동특성및종합의견", {"번호", "내용"}},
                                         {"학기말종합의견", {"번호"}}}) {
    SCOPED_TRACE(c.file_name);
    const workbook::StudentTable table =
        workbook::excel_to_df(template_path(c.file_name).string(), 0, c.required);
    EXPECT_GE(table.size(), 3u);
    EXPECT_EQ(table.keys.front(), "1");
  }
  EXPECT_TRUE(port.boxes.empty());
}

// Every sheet is a subject with "#" criteria each followed by sentences, all in
// column A and no row with an empty cell; the subjects are the columns of the
// 학기말종합의견 template.
TEST(TemplatesTest, TheRandomSetTemplateHasOneCriteriaSheetPerSubject) {
  const xlsx::Workbook book = xlsx::read_workbook(template_path("우리반 랜덤 세트 생성"));
  const workbook::StudentTable semester =
      workbook::excel_to_df(template_path("학기말종합의견").string(), 0, {"번호"});
  std::vector<std::string> subjects;
  for (const auto& sheet : book.sheets) {
    SCOPED_TRACE(sheet.name);
    subjects.push_back(sheet.name);
    // With a width of one, the front cell of a row further down can only be the one in column A.
    // These are ASSERTs because the loop relies on them.
    ASSERT_EQ(sheet.width(), 1u);
    ASSERT_GT(sheet.row_count(), 0u);
    // row_count counts stored rows and last_row gives the highest row number, so a blank row 3
    // between rows 2 and 4 would give 3 against 4.
    ASSERT_EQ(sheet.row_count(), sheet.last_row()) << "no empty rows";
    bool after_criterion = false;
    int criteria = 0;
    for (std::size_t index = 0; index < sheet.row_count(); ++index) {
      const xlsx::Cell& first = sheet.row(index).cells.front().cell;
      ASSERT_EQ(first.type, xlsx::CellType::text);
      const bool criterion = first.text.find('#') != std::string::npos;
      // Rows "#a", "b", "#c", "d" turn after_criterion true, false, true, false and pass with two
      // criteria, while "#a", "#c" fails at the second row.
      EXPECT_FALSE(criterion && after_criterion) << "a criterion without sentences before " << first.text;
      after_criterion = criterion;
      criteria += criterion;
    }
    EXPECT_TRUE(sheet.at(1, 1).text.starts_with("#"));
    EXPECT_FALSE(after_criterion) << "the last criterion has no sentences";
    EXPECT_GE(criteria, 2);
  }
  // Vector equality also compares order, so the sheet tabs must stand in the same order as the
  // subject columns.
  EXPECT_EQ(subjects, semester.columns);
}

TEST(TemplatesTest, GroupsListTheirTwoTemplatesInOrder) {
  const auto names = [](const std::string& group) {
    std::vector<std::string> file_names;
    for (const auto& file : workbook::template_files(group)) file_names.push_back(file.file_name);
    return file_names;
  };
  EXPECT_EQ(names("행동특성및종합의견"), (std::vector<std::string>{"AI 문장 생성", "행동특성및종합의견"}));
  EXPECT_EQ(names("학기말종합의견"), (std::vector<std::string>{"우리반 랜덤 세트 생성", "학기말종합의견"}));
  EXPECT_TRUE(names("기타").empty());
  EXPECT_EQ(workbook::template_dialog_title("학기말종합의견"), "학기말종합의견 서식 파일 다운로드");
  // The names above are fixed text, so this loop ties them to real files: a listed template that
  // was renamed or left out of the resources fails.
  for (const char* group : {"행동특성및종합의견", "학기말종합의견"}) {
    for (const auto& file : workbook::template_files(group))
      EXPECT_TRUE(std::filesystem::is_regular_file(template_path(file.file_name)));
  }
}

// Splits at line feeds and keeps empty pieces, so n line feeds give n + 1 lines: "a\n\nb" yields
// "a", "" and "b". Empty text yields one empty line, which means back() is valid on the result.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

TEST(TemplatesTest, ExplanationsKeepTheirEmptyLinesAndBlanks) {
  const auto& behaviour = workbook::template_files("행동특성및종합의견");
  const auto& semester = workbook::template_files("학기말종합의견");
  const auto a = lines_of(behaviour[0].description);
  const auto b = lines_of(behaviour[1].description);
  const auto c = lines_of(semester[0].description);
  const auto d = lines_of(semester[1].description);
  EXPECT_EQ(a.size(), 10u);
  EXPECT_EQ(b.size(), 12u);
  EXPECT_EQ(c.size(), 11u);
  EXPECT_EQ(d.size(), 11u);
  for (const auto* lines : {&a, &b, &c, &d}) {
    EXPECT_EQ((*lines)[1], "");
    EXPECT_TRUE(lines->back().starts_with("• ")) << lines->back();
  }
  EXPECT_TRUE(b[3].starts_with("  [🤖 AI 문장 생성]"));
  EXPECT_TRUE(d[3].starts_with("  [💬 우리반 랜덤 세트 생성]"));
  EXPECT_EQ(c[9], "• [💬 우리반 랜덤 세트 생성] 버튼으로 해당 파일 수정본을 업로드하면, ");
  EXPECT_EQ(a[9],
            "• AI가 학생별 특성을 바탕으로 작성한 풍부한 내용의 엑셀 파일을 다운로드 받을 수 있습니다.");
}

// The opener is built from folder_.path(), so folder_ has to be declared before it; members are
// constructed in that order and destroyed in reverse.
class DownloadTemplateTest : public ::testing::Test {
 protected:
  test::ScriptedInteraction port_;
  test::TempDir folder_;
  test::FakeOpener opener_{folder_.path()};
};

TEST_F(DownloadTemplateTest, CopiesTheTemplateByteForByteOpensItAndSaysSo) {
  const auto target = folder_ / "내 서식.xlsx";
  // The target already exists, which proves that the copy replaces an older file instead of
  // failing or appending.
  test::write_file(target, "an older file");
  port_.answer_next_dialog(target.string());
  workbook::download_template("학기말종합의견");

  ASSERT_EQ(port_.save_dialogs.size(), 1u);
  EXPECT_EQ(port_.save_dialogs[0].title, "서식 파일 저장 위치 선택");
  EXPECT_EQ(port_.save_dialogs[0].initial_name, "(서식)학기말종합의견.xlsx");
  EXPECT_EQ(port_.save_dialogs[0].filter_label, "엑셀 파일");
  EXPECT_EQ(port_.save_dialogs[0].kind, "template");
  EXPECT_EQ(port_.save_dialogs[0].filter_pattern, "*.xlsx");
  EXPECT_EQ(port_.save_dialogs[0].default_suffix, "xlsx");
  EXPECT_EQ(test::read_file(target), test::read_file(template_path("학기말종합의견")));
  EXPECT_EQ(opener_.wait_for_opened(1), std::vector<std::string>{target.string()});
  EXPECT_EQ(port_.boxes,
            (std::vector<test::RecordedBox>{{"info", "완료", "서식 파일이 성공적으로 저장되었습니다."}}));
}

TEST_F(DownloadTemplateTest, CancellingCopiesNothingAndSaysNothing) {
  port_.answer_next_dialog(std::nullopt);
  workbook::download_template("AI 문장 생성");
  EXPECT_TRUE(port_.boxes.empty());
  EXPECT_TRUE(opener_.opened().empty());
}

TEST_F(DownloadTemplateTest, FailuresShowTheErrorBoxAndChangeNothing) {
  // A directory in place of the target makes the copy fail although the template itself exists,
  // the second of the two failures below.
  std::filesystem::create_directory(folder_ / "폴더.xlsx");
  struct Case {
    std::string file_name;
    std::filesystem::path target;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"없는 서식", folder_ / "결과.xlsx", "서식 파일을 찾을 수 없습니다: (서식)없는 서식.xlsx"},
      {"AI 문장 생성", folder_ / "폴더.xlsx", "선택한 위치에 파일을 저장할 수 없습니다."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file_name);
    // The port is shared by both cases, so without this the second would find two boxes.
    port_.boxes.clear();
    port_.answer_next_dialog(c.target.string());
    workbook::download_template(c.file_name);
    ASSERT_EQ(port_.boxes.size(), 1u);
    EXPECT_EQ(port_.boxes[0].title, "오류");
    EXPECT_TRUE(port_.boxes[0].text.starts_with("서식 파일 저장 중 오류가 발생했습니다:\n"))
        << port_.boxes[0].text;
    EXPECT_NE(port_.boxes[0].text.find(c.reason), std::string::npos) << port_.boxes[0].text;
  }
  EXPECT_FALSE(std::filesystem::exists(folder_ / "결과.xlsx"));
  EXPECT_TRUE(std::filesystem::is_directory(folder_ / "폴더.xlsx"));
  EXPECT_TRUE(opener_.opened().empty());
}

TEST_F(DownloadTemplateTest, ACopyThatCannotBeOpenedStillEndsWithDone) {
  test::TempDir empty_folder;
  // This later fake takes over from the fixture's opener_ for the call below and makes opening
  // fail.
  test::FakeOpener no_opener(empty_folder.path(), test::FakeOpener::Kind::missing);
  port_.answer_next_dialog((folder_ / "서식.xlsx").string());
  testing::internal::CaptureStdout();
  workbook::download_template("AI 문장 생성");
  // A failed opening goes to standard output; the user still gets the same box as after a full
  // success, because the copy is in place.
  EXPECT_TRUE(testing::internal::GetCapturedStdout().starts_with("파일 자동 열기 실패: "));
  EXPECT_EQ(port_.boxes,
            (std::vector<test::RecordedBox>{{"info", "완료", "서식 파일이 성공적으로 저장되었습니다."}}));
}

}  // namespace
}  // namespace tamrivo
