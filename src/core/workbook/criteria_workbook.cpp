#include "core/workbook/criteria_workbook.h"

#include <algorithm>

#include "core/interaction.h"
#include "core/text_util.h"
#include "platform/text.h"

namespace tamrivo::workbook {
namespace {

// An empty text cell counts as empty; a cell of blanks only does not.
bool is_missing(const xlsx::Cell& cell) {
  return cell.is_empty() || (cell.type == xlsx::CellType::text && cell.text.empty());
}

bool is_kept(const xlsx::Sheet& sheet, const xlsx::SheetRow& row) {
  return row.cells.size() == sheet.width() &&
         std::none_of(row.cells.begin(), row.cells.end(),
                      [](const auto& placed) { return is_missing(placed.cell); });
}

std::string where(const xlsx::Sheet& sheet, std::size_t row) {
  return "'" + sheet.name + "' 시트 " + std::to_string(row) + "행";
}

void require_text(const xlsx::Sheet& sheet, std::size_t row, const xlsx::Cell& first) {
  if (first.type == xlsx::CellType::text) return;
  raise_exception(
      where(sheet, row) +
      "의 A열에 글이 아닌 값(숫자, 날짜 등)이 있습니다.\nA열에는 평가기준과 문장을 글로 입력해주세요.");
}

void require_sentences(const xlsx::Sheet& sheet, const SentenceGroup& group) {
  if (!group.sentences.empty()) return;
  raise_exception(where(sheet, group.criterion_row) +
                  "의 평가기준 아래에 문장이 없습니다.\n평가기준마다 문장을 한 개 이상 입력해주세요.\n"
                  "(빈 칸이 하나라도 있는 행은 읽지 않습니다.)");
}

// Without a criterion the subject's column would stay empty and nothing be pasted.
void require_criteria(const xlsx::Sheet& sheet, const SubjectCriteria& criteria) {
  if (!criteria.groups.empty()) return;
  raise_exception("'" + sheet.name +
                  "' 시트에 평가기준이 없습니다.\n평가기준 앞에는 꼭 #을 붙여 A열에 입력해주세요.\n"
                  "(빈 칸이 하나라도 있는 행은 읽지 않습니다.)");
}

xlsx::Workbook read_whole_workbook(const std::string& filepath) {
  try {
    return xlsx::read_workbook(platform::path_from_utf8(filepath));
  } catch (const xlsx::WorkbookError& error) {
    raise_exception(std::string("평가기준 엑셀 파일을 읽을 수 없습니다.\n") + error.what());
  }
}

}  // namespace

SubjectCriteria read_subject_criteria(const xlsx::Sheet& sheet) {
  SubjectCriteria criteria{sheet.name, {}};
  for (std::size_t index = 0; index < sheet.row_count(); ++index) {
    const xlsx::SheetRow row = sheet.row(index);
    if (!is_kept(sheet, row)) continue;
    const std::size_t row_number = row.number;
    require_text(sheet, row_number, row.cells.front().cell);
    const std::string text(row.cells.front().cell.text);
    if (contains(text, "#")) {
      if (!criteria.groups.empty()) require_sentences(sheet, criteria.groups.back());
      criteria.groups.push_back({row_number, {}});
    } else if (!criteria.groups.empty()) {
      criteria.groups.back().sentences.push_back(text);
    }
  }
  require_criteria(sheet, criteria);
  require_sentences(sheet, criteria.groups.back());
  return criteria;
}

std::vector<SubjectCriteria> read_criteria_workbook(const std::string& filepath) {
  const xlsx::Workbook criteria_workbook = read_whole_workbook(filepath);
  // A workbook of chart sheets only would give a set without a single subject.
  if (criteria_workbook.sheets.empty()) {
    raise_exception(
        "평가기준 엑셀 파일에 과목 시트가 없습니다.\n과목마다 시트를 만들어 평가기준과 문장을 입력해주세요.");
  }
  std::vector<SubjectCriteria> subjects;
  for (const auto& sheet : criteria_workbook.sheets) subjects.push_back(read_subject_criteria(sheet));
  return subjects;
}

}  // namespace tamrivo::workbook
