#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tamrivo::record_check {

enum class RuleKind {
  forbidden,  // "금지": the school-record rules forbid it
  doubtful,   // "확인": often a mistake, look again
};

// One content rule. `pattern` is an RE2 pattern: a word list is turned into one. When
// it has a capturing group, the first group is what the teacher is shown; a match in
// which that group is empty is an exception and shows nothing.
struct Rule {
  std::string id;
  RuleKind kind = RuleKind::forbidden;
  std::string pattern;
  bool whole_word = false;
  std::string reason;
  std::vector<std::string> words;  // a word list's words in order; `pattern` is their alternation
};

// A line of a rules file that was skipped, and why, in the teacher's words.
struct RuleProblem {
  std::string file;      // as the teacher knows it: "점검규칙.txt"
  std::size_t line = 0;  // from 1; 0 for the whole file
  std::string problem;

  bool operator==(const RuleProblem&) const = default;
};

struct RuleSet {
  std::vector<Rule> rules;
  std::vector<RuleProblem> problems;
};

// Reads a rules file's text: UTF-8 (a byte order mark is allowed), one rule a line,
// five fields separated by tabs: id, "금지" or "확인", "단어:" followed by words
// separated by commas or "패턴:" followed by an RE2 pattern, "예" or "아니오" for whole
// words, the reason. Lines starting with "#" and blank lines are skipped. A bad line
// is named in `problems` and skipped; the others still count. Ids already in `taken`
// (or earlier in the file) are bad lines too.
RuleSet parse_rules(std::string_view text, const std::string& file, const std::vector<Rule>& taken = {});

// The rules shipped with the program (resource folder) followed by the teacher's own
// `점검규칙.txt` in the home folder when it is there. A file that cannot be read is one
// problem; the other file still counts.
RuleSet load_rules();

// Where the teacher's own rules are read from: 점검규칙.txt beside region.txt.
std::filesystem::path teacher_rules_file();

}  // namespace tamrivo::record_check
