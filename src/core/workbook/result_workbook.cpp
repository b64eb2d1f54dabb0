#include "core/workbook/result_workbook.h"

#include "platform/text.h"

namespace tamrivo::workbook {

bool fits_in_cell(const std::string& text) { return xlsx::fits_in_cell(text); }

std::optional<std::string> unsavable_content(const std::vector<ResultSheet>& sheets) {
  return xlsx::unwritable_content(sheets);
}

void save_result_workbook(const std::string& save_path, const std::vector<ResultSheet>& sheets) {
  try {
    xlsx::write_sheets(platform::path_from_utf8(save_path), sheets);
  } catch (const xlsx::WorkbookError& error) {
    throw ResultSaveError(error.what());
  }
}

}  // namespace tamrivo::workbook
