/*
 * Checks that strip removes Unicode white space from both ends of UTF-8 text but keeps it inside,
 * and that is_blank accepts text made of such characters alone.
 */
#include "core/text_util.h"

#include <gtest/gtest.h>

namespace tamrivo {
namespace {

TEST(StripTest, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string input;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {" a b ", "a b"},
      {"\t\n\r\v\f문장\n", "문장"},
      {"\u00A0\u3000\u2003가\u00A0나\u202F", "가\u00A0나"},
      {"\u0085x\u2028", "x"},
      {"\u200Bx", "\u200Bx"},  // zero-width space is not white space
      {"한", "한"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip(c.input), c.expected) << c.input;
  EXPECT_TRUE(is_blank("\u3000 \t"));
  EXPECT_FALSE(is_blank(" . "));
}

}  // namespace
}  // namespace tamrivo
