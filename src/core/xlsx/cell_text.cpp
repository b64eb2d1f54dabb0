/*
 * Turns a cell into text in two steps: stored texts and error codes are copied out directly, while
 * numbers, truth values and dates are formatted through a fixed buffer that the caller provides.
 */
#include "core/xlsx/cell_text.h"

#include <charconv>
#include <cmath>

#include "core/xlsx/serial_dates.h"

namespace tamrivo::xlsx {
namespace {

static_assert(iso_text_room <= value_text_room);

// Serials of 0001-01-01 and 9999-12-31: the dates a spreadsheet can show.
constexpr double first_serial = -693'593;
constexpr double last_serial = 2'958'465;

std::string_view number_text(double value, char (&room)[value_text_room]) {
  if (value == 0) return "0";  // also for -0
  const auto [end, error] = std::to_chars(room, room + value_text_room, value);
  return error == std::errc() ? std::string_view(room, end) : std::string_view();
}

}  // namespace

std::string cell_text(const Cell& cell) {
  if (cell.type == CellType::text || cell.type == CellType::error) return std::string(cell.text);
  char room[value_text_room];
  return std::string(value_text(cell, room));
}

// The result may point into `room`, so it must be used before that buffer is reused or goes away.
std::string_view value_text(const Cell& cell, char (&room)[value_text_room]) {
  switch (cell.type) {
    case CellType::empty:
    case CellType::text:
    case CellType::error:
      return {};
    case CellType::number:
      return number_text(cell.number, room);
    case CellType::boolean:
      return cell.number != 0 ? "TRUE" : "FALSE";
    case CellType::date_time:
      // The bound is a day past the last date so that its hours count too: 2958465.75 is
      // 9999-12-31 18:00:00. Serials outside the range fall back to plain number text.
      if (cell.number >= first_serial && cell.number < last_serial + 1) {
        return {room, iso_from_serial(cell.number, room)};
      }
      return number_text(cell.number, room);
  }
  return {};
}

}  // namespace tamrivo::xlsx
