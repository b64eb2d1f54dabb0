#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/xlsx/workbook.h"

namespace tamrivo::xlsx {

// The text form of a cell: text as it is; numbers in the shortest form that reads
// back to the same value ("3", "2.5", "1e+20"); dates and times as "2024-03-01",
// "2024-03-01 08:30:00" or "08:30:00"; truth values "TRUE" and "FALSE"; error cells
// their code ("#N/A"); an empty cell the empty text.
std::string cell_text(const Cell& cell);

// Room enough for the text form of any number, date or truth value.
inline constexpr std::size_t value_text_room = 32;
// The text form of a number, date or truth value written into `room`, without
// making a string; other cells give the empty text.
std::string_view value_text(const Cell& cell, char (&room)[value_text_room]);

}  // namespace tamrivo::xlsx
