/*
 * Checks the text that cell_text gives for a cell and the date text that iso_from_serial writes
 * for a serial number. One table pairs cells with expected text and a single test walks it, so a
 * new case needs just a row. Dates past the range a sheet shows are tested on iso_from_serial
 * directly, since cell_text prints those as plain numbers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/xlsx/cell_text.h"
#include "core/xlsx/serial_dates.h"

namespace tamrivo::xlsx {
namespace {

struct TextCase {
  std::string name;
  Cell cell;
  std::string text;
};

Cell number(double value) { return {CellType::number, {}, value}; }
Cell date(double serial) { return {CellType::date_time, {}, serial}; }

// Serial 0 is midnight of 1899-12-30, so -1.25 lands on 28 December at 18:00. From 0 up to 1 a
// serial shows as a time alone, other whole serials as a date alone, and rounding to the second
// can carry into the next day.
const std::vector<TextCase>& text_cases() {
  static const std::vector<TextCase> cases = {
      {"empty", {}, ""},
      {"text_as_it_is", {CellType::text, "  가 나 ", 0}, "  가 나 "},
      {"error_code", {CellType::error, "#N/A", 0}, "#N/A"},
      {"true", {CellType::boolean, {}, 1}, "TRUE"},
      {"false", {CellType::boolean, {}, 0}, "FALSE"},
      {"zero", number(0), "0"},
      {"negative_zero", number(-0.0), "0"},
      {"whole", number(-3), "-3"},
      {"fraction", number(2.5), "2.5"},
      {"shortest_round_trip", number(0.1 + 0.2), "0.30000000000000004"},
      {"shorter_as_exponent", number(1e6), "1e+06"},
      {"shorter_as_digits", number(123456), "123456"},
      {"large", number(1e20), "1e+20"},
      {"small", number(-1.5e-300), "-1.5e-300"},
      {"whole_day", date(45'352), "2024-03-01"},
      {"day_and_time", date(45'352 + 0.354166666666), "2024-03-01 08:30:00"},
      {"time_alone", date(0.5), "12:00:00"},
      {"time_rounded_to_the_second", date(0.5 + 0.4 / 86'400), "12:00:00"},
      {"rounded_into_the_next_day", date(45'352.9999999999), "2024-03-02"},
      {"serial_zero", date(0), "00:00:00"},
      {"before_the_epoch", date(-1.25), "1899-12-28 18:00:00"},
      {"year_padded_to_four_digits", date(-693'593 + 365 * 998 + 0.75), "0998-05-04 18:00:00"},
      {"first_day_shown", date(-693'593), "0001-01-01"},
      {"last_moment_shown", date(2'958'465.99999), "9999-12-31 23:59:59"},
      {"after_the_last_day_a_number", date(2'958'466), "2958466"},
      {"before_the_first_day_a_number", date(-693'594), "-693594"},
  };
  return cases;
}

TEST(CellTextTest, GivesEachKindOfCellItsTextForm) {
  for (const auto& c : text_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cell_text(c.cell), c.text);
  }
}

// Uses the extent that iso_from_serial reports, so the buffer needs no closing null.
std::string iso(double serial) {
  char text[iso_text_room];
  return {text, iso_from_serial(serial, text)};
}

TEST(CellTextTest, DatesOutsideWhatASheetShowsKeepTheirYearWhole) {
  EXPECT_EQ(iso(-693'594), "0000-12-31");
  // Year 0 has 366 days and year -1 has 365, so going back 732 days from 0000-12-31 ends on 30
  // December of year -2.
  EXPECT_EQ(iso(-693'594 - 366 * 2 + 0.5), "-2-12-30 12:00:00");
  EXPECT_EQ(iso(2'958'466), "10000-01-01");
  EXPECT_EQ(iso(3.6e11), "985648422-07-06");
}

}  // namespace
}  // namespace tamrivo::xlsx
