#include "core/comments/student_count.h"

#include <string>

#include "core/interaction.h"
#include "core/text_util.h"

namespace tamrivo::comments {
namespace {

bool is_ascii_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

[[noreturn]] void reject_count() { raise_exception("학생 수는 숫자(정수)로만 입력해주세요.\n예: 25"); }

}  // namespace

std::size_t read_student_count(std::string_view text) {
  const std::string trimmed = strip(text);
  std::string_view digits = trimmed;
  const bool negative = !digits.empty() && digits.front() == '-';
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
  if (!is_ascii_digits(digits)) reject_count();
  // Decided after the digit check, so "-2" gives 0 while "-abc" is rejected.
  if (negative) return 0;

  std::size_t count = 0;
  for (char c : digits) {
    count = count * 10 + static_cast<std::size_t>(c - '0');
    // Checked after each digit, so a long input stops before the sum can overflow: "2000" passes
    // 2, 20 and 200 and fails at 2000.
    if (count > MAX_STUDENTS) {
      raise_exception("학생 수는 최대 " + std::to_string(MAX_STUDENTS) + "명까지 입력할 수 있습니다.");
    }
  }
  return count;
}

}  // namespace tamrivo::comments
