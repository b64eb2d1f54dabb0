#pragma once

#include <string>

#include "core/xlsx/workbook.h"

namespace tamrivo::workbook {

// The text form of a cell: text as it is; numbers in the shortest form that reads
// back to the same value ("3", "2.5", "1e+20"); dates and times as "2024-03-01",
// "2024-03-01 08:30:00" or "08:30:00"; truth values "TRUE" and "FALSE"; error cells
// their code ("#N/A"); an empty cell the empty text.
std::string cell_text(const Cell& cell);

}  // namespace tamrivo::workbook
