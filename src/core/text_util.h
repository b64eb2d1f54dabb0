#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tamrivo {

// Removes leading and trailing Unicode white space (the characters Python's
// str.strip removes: ASCII blanks and controls \t\n\v\f\r\x1c-\x1f, U+0085, U+00A0,
// U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
std::string strip(std::string_view text);

// How many bytes of such white space the text begins with.
std::size_t leading_blank_length(std::string_view text);

// True when the text is empty or holds only such white space.
bool is_blank(std::string_view text);

bool contains(std::string_view text, std::string_view part);

// Decodes the UTF-8 character starting at `pos` into `code`; returns its length (1 for
// a stray byte).
std::size_t decode_at(std::string_view text, std::size_t pos, char32_t& code);

// Start of the character that ends just before `end` (at least 1).
std::size_t previous_start(std::string_view text, std::size_t end);

}  // namespace tamrivo
