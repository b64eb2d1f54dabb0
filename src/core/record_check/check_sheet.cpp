/*
 * Lays findings out as a sheet and sums them up in a closing sentence. A finding without student
 * numbers, such as a bad rule line, still gets a row but adds nothing to the student count.
 */
#include "core/record_check/check_sheet.h"

#include <set>

namespace tamrivo::record_check {
namespace {

workbook::ResultCell text_cell(const std::string& text) {
  if (text.empty()) return std::monostate{};
  return text;
}

}  // namespace

workbook::ResultSheet check_sheet(const std::vector<Finding>& findings, bool with_subject) {
  workbook::ResultSheet sheet{"점검", {}};
  auto& header = sheet.rows.emplace_back();
  header.emplace_back(std::string("번호"));
  if (with_subject) header.emplace_back(std::string("과목"));
  header.emplace_back(std::string("항목"));
  header.emplace_back(std::string("내용"));
  for (const auto& finding : findings) {
    std::string numbers;
    for (const auto& number : finding.numbers) numbers += (numbers.empty() ? "" : ", ") + number;
    auto& row = sheet.rows.emplace_back();
    row.push_back(text_cell(numbers));
    // Has to follow the same condition as the header, or the later cells shift by one column.
    if (with_subject) row.push_back(text_cell(finding.subject));
    row.push_back(text_cell(finding.item));
    row.push_back(text_cell(finding.content));
  }
  return sheet;
}

std::size_t students_named(const std::vector<Finding>& findings) {
  // Numbers are compared as text, so "3" in two findings counts once, while "3" and "03" count as
  // two.
  std::set<std::string> numbers;
  for (const auto& finding : findings) numbers.insert(finding.numbers.begin(), finding.numbers.end());
  return numbers.size();
}

std::string closing_line(const std::vector<Finding>& findings) {
  const std::size_t students = students_named(findings);
  if (students == 0) return {};
  return "점검에서 " + std::to_string(students) + "명의 문장을 확인해 주세요. (엑셀의 '점검' 시트)";
}

}  // namespace tamrivo::record_check
