#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace tamrivo::workbook {

// Dates and times as spreadsheet serials: days since 1899-12-30, the time of day as
// the fraction.
inline constexpr double days_1900_to_1904 = 1462;

// "2024-03-01", "2024-03-01T08:30:00(.fff)(Z)" or "08:30:00", as in t="d" cells.
std::optional<double> serial_from_iso(std::string_view text);

// Room enough for the text of any serial.
inline constexpr std::size_t iso_text_room = 32;
// "2024-03-01" for a whole day, "2024-03-01 08:30:00" with a time, "08:30:00" for a
// time of day alone (a serial below 1); rounded to the second. Written at `out`,
// which has iso_text_room chars of room, without making a string; returns its end.
char* iso_from_serial(double serial, char* out);

}  // namespace tamrivo::workbook
