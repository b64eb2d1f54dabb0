#include "core/record_check/word_automaton.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include "core/text_util.h"

namespace tamrivo::record_check {
namespace {

constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
// 32 MB of table at most; a few thousand words of any script take far less.
constexpr std::size_t largest_table = std::size_t{1} << 23;
constexpr std::size_t lanes = 4;  // as find() unrolls them
// Deeper than this a word's rest is compared where its beginning is found: a lane
// then starts this few bytes before its own part.
constexpr std::size_t deepest_kept = 16;
constexpr std::size_t shortest_lane = 64;

// Blocks whose characters have no other case: Hangul, CJK, kana, punctuation, arrows,
// shapes and other symbols, full-width signs and digits.
constexpr std::pair<char32_t, char32_t> caseless_blocks[] = {
    {0x00A0, 0x00B4}, {0x00B6, 0x00BF}, {0x00D7, 0x00D7}, {0x00F7, 0x00F7}, {0x1100, 0x11FF},
    {0x2000, 0x206F}, {0x2190, 0x23FF}, {0x2500, 0x27BF}, {0x2E80, 0x2FDF}, {0x3000, 0x30FF},
    {0x3130, 0x318F}, {0x3200, 0x32FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xA960, 0xA97F},
    {0xAC00, 0xD7A3}, {0xD7B0, 0xD7FF}, {0xFF01, 0xFF20}, {0xFF3B, 0xFF40}, {0xFF5B, 0xFFEE},
};

bool is_caseless(char32_t code) {
  if (code < 0x80) return true;
  return std::any_of(std::begin(caseless_blocks), std::end(caseless_blocks),
                     [code](const auto& block) { return code >= block.first && code <= block.second; });
}

unsigned char folded(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

std::string folded(std::string_view word) {
  std::string result(word);
  for (auto& c : result) c = static_cast<char>(folded(c));
  return result;
}

std::size_t common_beginning(const std::string& a, const std::string& b) {
  const std::size_t most = std::min(a.size(), b.size());
  std::size_t length = 0;
  while (length < most && a[length] == b[length]) ++length;
  return length;
}

// How deep the table may hold the words: the deepest level at which the states of all
// the words' beginnings still fit. Sorted, words that share a beginning of length d
// stand together, so a word adds one state per level past what it shares with the
// word before it.
std::size_t kept_depth(const std::vector<std::string>& words, std::size_t classes) {
  std::vector<std::size_t> order(words.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return words[a] < words[b]; });
  std::size_t deepest = 0;
  for (const auto& word : words) deepest = std::max(deepest, word.size());
  std::vector<std::size_t> new_states(deepest + 2, 0);  // a difference array over depth
  for (std::size_t i = 0; i < order.size(); ++i) {
    const auto& word = words[order[i]];
    const std::size_t shared = i == 0 ? 0 : common_beginning(words[order[i - 1]], word);
    if (shared >= word.size()) continue;
    ++new_states[shared + 1];
    --new_states[word.size() + 1];
  }
  std::size_t states = 1;
  std::size_t at_depth = 0;
  for (std::size_t depth = 1; depth <= deepest; ++depth) {
    at_depth += new_states[depth];
    if ((states + at_depth) * classes > largest_table || depth > deepest_kept)
      return std::max<std::size_t>(depth - 1, 1);
    states += at_depth;
  }
  return std::min(deepest, deepest_kept);
}

}  // namespace

bool folds_by_bytes(std::string_view word) {
  for (std::size_t at = 0; at < word.size();) {
    char32_t code = 0;
    const std::size_t length = decode_at(word, at, code);
    if (length == 1 && static_cast<unsigned char>(word[at]) >= 0x80) return false;  // not UTF-8
    if (!is_caseless(code)) return false;
    at += length;
  }
  return true;
}

WordAutomaton::WordAutomaton(std::vector<std::string> words) {
  for (auto& word : words) word = folded(word);
  words_ = std::move(words);
  for (const auto& word : words_) {
    for (const char c : word) {
      auto& byte_class = class_of_byte_[folded(c)];
      if (byte_class == 0) byte_class = classes_++;
    }
  }
  for (unsigned char c = 'A'; c <= 'Z'; ++c) class_of_byte_[c] = class_of_byte_[folded(static_cast<char>(c))];

  // The trie of the kept beginnings, rows of `classes_` targets (none = no child yet).
  const std::size_t depth = kept_depth(words_, classes_);
  std::vector<std::uint32_t> rows(classes_, none);
  std::vector<std::vector<std::uint32_t>> own(1);
  for (std::size_t index = 0; index < words_.size(); ++index) {
    const std::string& word = words_[index];
    kept_.push_back(std::min(word.size(), depth));
    depth_ = std::max(depth_, kept_.back());
    if (word.empty()) continue;
    std::uint32_t state = 0;
    for (std::size_t at = 0; at < kept_.back(); ++at) {
      const std::size_t slot = state * classes_ + class_of_byte_[static_cast<unsigned char>(word[at])];
      if (rows[slot] == none) {
        rows[slot] = static_cast<std::uint32_t>(own.size());
        own.emplace_back();
        rows.resize(rows.size() + classes_, none);
      }
      state = rows[slot];
    }
    own[state].push_back(static_cast<std::uint32_t>(index));
  }

  // Breadth first: a state's fallback (the longest proper suffix in the trie) is
  // shallower, so its row is complete when the state's missing targets copy it.
  const std::size_t states = own.size();
  std::vector<std::uint32_t> fallback(states, 0);
  std::vector<std::uint32_t> next_reporting(states, none);
  std::vector<std::uint32_t> order{0};
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::uint32_t state = order[i];
    for (std::uint32_t c = 0; c < classes_; ++c) {
      std::uint32_t& target = rows[state * classes_ + c];
      const std::uint32_t via_fallback = state == 0 ? 0 : rows[fallback[state] * classes_ + c];
      if (target == none) {
        target = via_fallback;
        continue;
      }
      fallback[target] = via_fallback;
      next_reporting[target] = !own[via_fallback].empty() ? via_fallback : next_reporting[via_fallback];
      order.push_back(target);
    }
  }

  // States that end a word go last, so that the scan tells them by one comparison.
  const auto reports = [&](std::uint32_t state) {
    return !own[state].empty() || next_reporting[state] != none;
  };
  std::stable_partition(order.begin(), order.end(), [&](std::uint32_t state) { return !reports(state); });
  std::vector<std::uint32_t> renamed(states);
  for (std::size_t i = 0; i < states; ++i) renamed[order[i]] = static_cast<std::uint32_t>(i);
  first_reporting_ = static_cast<std::uint32_t>(
      std::count_if(order.begin(), order.end(), [&](std::uint32_t state) { return !reports(state); }) *
      classes_);
  table_.resize(rows.size());
  own_begin_.reserve(states + 1);
  next_reporting_.reserve(states);
  for (std::size_t i = 0; i < states; ++i) {
    const std::uint32_t old = order[i];
    for (std::uint32_t c = 0; c < classes_; ++c)
      table_[i * classes_ + c] = renamed[rows[old * classes_ + c]] * classes_;
    own_begin_.push_back(static_cast<std::uint32_t>(words_of_state_.size()));
    words_of_state_.insert(words_of_state_.end(), own[old].begin(), own[old].end());
    next_reporting_.push_back(next_reporting[old] == none ? none : renamed[next_reporting[old]]);
  }
  own_begin_.push_back(static_cast<std::uint32_t>(words_of_state_.size()));
}

// A text is read as a few lanes side by side: each byte's look-up waits for the one
// before it in its own lane only, so the processor overlaps the lanes. A lane starts
// as deep as the table before its first byte, where the state it needs is set again.
void WordAutomaton::find(std::string_view text, std::vector<Hit>& hits) const {
  if (table_.empty()) return;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::uint32_t* table = table_.data();
  const std::uint32_t* class_of_byte = class_of_byte_.data();
  const std::size_t lane_length = text.size() / lanes;
  if (lane_length < shortest_lane || lane_length < depth_) {
    scan(text, 0, 0, text.size(), hits);
    return;
  }
  std::array<std::uint32_t, lanes> state{};
  std::array<std::size_t, lanes> start{};
  for (std::size_t lane = 0; lane < lanes; ++lane) {
    start[lane] = lane * lane_length;
    for (std::size_t at = start[lane] - std::min(start[lane], depth_); at < start[lane]; ++at)
      state[lane] = table[state[lane] + class_of_byte[bytes[at]]];
  }
  auto [first, second, third, fourth] = state;
  for (std::size_t step = 0; step < lane_length; ++step) {
    first = table[first + class_of_byte[bytes[start[0] + step]]];
    second = table[second + class_of_byte[bytes[start[1] + step]]];
    third = table[third + class_of_byte[bytes[start[2] + step]]];
    fourth = table[fourth + class_of_byte[bytes[start[3] + step]]];
    if (std::max({first, second, third, fourth}) < first_reporting_) [[likely]]
      continue;
    const std::array<std::uint32_t, lanes> now = {first, second, third, fourth};
    for (std::size_t lane = 0; lane < lanes; ++lane) {
      if (now[lane] >= first_reporting_) report(text, now[lane] / classes_, start[lane] + step + 1, hits);
    }
  }
  scan(text, fourth, start[lanes - 1] + lane_length, text.size(), hits);
}

void WordAutomaton::scan(std::string_view text, std::uint32_t state, std::size_t from, std::size_t to,
                         std::vector<Hit>& hits) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::uint32_t* table = table_.data();
  for (std::size_t at = from; at < to; ++at) {
    state = table[state + class_of_byte_[bytes[at]]];
    if (state >= first_reporting_) report(text, state / classes_, at + 1, hits);
  }
}

// The words that end at `end` with the state's kept beginning, the longest first; a
// word the table holds only in part is compared for the rest.
void WordAutomaton::report(std::string_view text, std::size_t state, std::size_t end,
                           std::vector<Hit>& hits) const {
  for (std::uint32_t at = static_cast<std::uint32_t>(state); at != none; at = next_reporting_[at]) {
    for (std::uint32_t i = own_begin_[at]; i < own_begin_[at + 1]; ++i) {
      const std::size_t word = words_of_state_[i];
      const std::string& whole = words_[word];
      const std::size_t begin = end - kept_[word];
      if (begin + whole.size() > text.size()) continue;
      bool same = true;
      for (std::size_t k = kept_[word]; k < whole.size() && same; ++k)
        same = folded(text[begin + k]) == static_cast<unsigned char>(whole[k]);
      if (same) hits.push_back({word, begin, begin + whole.size()});
    }
  }
}

}  // namespace tamrivo::record_check
