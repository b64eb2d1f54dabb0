#include "core/record_check/neis_length.h"

#include <gtest/gtest.h>

#include "core/record_check/record_check.h"

namespace tamrivo::record_check {
namespace {

TEST(NeisLength, CountsAsNeisDoes) {
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"", 0},         {"성실함", 9},                            // Hangul: 3 each
      {"abc 12", 6},                                             // ASCII letters, digits, blanks: 1 each
      {"  ", 2},       {"가\n나", 8},                            // a line break is 2
      {"가\r\n나", 8},                                           // CR LF is one line break
      {"가\r나", 8},                                             // so is a lone CR
      {"\n\n", 4},     {"\r\r\n", 4},                            // a lone CR, then CR LF
      {"😀", 4},        {"ㆍ", 3},     {"·", 2}, {"‘인사’", 12},  // curly quotes 3 each
  };
  for (const auto& [text, bytes] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(neis_length(text), bytes);
  }
}

TEST(NeisLength, LimitsAndTheirText) {
  EXPECT_EQ(neis_limit(Field::behaviour), 1'500u);
  EXPECT_EQ(neis_limit(Field::semester), 1'500u);
  EXPECT_EQ(bytes_text(1'840), "1,840바이트");
  EXPECT_EQ(bytes_text(999), "999바이트");
  EXPECT_EQ(bytes_text(1'234'567), "1,234,567바이트");
}

}  // namespace
}  // namespace tamrivo::record_check
