#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace tamrivo::xlsx {

// Dates and times as spreadsheet serials: days since 1899-12-30, the time of day as
// the fraction.

// The days since 1899-12-30 of what a date cell stores. The 1900 date system counts a
// 29 February 1900 that never was, so its serials before March 1900 are one day short
// (the day that never was reads as the 28th); the 1904 system counts from 1904-01-01.
// A time of day alone (below 1) means the same in both.
double days_of_stored_serial(double stored, bool date1904);

// "2024-03-01", "2024-03-01T08:30:00(.fff)(Z)" or "08:30:00", as in t="d" cells.
std::optional<double> serial_from_iso(std::string_view text);

// Room enough for the text of any serial.
inline constexpr std::size_t iso_text_room = 32;
// "2024-03-01" for a whole day, "2024-03-01 08:30:00" with a time, "08:30:00" for a
// time of day alone (a serial below 1); rounded to the second. Written at `out`,
// which has iso_text_room chars of room, without making a string; returns its end.
char* iso_from_serial(double serial, char* out);

}  // namespace tamrivo::xlsx
