#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tamrivo::workbook {

enum class CellType { empty, text, number, boolean, date_time, error };

// One cell as the reader found it. `text` holds the text of text cells (also when it
// is only blanks) and the code of error cells ("#N/A"); `number` the value of number
// cells, the truth value of boolean cells (0 or 1) and, for date/time cells, the
// serial day count since 1899-12-30 whatever date system the workbook uses (a time
// of day alone stays below 1 in both).
struct Cell {
  CellType type = CellType::empty;
  std::string text;
  double number = 0;

  bool is_empty() const { return type == CellType::empty; }
};

// A worksheet: rows[r][c] is the cell at row r + 1, column c + 1. Every row is
// padded with empty cells to width(), the widest used column of the sheet (the
// greatest column holding a value in any row); rows after the last used one are left out.
struct Sheet {
  std::string name;
  std::vector<std::vector<Cell>> rows;
  std::size_t width() const { return rows.empty() ? 0 : rows.front().size(); }
};

// Every worksheet in tab order.
struct Workbook {
  std::vector<Sheet> sheets;
};

// A file that cannot be opened or is not a readable .xlsx workbook. The message is
// Korean and fit for the teacher.
class WorkbookError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reading fails with WorkbookError, never with a crash or a hang: files that are not
// .xlsx workbooks, broken or truncated archives, missing parts, malformed XML, XML
// with a document type declaration, and archives or sheets that would unpack to
// more than a teacher's workbook ever holds.
Workbook read_workbook(const std::filesystem::path& path);
// The same from the bytes of an .xlsx file.
Workbook read_workbook_bytes(std::string_view bytes);
// Only the sheet at `index` in tab order (0 = first); others are not parsed.
Sheet read_sheet(const std::filesystem::path& path, std::size_t index);

// A cell to write: nothing (an empty cell), a number or a text.
using OutputCell = std::variant<std::monostate, double, std::string>;

// Writes a one-sheet workbook, rows[r][c] at row r + 1, column c + 1. The target is
// replaced only once the new file is complete; on failure the old file (if any) is
// untouched and WorkbookError carries a Korean message (for example when another
// program holds the file open).
void write_workbook(const std::filesystem::path& path, const std::vector<std::vector<OutputCell>>& rows,
                    const std::string& sheet_name = "Sheet1");

struct OutputSheet {
  std::string name;
  std::vector<std::vector<OutputCell>> rows;
};

// The same for several sheets, in this tab order. Columns get widths that fit their
// texts (Hangul counted wide), and long or multi-line texts wrap.
void write_sheets(const std::filesystem::path& path, const std::vector<OutputSheet>& sheets);

}  // namespace tamrivo::workbook
