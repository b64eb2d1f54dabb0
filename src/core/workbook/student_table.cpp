#include "core/workbook/student_table.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/interaction.h"
#include "core/text_util.h"
#include "core/xlsx/cell_text.h"
#include "core/xlsx/text_store.h"
#include "core/xlsx/workbook.h"
#include "platform/text.h"

namespace tamrivo::workbook {
namespace {

using xlsx::Cell;
using xlsx::CellType;

const std::string key_column = "번호";
// Beyond 2^53 a double no longer holds every whole number, so the key would be a guess.
constexpr double largest_student_number = 9'007'199'254'740'992.0;

bool is_missing(const Cell& cell) { return cell.type == CellType::empty || cell.type == CellType::error; }

// The first column of a record (from 1) that is empty or holds an error, and which
// of the two; nothing when every column up to `width` holds a value.
std::optional<std::pair<std::uint32_t, LeftOutRow::Reason>> first_missing(const xlsx::SheetRow& row,
                                                                          std::uint32_t width) {
  std::uint32_t column = 1;
  for (const auto& placed : row.cells) {
    if (placed.column != column) return std::pair{column, LeftOutRow::Reason::empty_cell};
    if (is_missing(placed.cell)) return std::pair{column, LeftOutRow::Reason::error_value};
    ++column;
  }
  if (column <= width) return std::pair{column, LeftOutRow::Reason::empty_cell};
  return std::nullopt;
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
// repeated name gets the first of ".1", ".2", ... not yet taken, so that every column
// can be told apart. Each name remembers how far its suffixes have been tried.
std::vector<std::string> column_names(const xlsx::Sheet& sheet) {
  std::vector<std::string> names;
  std::unordered_set<std::string> used;
  std::unordered_map<std::string, std::size_t> next_suffix;
  const bool has_header = sheet.row_count() > 0 && sheet.row(0).number == 1;
  const auto header = has_header ? sheet.row(0).cells : xlsx::RowCells{};
  std::size_t next_header = 0;
  for (std::uint32_t column = 1; column <= sheet.width(); ++column) {
    const bool named = next_header < header.size() && header[next_header].column == column;
    const std::string base =
        named ? xlsx::cell_text(header[next_header++].cell) : "Unnamed: " + std::to_string(column - 1);
    std::size_t& suffix = next_suffix[base];
    std::string name = suffix == 0 ? base : base + "." + std::to_string(suffix);
    while (used.contains(name)) name = base + "." + std::to_string(++suffix);
    ++suffix;
    used.insert(name);
    names.push_back(std::move(name));
  }
  return names;
}

// The columns a reading needs beside those it found, so that the teacher sees what to
// mend: "필요한 열: 번호, 내용 / 찾은 열: 번호, 특성" (a long header cut after a few).
std::string columns_line(const std::vector<std::string>& needed, const std::vector<std::string>& names) {
  constexpr std::size_t most_named = 10;
  const auto listed = [](auto first, auto last) {
    std::string text;
    for (; first != last; ++first) text += (text.empty() ? "" : ", ") + *first;
    return text;
  };
  std::string found =
      names.empty() ? "없음"
                    : listed(names.begin(),
                             names.begin() + static_cast<std::ptrdiff_t>(std::min(names.size(), most_named)));
  if (names.size() > most_named) found += " 외 " + std::to_string(names.size() - most_named) + "개";
  return "\n\n필요한 열: " + listed(needed.begin(), needed.end()) + " / 찾은 열: " + found;
}

// The checks in the order the teacher meets them; the key column is needed even
// when a caller does not list it.
void check_columns(const std::vector<std::string>& names, const std::vector<std::string>& required_columns) {
  auto needed = required_columns;
  if (std::find(needed.begin(), needed.end(), key_column) == needed.end()) needed.emplace_back(key_column);
  if (names.size() < 2) {
    raise_exception("업로드한 엑셀 파일에 \n필수적으로 필요한 열이 없어서 \n작업을 진행할 수 없습니다." +
                    columns_line(needed, names));
  }
  for (const auto& required : needed) {
    if (std::find(names.begin(), names.end(), required) == names.end()) {
      raise_exception("업로드한 엑셀 파일에 \n필수적으로 필요한 [ " + required +
                      " ] 열이 없어서 \n작업을 진행할 수 없습니다." + columns_line(needed, names));
    }
  }
}

// A decimal number as Python's float() reads it, blanks around it allowed.
std::optional<double> parse_decimal(std::string_view text) {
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
  throw xlsx::WorkbookError("번호 열의 값 \"" + xlsx::cell_text(cell) +
                            "\"을(를) 숫자로 바꿀 수 없습니다. 번호 열에는 출석 번호(숫자)만 적어주세요.");
}

// The whole number of a 번호 cell: the fraction dropped toward zero.
std::int64_t student_number(const Cell& cell) {
  std::optional<double> value;
  if (cell.type == CellType::number) value = cell.number;
  if (cell.type == CellType::text) value = parse_decimal(cell.text);
  if (!value || !std::isfinite(*value) || std::fabs(*value) >= largest_student_number)
    fail_student_number(cell);
  return static_cast<std::int64_t>(std::trunc(*value));
}

// The text forms of the numbers, dates and truth values met so far, each kept once
// in the table: a class sheet repeats few scores and dates over many rows. A value
// pushed out by two others of the same hash is written anew when it comes again.
class ValueTexts {
 public:
  std::string_view text(const Cell& cell, TableCells& cells) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &cell.number, sizeof bits);
    const std::uint64_t hash = (bits ^ static_cast<std::uint64_t>(cell.type)) * 0x9e37'79b9'7f4a'7c15u;
    auto& [recent, older] = sets_[hash >> (64 - set_bits)];
    if (recent.holds(bits, cell.type)) return recent.text;
    std::swap(recent, older);
    if (recent.holds(bits, cell.type)) return recent.text;
    char room[xlsx::value_text_room];
    recent = {bits, cell.type, cells.keep(xlsx::value_text(cell, room))};
    return recent.text;
  }

 private:
  struct Entry {
    std::uint64_t bits = 0;
    CellType type = CellType::empty;  // no value is cached as empty
    std::string_view text;

    bool holds(std::uint64_t value_bits, CellType value_type) const {
      return type == value_type && bits == value_bits;
    }
  };
  // Two places for each hash, the one used last first.
  static constexpr unsigned set_bits = 10;
  std::array<std::array<Entry, 2>, std::size_t{1} << set_bits> sets_{};
};

// Texts are viewed where the sheet holds them; the text forms of other values are
// the table's own.
void add_text(TableCells& cells, const Cell& cell, ValueTexts& values) {
  cells.add_viewed(cell.type == CellType::text ? cell.text : values.text(cell, cells));
}

// Which of these student numbers, in sheet order, repeat an earlier one. Numbers
// that only rise, as a class list has them, repeat none; others are found by sorting,
// which takes less room than a set of them.
std::vector<bool> repeated_numbers(const std::vector<std::int64_t>& numbers) {
  std::vector<bool> repeated(numbers.size());
  if (std::adjacent_find(numbers.begin(), numbers.end(), std::greater_equal<>()) == numbers.end())
    return repeated;
  std::vector<std::pair<std::int64_t, std::uint32_t>> order(numbers.size());  // number, then place
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = {numbers[i], i};
  std::sort(order.begin(), order.end());
  for (std::size_t i = 1; i < order.size(); ++i)
    repeated[order[i].second] = order[i].first == order[i - 1].first;
  return repeated;
}

// The table of a sheet's records, row by row in sheet order. A record whose number an
// earlier one took is left out once every number is known.
class TableMaker {
 public:
  // Room for up to `rows` records.
  TableMaker(const std::vector<std::string>& names, std::size_t key_index, std::size_t rows,
             StudentTable& table)
      : names_(names), key_index_(key_index), table_(table) {
    numbers_.reserve(rows);
    sheet_rows_.reserve(rows);
    table_.cells.reserve(rows, table_.columns.size());
  }

  // Puts a row into the table, or notes why it stays out.
  void add(const xlsx::SheetRow& row) {
    if (row.number == 1) return;
    if (const auto missing = first_missing(row, static_cast<std::uint32_t>(names_.size()))) {
      table_.left_out.push_back({row.number, missing->second, names_[missing->first - 1], {}});
      return;
    }
    numbers_.push_back(student_number(row.cells[key_index_].cell));
    sheet_rows_.push_back(row.number);
    for (std::size_t column = 0; column < row.cells.size(); ++column) {
      if (column != key_index_) add_text(table_.cells, row.cells[column].cell, *values_);
    }
    table_.cells.end_row();
  }

  // The keys of the records kept; the left-out rows in sheet order.
  void finish() {
    const std::vector<bool> repeated = repeated_numbers(numbers_);
    table_.keys.reserve(numbers_.size());
    for (std::size_t i = 0; i < numbers_.size(); ++i) {
      if (repeated[i]) {
        table_.left_out.push_back(
            {sheet_rows_[i], LeftOutRow::Reason::duplicate_number, key_column, std::to_string(numbers_[i])});
      } else {
        table_.keys.push_back(std::to_string(numbers_[i]));
      }
    }
    if (table_.keys.size() < numbers_.size()) table_.cells.erase_rows(repeated);
    std::stable_sort(table_.left_out.begin(), table_.left_out.end(),
                     [](const LeftOutRow& a, const LeftOutRow& b) { return a.sheet_row < b.sheet_row; });
  }

 private:
  const std::vector<std::string>& names_;
  std::size_t key_index_;
  StudentTable& table_;
  std::vector<std::int64_t> numbers_;  // of the records in the table, in sheet order
  std::vector<std::uint32_t> sheet_rows_;
  std::unique_ptr<ValueTexts> values_ = std::make_unique<ValueTexts>();
};

// Made in one pass that lets go of the sheet as it goes, so that the sheet and the
// table never lie whole side by side.
void fill_table(xlsx::Sheet data, const std::vector<std::string>& names, std::size_t key_index,
                StudentTable& table) {
  for (const auto& owner : data.text_owners()) table.cells.keep_alive(owner);
  TableMaker maker(names, key_index, data.row_count(), table);
  std::move(data).drain([&](const xlsx::SheetRow& row) { maker.add(row); });
  maker.finish();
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

TableCells::Row TableCells::operator[](std::size_t row) const {
  const std::size_t begin = row == 0 ? 0 : row_ends_[row - 1];
  return {texts_.data() + begin, row_ends_[row] - begin};
}

class TableCells::OwnTexts : public xlsx::detail::TextStore {};

// A copy of the table shares the texts made so far, never the ones made after.
std::string_view TableCells::keep(std::string_view text) {
  if (!own_ || own_.use_count() > 1) {
    if (own_) owners_.push_back(own_);
    own_ = std::make_shared<OwnTexts>();
  }
  return own_->keep(text);
}

void TableCells::reserve(std::size_t rows, std::size_t width) {
  row_ends_.reserve(rows);
  texts_.reserve(rows * width);
}

void TableCells::erase_rows(const std::vector<bool>& erased) {
  std::size_t kept_rows = 0;
  std::size_t kept_texts = 0;
  std::size_t begin = 0;
  for (std::size_t row = 0; row < size(); ++row) {
    const std::size_t end = row_ends_[row];  // read before a kept row's end takes its place
    if (!erased[row]) {
      kept_texts = static_cast<std::size_t>(
          std::copy(texts_.begin() + begin, texts_.begin() + end, texts_.begin() + kept_texts) -
          texts_.begin());
      row_ends_[kept_rows++] = kept_texts;
    }
    begin = end;
  }
  texts_.resize(kept_texts);
  row_ends_.resize(kept_rows);
}

std::optional<std::string> StudentTable::cell(const std::string& key, const std::string& column) const {
  const auto column_at = std::find(columns.begin(), columns.end(), column);
  const auto key_at = std::find(keys.begin(), keys.end(), key);
  if (column_at == columns.end() || key_at == keys.end()) return std::nullopt;
  return std::string(cells[static_cast<std::size_t>(key_at - keys.begin())]
                          [static_cast<std::size_t>(column_at - columns.begin())]);
}

std::vector<std::pair<std::string, std::string>> StudentTable::column(const std::string& name) const {
  std::vector<std::pair<std::string, std::string>> values;
  const auto column_at = std::find(columns.begin(), columns.end(), name);
  if (column_at == columns.end()) return values;
  const auto index = static_cast<std::size_t>(column_at - columns.begin());
  for (std::size_t row = 0; row < keys.size(); ++row)
    values.emplace_back(keys[row], std::string(cells[row][index]));
  return values;
}

StudentTable excel_to_df(const std::string& path, std::size_t sheet,
                         const std::vector<std::string>& required_columns) {
  if (path.empty()) raise_exception("분석할 엑셀 파일을 업로드 해주세요.");
  xlsx::Sheet data = xlsx::read_sheet(platform::path_from_utf8(path), sheet);
  const std::vector<std::string> names = column_names(data);
  check_columns(names, required_columns);

  const auto key_index =
      static_cast<std::size_t>(std::find(names.begin(), names.end(), key_column) - names.begin());
  StudentTable table;
  for (std::size_t column = 0; column < names.size(); ++column) {
    if (column != key_index) table.columns.push_back(names[column]);
  }
  fill_table(std::move(data), names, key_index, table);
  return table;
}

}  // namespace tamrivo::workbook
