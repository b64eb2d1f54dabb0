#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/xlsx/workbook.h"

namespace tamrivo::workbook {

// The workbooks the program writes itself (AI comments, random sets): a first sheet in
// the layout the paste tasks read back, then sheets for the teacher to look at.

// A cell to write: nothing (an empty cell), a number or a text.
using ResultCell = xlsx::OutputCell;
using ResultRows = std::vector<std::vector<ResultCell>>;
using ResultSheet = xlsx::OutputSheet;

// The name of the first sheet, the one the paste tasks read.
inline constexpr const char* first_sheet_name = xlsx::default_sheet_name;

// Whether one cell can hold `text`.
bool fits_in_cell(const std::string& text);

// Why `sheets` cannot be saved anywhere (too many rows or columns, a text too long for
// a cell, a number that is not finite); nothing when they can.
std::optional<std::string> unsavable_content(const std::vector<ResultSheet>& sheets);

// A result that could not be saved where asked; the message is Korean and fit for the
// teacher (another program holding the file open, a full disk, …).
class ResultSaveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Saves `sheets` in tab order at `save_path`; the file there is replaced only once the
// new one is complete. Throws ResultSaveError.
void save_result_workbook(const std::string& save_path, const std::vector<ResultSheet>& sheets);

}  // namespace tamrivo::workbook
