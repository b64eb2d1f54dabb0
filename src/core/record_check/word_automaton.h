#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tamrivo::record_check {

// Whether every character of `word` matches only itself apart from ASCII case, so that
// a byte-level match with ASCII letters folded finds what RE2's case-free match finds.
// Hangul, CJK, digits and most symbols do; other cased letters (é, Ω) do not.
bool folds_by_bytes(std::string_view word);

// Literal words found in one pass over a text's bytes: an Aho–Corasick automaton
// flattened into a table of (state, byte class) → state, so that each byte costs one
// look-up whatever the number of words. ASCII letters match in either case, every
// other byte only itself. Words that share long beginnings are kept in the table only
// as deep as its memory bound allows; the rest of such a word is compared where its
// beginning is found.
class WordAutomaton {
 public:
  struct Hit {
    std::size_t word;  // index into the words given
    std::size_t begin;
    std::size_t end;
  };

  WordAutomaton() = default;
  // Empty words are never found.
  explicit WordAutomaton(std::vector<std::string> words);

  // Appends every place a word stands in `text`, overlapping ones too, in no set order.
  void find(std::string_view text, std::vector<Hit>& hits) const;

 private:
  void scan(std::string_view text, std::uint32_t state, std::size_t from, std::size_t to,
            std::vector<Hit>& hits) const;
  void report(std::string_view text, std::size_t state, std::size_t end, std::vector<Hit>& hits) const;

  std::vector<std::string> words_;  // folded
  std::vector<std::size_t> kept_;   // how much of each word the table holds
  std::size_t depth_ = 0;           // the most of any
  std::array<std::uint32_t, 256> class_of_byte_{};
  std::uint32_t classes_ = 1;
  // Row offsets (state × classes_); states that end a kept word come last, from
  // first_reporting_.
  std::vector<std::uint32_t> table_;
  std::uint32_t first_reporting_ = 0;
  // For each state: its own words (words_of_state_[begin, end)) and the next shorter
  // state that ends words (none_ for none).
  std::vector<std::uint32_t> own_begin_;
  std::vector<std::uint32_t> words_of_state_;
  std::vector<std::uint32_t> next_reporting_;
};

}  // namespace tamrivo::record_check
