/*
 * Converts between spreadsheet serials, ISO texts and calendar dates with integer day counts,
 * using no time zone and no calendar functions of the C library. Parsing moves one position
 * through the text, each helper taking its part or ending the parse when it does not fit; writing
 * passes an output pointer along, each helper returning the new end. Both directions meet in days
 * since 1970-01-01, shifted by the epoch offset to and from serials.
 */
#include "core/xlsx/serial_dates.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace tamrivo::xlsx {
namespace {

constexpr std::int64_t seconds_per_day = 86'400;
// Days from 1970-01-01 back to the serial epoch 1899-12-30.
constexpr std::int64_t epoch_days = -25'569;
constexpr double days_1900_to_1904 = 1462;
// The 1900 system's serial of 29 February 1900, a day that never was.
constexpr double false_leap_day = 60;

// Days since 1970-01-01 of a civil date (proleptic Gregorian calendar).
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, so that a leap day falls at the end of the year and January and
  // February belong to the year before.
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  // March is month 0 here, and (153 * m + 2) / 5 gives the days before month m: 0, 31, 61, 92. For
  // 2024-03-01 the day of the era is 8766 and the result 19783.
  const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146'097 + static_cast<std::int64_t>(day_of_era) - 719'468;
}

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

Civil civil_from_days(std::int64_t days) {
  days += 719'468;
  const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
  const auto day_of_era = static_cast<unsigned>(days - era * 146'097);
  // Takes out the leap days before dividing by 365; the last term keeps the final day of the era,
  // 146096, in year 399 instead of 400.
  const unsigned year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned shifted_month = (5 * day_of_year + 2) / 153;
  const unsigned day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const unsigned month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  return {static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2), month, day};
}

// Reads `count` digits at `pos` and moves past them.
std::optional<unsigned> digits(std::string_view text, std::size_t& pos, std::size_t count) {
  if (pos + count > text.size()) return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data() + pos, text.data() + pos + count, value);
  // The end must be exact, so "3-" is refused as two digits; `pos` moves only on success.
  if (error != std::errc() || end != text.data() + pos + count) return std::nullopt;
  pos += count;
  return value;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

// "HH:MM[:SS[.fff]]" as a fraction of a day.
std::optional<double> time_of_day(std::string_view text, std::size_t& pos) {
  const auto hours = digits(text, pos, 2);
  if (!hours || !expect(text, pos, ':')) return std::nullopt;
  const auto minutes = digits(text, pos, 2);
  if (!minutes) return std::nullopt;
  double seconds = 0;
  if (expect(text, pos, ':')) {
    const auto whole = digits(text, pos, 2);
    if (!whole) return std::nullopt;
    seconds = *whole;
    if (expect(text, pos, '.')) {
      double scale = 0.1;
      while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        seconds += (text[pos++] - '0') * scale;
        scale /= 10;
      }
    }
  }
  // 24:00:00 passes and gives 1.0, the next midnight; a leap second, 60, passes too.
  if (*hours > 24 || *minutes > 59 || seconds >= 61) return std::nullopt;
  return (*hours * 3600.0 + *minutes * 60.0 + seconds) / seconds_per_day;
}

char* two_digits(std::int64_t value, char* out) {
  *out++ = static_cast<char>('0' + value / 10);
  *out++ = static_cast<char>('0' + value % 10);
  return out;
}

char* time_text(std::int64_t seconds, char* out) {
  out = two_digits(seconds / 3600, out);
  *out++ = ':';
  out = two_digits(seconds / 60 % 60, out);
  *out++ = ':';
  return two_digits(seconds % 60, out);
}

// The year in at least four digits, as a sheet shows it; a year before 0 as it is.
char* year_text(std::int64_t year, char* out) {
  if (year >= 0 && year < 1000) {
    for (std::int64_t scale = 1000; scale > 0; scale /= 10)
      *out++ = static_cast<char>('0' + year / scale % 10);
    return out;
  }
  return std::to_chars(out, out + 20, year).ptr;
}

}  // namespace

double days_of_stored_serial(double stored, bool date1904) {
  if (stored < 1) return stored;
  if (date1904) return stored + days_1900_to_1904;
  // Stored 1 becomes 2, which is 1900-01-01; 59 becomes 60 and 60 stays 60, both 1900-02-28; from
  // 61, March 1, the two counts agree.
  return stored < false_leap_day ? stored + 1 : stored;
}

std::optional<double> serial_from_iso(std::string_view text) {
  std::size_t pos = 0;
  if (text.size() >= 3 && text[2] == ':') {
    const auto time = time_of_day(text, pos);
    return pos == text.size() ? time : std::nullopt;
  }
  const auto year = digits(text, pos, 4);
  if (!year || !expect(text, pos, '-')) return std::nullopt;
  const auto month = digits(text, pos, 2);
  if (!month || !expect(text, pos, '-')) return std::nullopt;
  const auto day = digits(text, pos, 2);
  if (!day || *month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  // epoch_days is negative, so this adds: 19783 for 2024-03-01 becomes serial 45352.
  double serial = static_cast<double>(days_from_civil(*year, *month, *day) - epoch_days);
  if (expect(text, pos, 'T') || expect(text, pos, ' ')) {
    const auto time = time_of_day(text, pos);
    if (!time) return std::nullopt;
    serial += *time;
    expect(text, pos, 'Z');
  }
  // Anything left over, such as an offset "+09:00", makes the whole text invalid.
  return pos == text.size() ? std::optional<double>(serial) : std::nullopt;
}

char* iso_from_serial(double serial, char* out) {
  // Rounded before splitting, so 23:59:59.7 carries into the next day instead of showing 60
  // seconds.
  const auto total_seconds = static_cast<std::int64_t>(std::llround(serial * seconds_per_day));
  std::int64_t days = total_seconds / seconds_per_day;
  std::int64_t seconds = total_seconds % seconds_per_day;
  // Division truncates toward zero: -0.25 gives day 0 and -21600 seconds, corrected to day -1 and
  // 64800, so 1899-12-29 18:00:00.
  if (seconds < 0) {
    seconds += seconds_per_day;
    --days;
  }
  if (serial >= 0 && serial < 1) return time_text(seconds, out);
  const Civil date = civil_from_days(days + epoch_days);
  out = year_text(date.year, out);
  *out++ = '-';
  out = two_digits(date.month, out);
  *out++ = '-';
  out = two_digits(date.day, out);
  if (seconds == 0) return out;
  *out++ = ' ';
  return time_text(seconds, out);
}

}  // namespace tamrivo::xlsx
