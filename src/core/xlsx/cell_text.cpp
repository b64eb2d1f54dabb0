/*
 * Turns a cell into text by its type, handing dates within the supported range to iso_from_serial
 * and writing other numbers itself.
 */
#include "core/xlsx/cell_text.h"

#include <charconv>
#include <cmath>

#include "core/xlsx/serial_dates.h"

namespace tamrivo::workbook {
namespace {

// Serials of 0001-01-01 and 9999-12-31: the dates a spreadsheet can show.
constexpr double first_serial = -693'593;
constexpr double last_serial = 2'958'466;

std::string number_text(double value) {
  if (value == 0) return "0";  // also for -0
  char buffer[32];
  // Without a precision to_chars gives the shortest round-trip form, which takes at most 24
  // characters for a double, so 32 are enough.
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : std::string();
}

}  // namespace

std::string cell_text(const Cell& cell) {
  switch (cell.type) {
    case CellType::empty:
      return {};
    case CellType::text:
    case CellType::error:
      return std::string(cell.text);
    case CellType::number:
      return number_text(cell.number);
    case CellType::boolean:
      return cell.number != 0 ? "TRUE" : "FALSE";
    case CellType::date_time:
      if (cell.number >= first_serial && cell.number < last_serial + 1) return iso_from_serial(cell.number);
      return number_text(cell.number);
  }
  return {};
}

}  // namespace tamrivo::workbook
