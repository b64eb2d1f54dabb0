#pragma once

#include <cstddef>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/xlsx/text_store.h"
#include "core/xlsx/workbook.h"

namespace tamrivo::workbook {

// A sheet row that the reading rules keep out of the table, and why. Every task that
// reads a table tells the teacher about these rows instead of passing them over silently.
struct LeftOutRow {
  enum class Reason {
    empty_cell,        // `column` names the first empty cell of the row
    error_value,       // `column` names the first cell holding an error such as #N/A
    duplicate_number,  // `number` was already taken by an earlier row
  };
  std::size_t sheet_row = 0;  // as the spreadsheet numbers it: the header is row 1
  Reason reason = Reason::empty_cell;
  std::string column;
  std::string number;

  bool operator==(const LeftOutRow&) const = default;
};

// The left-out rows in the teacher's words, one line per reason and column, rows in
// ranges: "엑셀 3~5, 9행: [비고] 열이 비어 있음", "엑셀 7행: 번호 3이(가) 위 행과 겹침".
std::vector<std::string> describe_left_out(const std::vector<LeftOutRow>& rows);

// The texts of a table row by row, each a view into text the table holds: a text
// the workbook holds once (a shared string) is held once however many rows use it.
class TableCells {
 public:
  using Row = std::span<const std::string_view>;

  TableCells() = default;
  // These rows, their texts copied.
  TableCells(std::initializer_list<std::vector<std::string>> rows) {
    for (const auto& row : rows) push_back(row);
  }

  std::size_t size() const { return row_ends_.size(); }
  bool empty() const { return row_ends_.empty(); }
  Row operator[](std::size_t row) const;

  // A row of these texts, copied.
  void push_back(const std::vector<std::string>& row) { emplace_back(row.begin(), row.end()); }
  template <typename Iterator>
  void emplace_back(Iterator first, Iterator last) {
    for (; first != last; ++first) add(std::string_view(*first));
    end_row();
  }

  // Texts that stay where they are while `owner` lives; the table keeps it alive.
  void keep_alive(std::shared_ptr<const void> owner) { owners_.push_back(std::move(owner)); }
  // A text kept alive by an owner given before; it is not copied.
  void add_viewed(std::string_view text) { texts_.push_back(text); }
  // A text of the table's own, copied.
  void add(std::string_view text) { add_viewed(keep(text)); }
  // A copy of `text` that the table keeps, for add_viewed; it is in no row yet.
  std::string_view keep(std::string_view text);
  void end_row() { row_ends_.push_back(texts_.size()); }
  void reserve(std::size_t rows, std::size_t width);
  // Leaves out every row r with erased[r], the others keeping their order.
  void erase_rows(const std::vector<bool>& erased);

 private:
  std::vector<std::string_view> texts_;
  std::vector<std::size_t> row_ends_;
  std::vector<std::shared_ptr<const void>> owners_;
  std::shared_ptr<xlsx::detail::TextStore> own_;
};

// The class as a table keyed by student number (출석 번호): one row per student in
// sheet order, no empty cells, keys in plain decimal form ("3", "-2"), unique.
struct StudentTable {
  std::vector<std::string> columns;       // header texts in sheet order, "번호" excluded
  std::vector<std::string> keys;          // student numbers in sheet order
  TableCells cells;                       // cells[row][column], parallel to keys and columns
  std::vector<LeftOutRow> left_out = {};  // records of the sheet not in the table, in sheet order

  std::size_t size() const { return keys.size(); }
  bool empty() const { return keys.empty(); }
  // The text of one student in one column, or nothing when either is absent.
  std::optional<std::string> cell(const std::string& key, const std::string& column) const;
  // One whole column keyed by student number, in sheet order.
  std::vector<std::pair<std::string, std::string>> column(const std::string& name) const;
};

// A workbook that cannot be read; the message is Korean and fit for the teacher.
using WorkbookError = xlsx::WorkbookError;

// Reads sheet `sheet` (0 = first in tab order) into a student table after checking
// that every required column is there; see the workbook reading rules. Fails through
// raise_exception for the teacher's mistakes, with WorkbookError for unreadable files
// and for student numbers that are not numbers.
// - Row 1 names the columns: a header's text form, "Unnamed: N" (N from 0) for an
//   empty header, ".1", ".2", ... added to a repeated name.
// - A row with an empty or error cell (#N/A, #DIV/0!, ...) anywhere is left out; a
//   text such as "N/A" or only blanks is the teacher's own text and stays. A row
//   without any value is no record; every other row left out is in `left_out`.
// - 번호: a number, or a text holding a decimal number, cut toward zero; anything
//   else (words, dates, truth values, beyond 2^53) is a WorkbookError naming it.
// - Other cells in their text form (see cell_text: "2.5", "2024-03-01", "TRUE").
StudentTable excel_to_df(const std::string& path, std::size_t sheet,
                         const std::vector<std::string>& required_columns);

}  // namespace tamrivo::workbook
