#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tamrivo::record_check {

enum class Field;

// A text's length as NEIS counts it: its UTF-8 bytes, each line break ("\n", "\r\n"
// or a lone "\r") 2 bytes. A Hangul syllable is 3, ㆍ 3, · 2, an emoji 4.
std::size_t neis_length(std::string_view text);

// The most NEIS keeps of a field's text, in its bytes.
std::size_t neis_limit(Field field);

// "1,840바이트".
std::string bytes_text(std::size_t bytes);

}  // namespace tamrivo::record_check
