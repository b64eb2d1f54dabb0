#pragma once

#include <string>
#include <string_view>

namespace tamrivo::workbook::detail {

void append_utf8(char32_t code, std::string& out);

// Decodes the _xHHHH_ escapes with which spreadsheet programs store characters
// that XML cannot carry (_x000D_ for a carriage return, _x005F_ for "_" itself).
std::string decode_escapes(std::string text);

}  // namespace tamrivo::workbook::detail
