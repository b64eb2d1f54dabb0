// Writes the four blank workbooks that the template dialog hands out:
//   make_templates <folder>
#include <filesystem>
#include <iostream>

#include "core/xlsx/workbook.h"
#include "template_content.h"

namespace tamrivo::tools {
namespace {

using xlsx::OutputCell;
using Rows = std::vector<std::vector<OutputCell>>;

OutputCell text(const std::string& value) { return value; }

Rows ai_rows() {
  Rows rows = {{text("번호"), text("특성")}};
  for (const auto& student : student_examples()) rows.push_back({double(student.number), student.traits});
  return rows;
}

// The layout of the AI comment result: 번호, the uploaded 특성 and the written 내용.
Rows behaviour_rows() {
  Rows rows = {{text("번호"), text("특성"), text("내용")}};
  for (const auto& student : student_examples()) {
    rows.push_back({double(student.number), student.traits, student.comment});
  }
  return rows;
}

// The layout of the random comment set result: 번호 and one column per subject.
Rows semester_rows() {
  std::vector<OutputCell> header = {text("번호")};
  for (const auto& sheet : subject_sheets()) header.push_back(sheet.subject);
  Rows rows = {header};
  for (std::size_t student = 0; student < semester_examples().size(); ++student) {
    std::vector<OutputCell> row = {double(student + 1)};
    for (const auto& comment : semester_examples()[student]) row.push_back(comment);
    rows.push_back(row);
  }
  return rows;
}

std::vector<xlsx::OutputSheet> criteria_sheets() {
  std::vector<xlsx::OutputSheet> sheets;
  for (const auto& subject : subject_sheets()) {
    Rows rows;
    for (const auto& line : subject.column_a) rows.push_back({line});
    sheets.push_back({subject.subject, rows});
  }
  return sheets;
}

}  // namespace
}  // namespace tamrivo::tools

int main(int argc, char** argv) {
  using namespace tamrivo;
  if (argc != 2) {
    std::cerr << "usage: make_templates <folder>\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  try {
    xlsx::write_workbook(folder / "(서식)AI 문장 생성.xlsx", tools::ai_rows());
    xlsx::write_workbook(folder / "(서식)행동특성및종합의견.xlsx", tools::behaviour_rows());
    xlsx::write_workbook(folder / "(서식)학기말종합의견.xlsx", tools::semester_rows());
    xlsx::write_sheets(folder / "(서식)우리반 랜덤 세트 생성.xlsx", tools::criteria_sheets());
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return 1;
  }
  return 0;
}
