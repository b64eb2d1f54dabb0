#include "core/neis/neis_paste.h"

#include <algorithm>
#include <memory>

#include "core/browser/web_handlers.h"
#include "core/interaction.h"
#include "core/neis/neis_navigation.h"
#include "core/neis/text_as_keys.h"
#include "core/record_check/record_check.h"

namespace tamrivo::neis {
namespace {

using record_check::Field;
using record_check::Finding;

// The workbook as read, and what its check showed the teacher before the browser.
struct CheckedStudents {
  workbook::StudentTable table;
  std::vector<Finding> shown;
};
using Students = std::shared_ptr<const CheckedStudents>;

constexpr std::string_view kStudentCount = "span.fw-medium";
constexpr std::string_view kBehaviourPage = "행동특성및종합의견";
constexpr std::string_view kSemesterPage = "학기말종합의견";
constexpr std::string_view kFirstSemesterRow = "div.cl-grid-row.cl-odd-row.cl-viewing";
constexpr std::string_view kMessageDialog = "div.cl-control.cl-dialog.cl-resizable.modal-msg";

// A workbook with a header and no student to type would only tab through NEIS and
// press "저장".
[[noreturn]] void fail_no_students(const workbook::StudentTable& table) {
  std::string message = "엑셀 파일에 나이스에 입력할 학생이 없습니다.\n";
  if (table.left_out.empty()) {
    message += "첫 행(열 이름) 아래에 학생마다 한 행씩 번호와 입력할 내용을 적은 뒤 다시 시도해 주세요.";
  } else {
    message += "빈 칸이 있는 행은 읽지 않습니다. 빈 칸을 채운 뒤 다시 시도해 주세요.\n엑셀에서 읽지 않은 행:";
    for (const auto& line : workbook::describe_left_out(table.left_out)) message += "\n- " + line;
  }
  raise_exception(message);
}

// The columns whose texts a paste types.
std::vector<std::string> typed_columns(Field field, const workbook::StudentTable& table) {
  return field == Field::behaviour ? std::vector<std::string>{"내용"} : table.columns;
}

// With anything found, the teacher decides in "입력 전 점검" whether the texts go in
// as they are.
bool teacher_goes_on(const std::vector<Finding>& findings) {
  return findings.empty() ||
         interaction().ask_to_go_on(record_check::PRE_PASTE_TITLE, record_check::pre_paste_text(findings),
                                    "그대로 입력", "취소");
}

// The workbook the teacher picks, read and its texts checked; nothing when they cancel
// the chooser or the check's box. A file that cannot be read is the teacher's to mend,
// like a missing column.
std::optional<Students> chosen_students(Field field, const std::vector<std::string>& required_columns) {
  const bool behaviour = field == Field::behaviour;
  const FileDialogOptions options{
      "붙여 넣을 " + std::string(behaviour ? kBehaviourPage : kSemesterPage) + " 엑셀 파일 선택",
      "엑셀 파일",
      "*.xlsx",
      "",
      "",
      behaviour ? "behaviour" : "semester",
      ""};
  const auto path = interaction().choose_open_file(options);
  if (!path) return std::nullopt;
  auto students = std::make_shared<CheckedStudents>();
  auto& table = students->table;
  try {
    table = workbook::excel_to_df(*path, 0, required_columns);
  } catch (const workbook::WorkbookError& error) {
    raise_exception(error.what());
  }
  const auto columns = typed_columns(field, table);
  check_typeable(table, columns);
  if (table.empty()) fail_no_students(table);
  students->shown = record_check::check_texts(field, record_check::texts_from_table(table, field, columns));
  if (!teacher_goes_on(students->shown)) return std::nullopt;
  return students;
}

// A grid whose text areas take less than NEIS keeps: the texts of `columns` checked
// against its limit, which the teacher sees only where that adds to what they saw
// before the browser. False when they call the paste off.
bool teacher_goes_on_at_page_limit(const webdriver::Session& session, const CheckedStudents& students,
                                   Field field, const std::vector<std::string>& columns) {
  const auto limit = grid_text_limit(session);
  if (!limit) return true;
  auto findings = record_check::check_texts(
      field, record_check::texts_from_table(students.table, field, columns), *limit);
  std::erase_if(findings, [&](const Finding& found) {
    return std::ranges::any_of(students.shown, [&](const Finding& shown) {
      return shown.numbers == found.numbers && shown.subject == found.subject && shown.item == found.item;
    });
  });
  return teacher_goes_on(findings);
}

void paste_behaviour(const CheckedStudents& students) {
  const auto& table = students.table;
  const auto& session = browser::driver();
  neis_go_menu(session, "학급담임", "학생생활", kBehaviourPage, kBehaviourPage);
  neis_query(session, kBehaviourPage);
  if (!teacher_goes_on_at_page_limit(session, students, Field::behaviour, {"내용"}))
    return browser::end_task_quietly();
  const auto count = student_count(browser::find_el(session, kStudentCount));
  const PasteProgress progress;
  auto fill = neis_fill_grid(session, table, "내용", behaviour_number_cell, count, progress, kBehaviourPage);
  GridPass pass{"", count, std::move(fill.done), fill.stopped};
  if (pass.stopped) return browser::end_task_with(stop_report({}, std::move(pass), {}));
  neis_save(session, kBehaviourPage);
  if (auto box = paste_report(table, {pass})) browser::end_task_with(std::move(*box));
}

void paste_semester(const CheckedStudents& students) {
  const auto& table = students.table;
  const auto& session = browser::driver();
  neis_go_menu(session, "학급담임", "성적", "학생평가", std::string(kSemesterPage));
  const PasteProgress progress;
  std::vector<GridPass> passes;
  const auto& subjects = table.columns;
  const auto subjects_from = [&subjects](std::size_t first) {
    return std::vector<std::string>(subjects.begin() + static_cast<std::ptrdiff_t>(first), subjects.end());
  };
  for (std::size_t index = 0; index < subjects.size(); ++index) {
    // A stop while the subject before was saved is looked at before this one is chosen.
    if (index > 0 && progress.stop_requested())
      return browser::end_task_with(stop_report(passes, std::nullopt, subjects_from(index)));
    const auto& subject = subjects[index];
    neis_select_dropdown(session, subject, subjects);
    neis_query(session, subject);
    if (!teacher_goes_on_at_page_limit(session, students, Field::semester, {subject})) {
      if (passes.empty()) return browser::end_task_quietly();
      return browser::end_task_with(stop_report(passes, std::nullopt, subjects_from(index)));
    }
    const auto label = std::string(kSemesterPage) + " " + subject + " (" + std::to_string(index + 1) + "/" +
                       std::to_string(subjects.size()) + "과목)";
    auto pass = neis_fill_subject_contents(session, subject, table, progress, label);
    if (pass.stopped)
      return browser::end_task_with(stop_report(passes, std::move(pass), subjects_from(index + 1)));
    passes.push_back(std::move(pass));
  }
  if (auto box = paste_report(table, passes)) browser::end_task_with(std::move(*box));
}

}  // namespace

std::optional<browser::BrowserTask> neis_haengteuk() {
  const auto students = chosen_students(Field::behaviour, {"번호", "내용"});
  if (!students) return std::nullopt;
  return [checked = *students] { paste_behaviour(*checked); };
}

std::optional<browser::BrowserTask> neis_hakjjong() {
  const auto students = chosen_students(Field::semester, {"번호"});
  if (!students) return std::nullopt;
  return [checked = *students] { paste_semester(*checked); };
}

GridPass neis_fill_subject_contents(const webdriver::Session& driver, const std::string& subject,
                                    const workbook::StudentTable& table, const PasteProgress& progress,
                                    std::string_view label) {
  const auto count = student_count(browser::wait_el_visible(driver, kStudentCount, "나이스 화면의 학생 수"));
  // An empty class has no first row to select.
  if (count > 0) browser::wait_el_click(driver, kFirstSemesterRow, "학생 목록의 첫 행").click();
  auto fill = neis_fill_grid(driver, table, subject, semester_number_cell, count, progress, label);
  if (fill.stopped) return {subject, count, std::move(fill.done), true};
  neis_save(driver, subject);
  for (int dialog = 0; dialog < 2; ++dialog)
    browser::wait_el_click(driver, kMessageDialog, "저장 뒤의 나이스 알림창")
        .send_keys(webdriver::key_return);
  return {subject, count, std::move(fill.done)};
}

}  // namespace tamrivo::neis
