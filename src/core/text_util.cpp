/*
 * Trims and searches UTF-8 text without converting it whole. strip() decodes one character at a
 * time from each end, using previous_start() to step backwards, and cuts only where a character
 * starts.
 */
#include "core/text_util.h"

#include <array>

namespace tamrivo {
namespace {

bool is_space_code(char32_t code) {
  if (code == ' ' || (code >= 0x09 && code <= 0x0D) || (code >= 0x1C && code <= 0x1F)) return true;
  if (code < 0x80) return false;
  constexpr std::array<char32_t, 8> singles = {0x85, 0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t single : singles) {
    if (code == single) return true;
  }
  return code >= 0x2000 && code <= 0x200A;
}

}  // namespace

std::size_t decode_at(std::string_view text, std::size_t pos, char32_t& code) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t length = lead < 0x80             ? 1
                       : (lead & 0xE0) == 0xC0 ? 2
                       : (lead & 0xF0) == 0xE0 ? 3
                       : (lead & 0xF8) == 0xF0 ? 4
                                               : 1;
  // A sequence cut off by the end of the text is read as a single byte, which keeps the loop below
  // inside the text. folds_by_bytes() relies on length 1 with a byte of 0x80 or more to recognise
  // text that isn't UTF-8.
  if (pos + length > text.size()) length = 1;
  // The mask keeps the lead byte's payload: for EA B0 80, 0x7F >> 3 is 0x0F, leaving 0x0A, and the
  // two later bytes make it 0xAC00 (가).
  code = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    code = (code << 6) | (static_cast<unsigned char>(text[pos + k]) & 0x3F);
  }
  return length;
}

std::size_t previous_start(std::string_view text, std::size_t end) {
  // `end` must be above 0, or this wraps around.
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return start;
}

std::size_t leading_blank_length(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t code = 0;
    const std::size_t length = decode_at(text, begin, code);
    if (!is_space_code(code)) break;
    begin += length;
  }
  return begin;
}

std::string strip(std::string_view text) {
  const std::size_t begin = leading_blank_length(text);
  std::size_t end = text.size();
  // In an all-blank text `begin` already equals the size, so the loop is skipped and the result is
  // empty.
  while (end > begin) {
    const std::size_t start = previous_start(text, end);
    char32_t code = 0;
    decode_at(text, start, code);
    if (!is_space_code(code)) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

bool is_blank(std::string_view text) { return strip(text).empty(); }

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace tamrivo
