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
#include "core/record_check/word_automaton.h"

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

// All rules compiled once, and a text read in one pass whatever the number of rules.
// Word lists go to one byte automaton; so do the literal pieces some pattern cannot
// match without (RE2's prefilter), and only the patterns whose pieces are there run on
// the text. The few patterns without such pieces share one RE2 set. A "확인" word that
// lies inside a "금지" word of the same text is left out: the stronger finding names
// it already.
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
  // One word of a word-list rule found in the text.
  struct WordPlace {
    std::size_t rule;
    std::size_t begin;
    std::size_t order;  // the word's place in its list
    std::size_t end;
    bool operator<(const WordPlace& other) const;
  };
  using RuleSpans = std::vector<std::pair<std::size_t, std::vector<Span>>>;

  void add_words(std::size_t rule, std::vector<std::string>& literals);
  void compile_patterns(std::vector<std::string>& literals);
  std::vector<std::size_t> pattern_candidates(std::string_view text, std::vector<int> atoms) const;
  std::vector<Span> pattern_spans(std::size_t rule, std::string_view text) const;
  void add_word_spans(std::string_view text, std::vector<WordPlace> places, RuleSpans& matched) const;

  std::vector<Rule> rules_;
  // The automaton's words: a word-list rule's word (rule, order) or a piece (atom).
  WordAutomaton automaton_;
  struct Literal {
    bool is_piece;
    std::size_t rule_or_piece;
    std::size_t order;
  };
  std::vector<Literal> literals_;
  std::unique_ptr<re2::FilteredRE2> filter_;  // each pattern rule's RE2, and its pieces
  std::vector<int> filter_id_of_rule_;        // -1 for a word-list rule or a refused pattern
  std::vector<std::size_t> rule_of_filter_id_;
  std::vector<int> unfoldable_pieces_;  // the automaton cannot match these: counted present
  // The patterns without pieces (unfiltered_rules_), in one set.
  std::unique_ptr<RE2::Set> unfiltered_;
  std::vector<std::size_t> unfiltered_rules_;
};

}  // namespace tamrivo::record_check
