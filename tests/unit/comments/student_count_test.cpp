/*
 * Checks how the typed student count becomes a number from 0 to 200, or else an error box together
 * with a UserError. Accepted input must show no box.
 */
#include "core/comments/student_count.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "support/scripted_interaction.h"

namespace tamrivo {
namespace {

const std::string not_whole = "학생 수는 숫자(정수)로만 입력해주세요.\n예: 25";
const std::string over_bound = "학생 수는 최대 200명까지 입력할 수 있습니다.";

TEST(StudentCount, ReadsWholeNumbersWithBlanksAndSign) {
  // Anything below zero becomes 0, even a number too long for any integer type, so the sign has to
  // be considered before the size.
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"25", 25},
      {" 25 ", 25},
      {"\t25\n", 25},
      {"\u300025\u00A0", 25},
      {"+3", 3},
      {"007", 7},
      {"200", 200},
      {"0", 0},
      {"-0", 0},
      {" -2 ", 0},
      {"-99999999999999999999999", 0},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    test::ScriptedInteraction ui;
    EXPECT_EQ(comments::read_student_count(text), expected);
    EXPECT_TRUE(ui.boxes.empty());
  }
}

TEST(StudentCount, RejectsWhatIsNotAWholeNumberOrTooLarge) {
  // Only the ASCII digits count: Arabic-Indic and full-width digits are refused. A sign must stand
  // directly before the digits. A number too long for any integer type is reported as over the
  // bound, not as malformed.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"   ", not_whole},
      {"3.5", not_whole},
      {"3명", not_whole},
      {"١٢", not_whole},
      {"２５", not_whole},
      {"+", not_whole},
      {"- 3", not_whole},
      {"+-3", not_whole},
      {"1_000", not_whole},
      {"1e2", not_whole},
      {"2 5", not_whole},
      {"201", over_bound},
      {"99999999999999999999999", over_bound},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    test::ScriptedInteraction ui;
    EXPECT_THROW(comments::read_student_count(text), UserError);
    EXPECT_EQ(ui.boxes, (std::vector<test::RecordedBox>{{"error", "오류", message}}));
  }
}

}  // namespace
}  // namespace tamrivo
