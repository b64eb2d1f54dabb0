#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tamrivo::workbook::detail {

// Writes the UTF-8 form of `code` (U+FFFD for what is no character) into `out`,
// which has room for 4 bytes; returns its length.
std::size_t encode_utf8(char32_t code, char* out);
void append_utf8(char32_t code, std::string& out);

// Decodes the _xHHHH_ escapes with which spreadsheet programs store characters
// that XML cannot carry (_x000D_ for a carriage return, _x005F_ for "_" itself).
std::string decode_escapes(std::string text);
// Whether a text holds what may be such an escape.
bool has_escapes(std::string_view text);

// Text to store so that it reads back as itself: a "_" that begins what would read
// as an escape is itself stored escaped (_x005F_), and so is a NUL (_x0000_), where
// the text would otherwise end.
std::string protect_escapes(const std::string& text);

}  // namespace tamrivo::workbook::detail
