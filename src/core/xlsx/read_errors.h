#pragma once

#include <string>
#include <string_view>

namespace tamrivo::xlsx::detail {

// The reader's messages for the teacher (the text of WorkbookError).
std::string damaged_message(std::string_view part);
std::string too_large_message();
// A file that holds no .xlsx workbook at all: no zip archive, or one holding another
// kind of document.
std::string not_xlsx_message();

}  // namespace tamrivo::xlsx::detail
