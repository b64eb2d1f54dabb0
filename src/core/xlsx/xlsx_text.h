#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tamrivo::xlsx::detail {

// Writes the UTF-8 form of `code` (U+FFFD for what is no character) into `out`,
// which has room for 4 bytes; returns its length.
std::size_t encode_utf8(char32_t code, char* out);
void append_utf8(char32_t code, std::string& out);

// Decodes the _xHHHH_ escapes with which spreadsheet programs store characters
// that XML cannot carry (_x000D_ for a carriage return, _x005F_ for "_" itself).
std::string decode_escapes(std::string text);
// Whether a text holds what may be such an escape.
bool has_escapes(std::string_view text);

// Text to hand to the writing library so that the file holds it as itself. A "_"
// that would begin what reads as an escape in the file, where the library stores
// control characters as escapes, is itself escaped (_x005F_); so are the characters
// that XML cannot carry and the library passes on as they are: a NUL (_x0000_), where
// its text would end, U+FFFE and U+FFFF.
std::string protect_escapes(const std::string& text);

}  // namespace tamrivo::xlsx::detail
