#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/record_check/rule_file.h"
#include "core/record_check/rule_matcher.h"
#include "core/workbook/student_table.h"

namespace tamrivo::record_check {

enum class Field { behaviour, semester };  // 행동특성및종합의견 / 학기말종합의견

// One text that is about to reach NEIS, or that the program has just written.
struct StudentText {
  std::string number;
  std::string subject;  // "" for 행동특성
  std::string text;
};

struct Finding {
  std::vector<std::string> numbers;  // the students it concerns (several for shared texts)
  std::string subject;               // "" for 행동특성
  std::string item;                  // what kind, as shown in the 점검 sheet's "항목"
  std::string content;               // matched words, or the length ("1,840바이트")
  std::string line;                  // the whole line as the box shows it

  bool operator==(const Finding&) const = default;
};

inline constexpr const char* PRE_PASTE_TITLE = "입력 전 점검";
// Lines the pre-paste box shows before "외 N건".
inline constexpr std::size_t pre_paste_lines = 20;

// Checks with the shipped rules plus the teacher's own file; `page_limit` is a grid's maxlength.
std::vector<Finding> check_texts(Field field, const std::vector<StudentText>& texts,
                                 std::optional<std::size_t> page_limit = std::nullopt);

// "입력 전 점검" box text: the lines (at most 20, then "외 N건").
std::string pre_paste_text(const std::vector<Finding>& findings);

// The rules a check uses, compiled once: bad rule lines come first in every result,
// then per student (in the order given) the length and the rules' findings, then the
// texts shared between students. Texts of only blanks are not checked.
class Checker {
 public:
  explicit Checker(RuleSet rules);

  std::vector<Finding> check(Field field, const std::vector<StudentText>& texts,
                             std::optional<std::size_t> page_limit = std::nullopt) const;

 private:
  std::vector<Finding> rule_problems_;
  RuleMatcher matcher_;
};

// The texts of `table` in its row order: the column "내용" (or the one given) for
// 행동특성, each subject column for 학기말. Columns the table lacks give nothing.
std::vector<StudentText> texts_from_table(const workbook::StudentTable& table, Field field,
                                          const std::vector<std::string>& text_columns);

}  // namespace tamrivo::record_check
