/*
 * Turns a criteria workbook into a result workbook with one row per student and one column per
 * subject, plus a sheet of check findings. generate_random_set runs the steps in order: read,
 * draw, lay out, check, get a path, save, open, and close the dialog with a message. A step that
 * fails throws, so close_dialog is reached only after the file is saved and opened. The drawn set
 * feeds both the rows and the check, so both see the same comments.
 */
#include "core/comments/random_set.h"

#include <cstddef>

#include "core/comments/random_comment.h"
#include "core/comments/student_count.h"
#include "core/interaction.h"
#include "core/record_check/check_sheet.h"
#include "core/workbook/criteria_workbook.h"
#include "core/workbook/result_workbook.h"
#include "core/workbook/save_and_open.h"

namespace tamrivo::comments {
namespace {

// One column of the result: comments[0] belongs to student 1. There is one entry per student, even
// if empty, which random_set_rows relies on when it indexes without a check.
struct SubjectComments {
  std::string subject;
  std::vector<std::string> comments;
};

// Far more than any class needs: long sentences on many sheets would otherwise take
// more memory than the computer has, the class's count of copies of every sentence.
constexpr std::size_t max_set_bytes = 64u << 20;

// `bytes` is the caller's running total over the subjects and counts bytes, not characters. Two
// subjects of 40,000,000 bytes each pass the first call and fail the second, since 80,000,000 is
// above 67,108,864.
void count_set_bytes(const std::vector<std::string>& comments, std::size_t& bytes) {
  for (const auto& comment : comments) bytes += comment.size();
  if (bytes <= max_set_bytes) return;
  raise_exception("랜덤 평어 세트가 너무 커서 만들 수 없습니다.\n문장의 길이나 시트의 수를 줄여주세요.");
}

// Subject by subject in tab order, within a subject student by student.
std::vector<SubjectComments> draw_random_set(const std::vector<workbook::SubjectCriteria>& subjects,
                                             std::size_t students) {
  std::vector<SubjectComments> set;
  std::size_t bytes = 0;
  for (const auto& criteria : subjects) {
    // All subjects draw from the same random sequence, so with a fixed seed their order decides
    // which sentences each one gets.
    set.push_back({criteria.subject, draw_subject_comments(criteria, students)});
    // Counted after each subject, so a set that is too large stops before the next subject is
    // drawn.
    count_set_bytes(set.back().comments, bytes);
  }
  return set;
}

// Row 0 is the header and row n is student n: 2 students and 3 subjects give 3 rows of 4 cells.
workbook::ResultRows random_set_rows(const std::vector<SubjectComments>& set, std::size_t students) {
  workbook::ResultRows rows(students + 1);
  rows[0].push_back(std::string("번호"));
  for (const auto& subject : set) rows[0].push_back(subject.subject);
  for (std::size_t student = 0; student < students; ++student) {
    auto& row = rows[student + 1];
    row.push_back(static_cast<double>(student + 1));
    for (const auto& subject : set) {
      const std::string& comment = subject.comments[student];
      // An empty comment still takes up a cell, so that later subjects stay under their own
      // headers.
      row.push_back(comment.empty() ? workbook::ResultCell{} : workbook::ResultCell{comment});
    }
  }
  return rows;
}

// The first sheet as the paste task reads it, then what the check found.
void save_random_set(const std::string& path, const workbook::ResultRows& rows,
                     const std::vector<record_check::Finding>& findings) {
  try {
    workbook::save_result_workbook(
        path, {{workbook::first_sheet_name, rows}, record_check::check_sheet(findings, true)});
  } catch (const workbook::ResultSaveError& error) {
    raise_exception(std::string("랜덤 평어 세트 파일을 저장하지 못했습니다.\n") + error.what());
  }
}

// The labels start at 1 like the number column, so a finding can be traced to its row.
std::vector<record_check::Finding> check_random_set(const std::vector<SubjectComments>& set) {
  std::vector<record_check::StudentText> texts;
  for (const auto& subject : set) {
    for (std::size_t student = 0; student < subject.comments.size(); ++student) {
      texts.push_back({std::to_string(student + 1), subject.subject, subject.comments[student]});
    }
  }
  return record_check::check_texts(record_check::Field::semester, texts);
}

// Subjects whose criteria cannot give every student a comment of their own.
std::string shared_comment_notice(const std::vector<workbook::SubjectCriteria>& subjects,
                                  std::size_t students) {
  std::string notice;
  for (const auto& criteria : subjects) {
    // Capped at the class size, so a smaller result is the exact number: groups of 2 and 3
    // different sentences make 6, and a class of 30 gets the notice. It counts what the criteria
    // allow, not what was drawn.
    const std::size_t possible = distinct_comments(criteria, students);
    if (possible >= students) continue;
    notice += (notice.empty() ? "" : "\n") + std::string("[") + criteria.subject +
              "] 평가기준의 문장으로 만들 수 있는 평어가 " + std::to_string(possible) + "가지뿐이라 학생 " +
              std::to_string(students) + "명이 모두 다른 평어를 받을 수 없습니다.";
  }
  return notice;
}

std::string closing_message(const std::string& notice, const std::vector<record_check::Finding>& findings) {
  std::string message = RANDOM_SET_SAVED;
  if (!notice.empty()) message += "\n\n" + notice;
  if (const std::string line = record_check::closing_line(findings); !line.empty()) message += "\n\n" + line;
  return message;
}

}  // namespace

// Cuts at the first dot: "/a/class.v2.xlsx" gives "class_done". Without a slash, rfind gives npos,
// npos + 1 wraps to 0 and the whole string is the name.
std::string random_set_output_name(const std::string& filepath) {
  std::string name = filepath.substr(filepath.rfind('/') + 1);
  return name.substr(0, name.find('.')) + "_done";
}

void generate_random_set(const std::string& filepath, const std::string& students_cnt,
                         const std::function<void(const std::string& message)>& close_dialog) {
  if (students_cnt.empty()) raise_exception("학생 수를 입력해주세요.");
  if (filepath.empty()) raise_exception("파일을 업로드 해주세요.");

  const auto subjects = workbook::read_criteria_workbook(filepath);
  const std::size_t students = read_student_count(students_cnt);
  const auto set = draw_random_set(subjects, students);
  const auto rows = random_set_rows(set, students);
  // Has to precede saving, because the findings fill the second sheet; the closing message uses
  // them again.
  const auto findings = check_random_set(set);

  const std::string path =
      workbook::get_xlsx_save_path(random_set_output_name(filepath), "랜덤 평어 세트", "semester", filepath);
  // Must stand before the save, while the criteria file is still untouched.
  workbook::refuse_saving_over(
      filepath, path,
      "랜덤 평어 세트를 평가기준 엑셀 파일에 덮어쓸 수 없습니다.\n평가기준 문장이 사라지기 "
      "때문입니다. 다른 이름으로 저장해 주세요.");
  save_random_set(path, rows, findings);
  workbook::open_file(path);
  close_dialog(closing_message(shared_comment_notice(subjects, students), findings));
}

}  // namespace tamrivo::comments
