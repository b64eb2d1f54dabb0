#include "core/neis/neis_paste.h"

#include "core/browser/task_runner.h"
#include "core/browser/web_handlers.h"
#include "core/interaction.h"
#include "core/neis/neis_grid.h"
#include "core/neis/neis_navigation.h"
#include "core/neis/paste_report.h"
#include "core/neis/text_as_keys.h"

namespace tamrivo::neis {
namespace {

constexpr std::string_view kStudentCount = "span.fw-medium";
constexpr std::string_view kBehaviourPage = "행동특성및종합의견";
constexpr std::string_view kFirstSemesterRow = "div.cl-grid-row.cl-odd-row.cl-viewing";
constexpr std::string_view kMessageDialog = "div.cl-control.cl-dialog.cl-resizable.modal-msg";

// The workbook that the teacher picks; every column it must have is checked on reading.
workbook::StudentTable chosen_student_table(const std::string& comments, const std::string& kind,
                                            const std::vector<std::string>& required_columns) {
  FileDialogOptions options{
      "붙여 넣을 " + comments + " 엑셀 파일 선택", "엑셀 파일", "*.xlsx", "", "", kind, ""};
  const auto path = interaction().choose_open_file(options);
  return workbook::excel_to_df(path.value_or(""), 0, required_columns);
}

}  // namespace

void neis_haengteuk() {
  const auto& session = browser::driver();
  neis_go_menu(session, "학급담임", "학생생활", kBehaviourPage, kBehaviourPage);
  neis_query(session, kBehaviourPage);
  const auto table = chosen_student_table("행동특성및종합의견", "behaviour", {"번호", "내용"});
  check_typeable(table, {"내용"});
  const auto count = student_count(browser::find_el(session, kStudentCount));
  auto done = neis_fill_grid(session, table, "내용", behaviour_number_cell, count);
  neis_save(session, kBehaviourPage);
  if (auto box = paste_report(table, {{"", count, std::move(done)}})) browser::end_task_with(std::move(*box));
}

void neis_hakjjong() {
  const auto& session = browser::driver();
  neis_go_menu(session, "학급담임", "성적", "학생평가", "학기말종합의견");
  const auto table = chosen_student_table("학기말종합의견", "semester", {"번호"});
  check_typeable(table, table.columns);
  std::vector<GridPass> passes;
  for (const auto& subject : table.columns) {
    neis_select_dropdown(session, subject, table.columns);
    neis_query(session, subject);
    passes.push_back(neis_fill_subject_contents(session, subject, table));
  }
  if (auto box = paste_report(table, passes)) browser::end_task_with(std::move(*box));
}

GridPass neis_fill_subject_contents(const webdriver::Session& driver, const std::string& subject,
                                    const workbook::StudentTable& table) {
  const auto count = student_count(browser::wait_el_visible(driver, kStudentCount, "나이스 화면의 학생 수"));
  // An empty class has no first row to select.
  if (count > 0) browser::wait_el_click(driver, kFirstSemesterRow, "학생 목록의 첫 행").click();
  auto done = neis_fill_grid(driver, table, subject, semester_number_cell, count, subject);
  neis_save(driver, subject);
  for (int dialog = 0; dialog < 2; ++dialog)
    browser::wait_el_click(driver, kMessageDialog, "저장 뒤의 나이스 알림창")
        .send_keys(webdriver::key_return);
  return {subject, count, std::move(done)};
}

}  // namespace tamrivo::neis
