#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <re2/filtered_re2.h>
#include <re2/re2.h>
#include <re2/set.h>

#include "core/record_check/rule_file.h"

namespace tamrivo::record_check {

// How every rule's pattern is compiled: UTF-8, Latin letters in any case.
RE2::Options rule_options();

// Whether a match of a whole-word rule stands alone at [begin, end) of `text`: a
// Latin letter or digit must not continue it on either side, and a Hangul word must
// not run into it from before (particles after a Hangul word are allowed).
bool stands_alone(std::string_view text, std::size_t begin, std::size_t end);

// One rule that matched a text, with the words it matched there (each once, in order).
struct RuleHit {
  std::size_t rule = 0;  // index into rules()
  std::vector<std::string> words;
};

// All rules compiled once. A text is read once by one set whatever the number of rules:
// the literal pieces some rule cannot match without (RE2's prefilter), and the few rules
// that have no such piece. Only the rules it points to are run on the text to take out
// their words. A "확인" word that lies inside a "금지" word of the same
// text is left out: the stronger finding names it already.
class RuleMatcher {
 public:
  explicit RuleMatcher(std::vector<Rule> rules);
  RuleMatcher(RuleMatcher&&) noexcept;
  RuleMatcher& operator=(RuleMatcher&&) noexcept;
  ~RuleMatcher();

  const std::vector<Rule>& rules() const { return rules_; }
  // In the order of the rules.
  std::vector<RuleHit> find(std::string_view text) const;

 private:
  struct Span {
    std::size_t begin;
    std::size_t end;
    std::string_view shown;
  };
  std::vector<std::size_t> candidate_rules(std::string_view text) const;
  std::vector<Span> spans(std::size_t rule, std::string_view text) const;

  std::vector<Rule> rules_;
  std::unique_ptr<re2::FilteredRE2> filter_;  // each rule's RE2, and its pieces
  std::vector<int> filter_id_of_rule_;        // -1 for a pattern RE2 refused
  std::vector<std::size_t> rule_of_filter_id_;
  // The filter's atoms as literals, then the rules without atoms (unfiltered_rules_).
  std::unique_ptr<RE2::Set> pieces_;
  std::size_t atom_count_ = 0;
  std::vector<std::size_t> unfiltered_rules_;
};

}  // namespace tamrivo::record_check
