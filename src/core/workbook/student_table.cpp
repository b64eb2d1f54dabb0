#include "core/workbook/student_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_set>

#include "core/interaction.h"
#include "core/text_util.h"
#include "core/xlsx/cell_text.h"
#include "core/xlsx/workbook.h"
#include "platform/text.h"

namespace tamrivo {
namespace {

using workbook::Cell;
using workbook::CellType;

const std::string key_column = "번호";
// Beyond 2^53 a double no longer holds every whole number, so the key would be a guess.
constexpr double largest_student_number = 9'007'199'254'740'992.0;

bool is_missing(const Cell& cell) { return cell.type == CellType::empty || cell.type == CellType::error; }

// Why a record with a missing value is left out: its first empty or error cell.
LeftOutRow missing_value_row(std::size_t sheet_row, const std::vector<Cell>& cells,
                             const std::vector<std::string>& names) {
  const auto at = std::find_if(cells.begin(), cells.end(), is_missing);
  const auto reason =
      at->type == CellType::error ? LeftOutRow::Reason::error_value : LeftOutRow::Reason::empty_cell;
  return {sheet_row, reason, names[static_cast<std::size_t>(at - cells.begin())], {}};
}

// "3~5, 9": sorted row numbers with runs joined.
std::string row_ranges(const std::vector<std::size_t>& rows) {
  std::string text;
  for (std::size_t i = 0; i < rows.size();) {
    std::size_t end = i;
    while (end + 1 < rows.size() && rows[end + 1] == rows[end] + 1) ++end;
    if (!text.empty()) text += ", ";
    text += std::to_string(rows[i]);
    if (end > i) text += "~" + std::to_string(rows[end]);
    i = end + 1;
  }
  return text;
}

std::string left_out_reason(const LeftOutRow& row) {
  switch (row.reason) {
    case LeftOutRow::Reason::empty_cell:
      return "[" + row.column + "] 열이 비어 있음";
    case LeftOutRow::Reason::error_value:
      return "[" + row.column + "] 열에 오류 값이 있음";
    case LeftOutRow::Reason::duplicate_number:
      return "번호 " + row.number + "이(가) 위 행과 겹침";
  }
  return {};
}

// Header texts; an empty header cell is named "Unnamed: N" (N counted from 0) and a
// repeated name gets ".1", ".2", ... so that every column can be told apart.
std::vector<std::string> column_names(const workbook::Sheet& sheet) {
  std::vector<std::string> names;
  std::unordered_set<std::string> used;
  for (std::size_t column = 0; column < sheet.width(); ++column) {
    const Cell& header = sheet.rows.front()[column];
    const std::string base =
        header.is_empty() ? "Unnamed: " + std::to_string(column) : workbook::cell_text(header);
    std::string name = base;
    for (int repeat = 1; used.contains(name); ++repeat) name = base + "." + std::to_string(repeat);
    used.insert(name);
    names.push_back(name);
  }
  return names;
}

void require_column(const std::vector<std::string>& names, const std::string& required) {
  if (std::find(names.begin(), names.end(), required) == names.end()) {
    raise_exception("업로드한 엑셀 파일에 \n필수적으로 필요한 [ " + required +
                    " ] 열이 없어서 \n작업을 진행할 수 없습니다.");
  }
}

// The checks in the order the teacher meets them; the key column is needed even
// when a caller does not list it.
void check_columns(const std::vector<std::string>& names, const std::vector<std::string>& required_columns) {
  if (names.size() < 2) {
    raise_exception("업로드한 엑셀 파일에 \n필수적으로 필요한 열이 없어서 \n작업을 진행할 수 없습니다.");
  }
  for (const auto& required : required_columns) require_column(names, required);
  require_column(names, key_column);
}

// A decimal number as Python's float() reads it, blanks around it allowed.
std::optional<double> parse_decimal(const std::string& text) {
  const std::string trimmed = strip(text);
  const char* first = trimmed.data();
  const char* last = first + trimmed.size();
  if (first != last && *first == '+' && first + 1 != last && *(first + 1) != '-') ++first;
  double value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  if (first == last || error != std::errc() || end != last) return std::nullopt;
  return value;
}

[[noreturn]] void fail_student_number(const Cell& cell) {
  throw workbook::WorkbookError(
      "번호 열의 값 \"" + workbook::cell_text(cell) +
      "\"을(를) 숫자로 바꿀 수 없습니다. 번호 열에는 출석 번호(숫자)만 적어주세요.");
}

// The whole-number text of a 번호 cell: the fraction dropped toward zero.
std::string student_number(const Cell& cell) {
  std::optional<double> value;
  if (cell.type == CellType::number) value = cell.number;
  if (cell.type == CellType::text) value = parse_decimal(cell.text);
  if (!value || !std::isfinite(*value) || std::fabs(*value) >= largest_student_number)
    fail_student_number(cell);
  const double whole = std::trunc(*value);
  return whole == 0 ? "0" : std::to_string(static_cast<std::int64_t>(whole));
}

}  // namespace

std::vector<std::string> describe_left_out(const std::vector<LeftOutRow>& rows) {
  std::vector<std::pair<std::string, std::vector<std::size_t>>> groups;  // reason text, rows
  for (const auto& row : rows) {
    const std::string reason = left_out_reason(row);
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == reason; });
    if (group == groups.end()) group = groups.insert(groups.end(), {reason, {}});
    group->second.push_back(row.sheet_row);
  }
  std::vector<std::string> lines;
  for (auto& [reason, sheet_rows] : groups) {
    std::sort(sheet_rows.begin(), sheet_rows.end());
    lines.push_back("엑셀 " + row_ranges(sheet_rows) + "행: " + reason);
  }
  return lines;
}

std::optional<std::string> StudentTable::cell(const std::string& key, const std::string& column) const {
  const auto column_at = std::find(columns.begin(), columns.end(), column);
  const auto key_at = std::find(keys.begin(), keys.end(), key);
  if (column_at == columns.end() || key_at == keys.end()) return std::nullopt;
  return cells[static_cast<std::size_t>(key_at - keys.begin())]
              [static_cast<std::size_t>(column_at - columns.begin())];
}

std::vector<std::pair<std::string, std::string>> StudentTable::column(const std::string& name) const {
  std::vector<std::pair<std::string, std::string>> values;
  const auto column_at = std::find(columns.begin(), columns.end(), name);
  if (column_at == columns.end()) return values;
  const auto index = static_cast<std::size_t>(column_at - columns.begin());
  for (std::size_t row = 0; row < keys.size(); ++row) values.emplace_back(keys[row], cells[row][index]);
  return values;
}

StudentTable excel_to_df(const std::string& path, std::size_t sheet,
                         const std::vector<std::string>& required_columns) {
  if (path.empty()) raise_exception("분석할 엑셀 파일을 업로드 해주세요.");
  workbook::Sheet data = workbook::read_sheet(platform::path_from_utf8(path), sheet);
  const std::vector<std::string> names = data.rows.empty() ? std::vector<std::string>{} : column_names(data);
  check_columns(names, required_columns);

  const auto key_index =
      static_cast<std::size_t>(std::find(names.begin(), names.end(), key_column) - names.begin());
  StudentTable table;
  for (std::size_t column = 0; column < names.size(); ++column) {
    if (column != key_index) table.columns.push_back(names[column]);
  }
  std::unordered_set<std::string> seen;
  seen.reserve(data.rows.size());
  for (std::size_t row = 1; row < data.rows.size(); ++row) {
    auto& cells = data.rows[row];
    const std::size_t sheet_row = row + 1;
    if (std::all_of(cells.begin(), cells.end(), [](const Cell& cell) { return cell.is_empty(); })) continue;
    if (std::any_of(cells.begin(), cells.end(), is_missing)) {
      table.left_out.push_back(missing_value_row(sheet_row, cells, names));
      continue;
    }
    std::string key = student_number(cells[key_index]);
    if (!seen.insert(key).second) {
      table.left_out.push_back({sheet_row, LeftOutRow::Reason::duplicate_number, key_column, key});
      continue;
    }
    std::vector<std::string> texts;
    texts.reserve(cells.size() - 1);
    for (std::size_t column = 0; column < cells.size(); ++column) {
      if (column == key_index) continue;
      Cell& cell = cells[column];
      texts.push_back(cell.type == CellType::text ? std::move(cell.text) : workbook::cell_text(cell));
    }
    table.keys.push_back(std::move(key));
    table.cells.push_back(std::move(texts));
  }
  return table;
}

}  // namespace tamrivo
