/*
 * Decides whether a number format makes a cell a date or time, from a built-in id or by scanning a
 * custom code once from left to right.
 */
#include "core/xlsx/number_formats.h"

namespace tamrivo::xlsx::detail {
namespace {

// [h], [mm] and [ss] pass; [Red] fails at its R, and empty brackets fail too.
bool is_elapsed_time_bracket(std::string_view inside) {
  if (inside.empty()) return false;
  for (char c : inside) {
    if (c != 'h' && c != 'H' && c != 'm' && c != 'M' && c != 's' && c != 'S') return false;
  }
  return true;
}

bool is_date_letter(char c) {
  switch (c) {
    case 'y':
    case 'Y':
    case 'm':
    case 'M':
    case 'd':
    case 'D':
    case 'h':
    case 'H':
    case 's':
    case 'S':
      return true;
    default:
      return false;
  }
}

}  // namespace

bool is_builtin_date_format(int id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

bool is_date_format_code(std::string_view code) {
  // Only the first section counts: it is the one for positive numbers.
  std::size_t i = 0;
  while (i < code.size()) {
    const char c = code[i];
    // In "0.00;yyyy" the scan ends here, so the date letters after it have no effect.
    if (c == ';') return false;
    if (c == '"') {
      const auto end = code.find('"', i + 1);
      if (end == std::string_view::npos) return false;
      i = end + 1;
    } else if (c == '\\' || c == '_' || c == '*') {
      // Skipping two keeps the d of "0\d" from counting as a day; a lone mark at the end moves `i`
      // past the size, which ends the loop.
      i += 2;  // an escaped character, a blank as wide as one, a fill character
    } else if (c == '[') {
      const auto end = code.find(']', i + 1);
      if (end == std::string_view::npos) return false;
      if (is_elapsed_time_bracket(code.substr(i + 1, end - i - 1))) return true;
      i = end + 1;
    } else if (is_date_letter(c)) {
      return true;
    } else {
      ++i;
    }
  }
  return false;
}

}  // namespace tamrivo::xlsx::detail
