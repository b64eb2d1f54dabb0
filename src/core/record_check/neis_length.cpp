#include "core/record_check/neis_length.h"

#include <array>
#include <cstring>
#include <utility>

#include "core/record_check/record_check.h"

namespace tamrivo::record_check {
namespace {

// 500자 a field: 행동특성및종합의견 a year, 학기말종합의견 a subject. A grid's own
// maxlength overrides these.
constexpr std::array<std::pair<Field, std::size_t>, 2> limits = {{
    {Field::behaviour, 1'500},
    {Field::semester, 1'500},
}};

}  // namespace

std::size_t neis_length(std::string_view text) {
  // Most texts are one paragraph: every byte counts one.
  if (std::memchr(text.data(), '\n', text.size()) == nullptr &&
      std::memchr(text.data(), '\r', text.size()) == nullptr)
    return text.size();
  std::size_t length = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      length += 2;
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      ++length;
    }
  }
  return length;
}

std::size_t neis_limit(Field field) {
  for (const auto& [limited, bytes] : limits) {
    if (limited == field) return bytes;
  }
  return limits[0].second;
}

std::string bytes_text(std::size_t bytes) {
  std::string digits = std::to_string(bytes);
  for (auto at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits + "바이트";
}

}  // namespace tamrivo::record_check
