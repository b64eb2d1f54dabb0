#include "core/record_check/shared_texts.h"

#include <algorithm>
#include <array>
#include <span>
#include <unordered_map>

#include "core/text_util.h"

namespace tamrivo::record_check {
namespace {

constexpr std::size_t shortest_shared_sentence = 12;  // characters, blanks not counted
constexpr std::size_t least_sharing_students = 3;
constexpr std::size_t sharing_percent = 30;

// Every byte above the blank is no white space: the common case is one comparison.
bool is_ascii_space(char c) {
  return static_cast<unsigned char>(c) <= ' ' &&
         (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f');
}

// Whether the text holds at least `least` characters other than blanks; stops there,
// since nearly every sentence does.
bool has_characters(std::string_view text, std::size_t least) {
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size() && characters < least; ++at) {
    characters += (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && text[at] != ' ';
  }
  return characters >= least;
}

// ".", "!", "?" and the last byte of "。"; the text is read for these byte by byte.
constexpr auto sentence_end_bytes = [] {
  std::array<bool, 256> bytes{};
  for (const unsigned char c : {'.', '!', '?', '\x82'}) bytes[c] = true;
  return bytes;
}();

bool may_end_sentence(char c) { return sentence_end_bytes[static_cast<unsigned char>(c)]; }

bool is_sentence_mark(std::string_view text, std::size_t at) {
  return text[at] != '\x82' || (at >= 2 && text.substr(at - 2, 3) == "。");
}

// Where the sentence that starts at `from` ends (just after its mark, which stands
// before a blank or the end), or the text's end.
std::size_t sentence_end(std::string_view text, std::size_t from) {
  for (std::size_t at = from; at < text.size(); ++at) {
    if (!may_end_sentence(text[at])) continue;
    if ((at + 1 == text.size() || text[at + 1] == ' ') && is_sentence_mark(text, at)) return at + 1;
  }
  return text.size();
}

// The sentences of a squeezed text, each without blanks around it.
template <typename Visit>
void for_each_sentence(std::string_view text, Visit visit) {
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = sentence_end(text, start);
    const std::string_view sentence = text.substr(start, end - start);
    if (has_characters(sentence, shortest_shared_sentence)) visit(sentence);
    start = end + 1;
  }
}

// One sentence of one text, sorted so that equal sentences come together, each
// text's in text order.
struct SentenceEntry {
  std::size_t hash;
  std::string_view sentence;
  std::size_t holder;

  bool operator<(const SentenceEntry& other) const {
    if (hash != other.hash) return hash < other.hash;
    if (sentence != other.sentence) return sentence < other.sentence;
    return holder != other.holder ? holder < other.holder : sentence.data() < other.sentence.data();
  }
};

std::vector<SentenceEntry> all_sentences(const std::vector<std::string>& texts) {
  std::vector<SentenceEntry> entries;
  entries.reserve(texts.size() * 16);
  const std::hash<std::string_view> hash;
  for (std::size_t holder = 0; holder < texts.size(); ++holder) {
    for_each_sentence(texts[holder], [&](std::string_view sentence) {
      entries.push_back({hash(sentence), sentence, holder});
    });
  }
  return entries;
}

// The sentences that may count, found by their hashes alone: a class holds many
// thousand sentences and few of them in many texts, so only those are compared as text.
std::vector<SentenceEntry> frequent_sentences(const std::vector<SentenceEntry>& entries,
                                              std::size_t class_size) {
  std::vector<std::pair<std::size_t, std::size_t>> keys;
  keys.reserve(entries.size());
  for (const auto& entry : entries) keys.emplace_back(entry.hash, entry.holder);
  std::sort(keys.begin(), keys.end());
  std::vector<std::size_t> frequent;
  for (std::size_t begin = 0; begin < keys.size();) {
    std::size_t holders = 0;
    std::size_t end = begin;
    for (; end < keys.size() && keys[end].first == keys[begin].first; ++end) {
      holders += end == begin || keys[end].second != keys[end - 1].second;
    }
    if (holders >= least_sharing_students && holders * 100 > class_size * sharing_percent) {
      frequent.push_back(keys[begin].first);
    }
    begin = end;
  }
  std::vector<SentenceEntry> kept;
  for (const auto& entry : entries) {
    if (std::binary_search(frequent.begin(), frequent.end(), entry.hash)) kept.push_back(entry);
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

// Whether a run of one sentence counts: enough holders, each counted once, and not all
// of them with the same whole text.
bool counts(std::span<const SentenceEntry> run, const std::vector<std::size_t>& whole_texts,
            std::size_t class_size) {
  std::size_t holders = 0;
  bool several_whole_texts = false;
  for (std::size_t i = 0; i < run.size(); ++i) {
    if (i > 0 && run[i].holder == run[i - 1].holder) continue;
    ++holders;
    several_whole_texts =
        several_whole_texts || whole_texts[run[i].holder] != whole_texts[run.front().holder];
  }
  return holders >= least_sharing_students && holders * 100 > class_size * sharing_percent &&
         several_whole_texts;
}

std::vector<std::size_t> holders_of(std::span<const SentenceEntry> run) {
  std::vector<std::size_t> holders;
  for (const auto& entry : run) {
    if (holders.empty() || holders.back() != entry.holder) holders.push_back(entry.holder);
  }
  return holders;
}

}  // namespace

std::string squeezed(std::string_view text) {
  std::string result(text.size(), '\0');
  char* out = result.data();
  for (std::size_t at = 0; at < text.size();) {
    std::size_t word_end = at;
    while (word_end < text.size() && !is_ascii_space(text[word_end])) ++word_end;
    if (word_end > at) {
      if (out != result.data()) *out++ = ' ';
      out = std::copy(text.data() + at, text.data() + word_end, out);
    }
    at = word_end;
    while (at < text.size() && is_ascii_space(text[at])) ++at;
  }
  result.resize(static_cast<std::size_t>(out - result.data()));
  // Blanks beyond ASCII (U+3000, U+00A0) around the text.
  if (!result.empty() && (static_cast<unsigned char>(result.front()) >= 0x80 ||
                          static_cast<unsigned char>(result.back()) >= 0x80)) {
    return strip(result);
  }
  return result;
}

SharedTexts::SharedTexts(const std::vector<std::string_view>& texts) {
  squeezed_.reserve(texts.size());
  std::unordered_map<std::string_view, std::size_t> numbers;
  numbers.reserve(texts.size());
  for (const auto text : texts) squeezed_.push_back(squeezed(text));
  for (const auto& text : squeezed_) {
    whole_.push_back(numbers.emplace(text, numbers.size()).first->second);
    non_blank_ += !text.empty();
  }
  distinct_ = numbers.size();
}

std::vector<SharedGroup> SharedTexts::identical() const {
  std::vector<std::vector<std::size_t>> holders(distinct_);
  for (std::size_t index = 0; index < whole_.size(); ++index) holders[whole_[index]].push_back(index);
  std::vector<SharedGroup> groups;
  // Numbers go by first holder, so the groups come in that order.
  for (auto& members : holders) {
    if (members.size() < 2 || squeezed_[members.front()].empty()) continue;
    std::string text = squeezed_[members.front()];
    groups.push_back({std::move(members), std::move(text)});
  }
  return groups;
}

std::vector<SharedGroup> SharedTexts::common_sentences() const {
  const auto entries = frequent_sentences(all_sentences(squeezed_), non_blank_);

  // Each group with where its sentence first stands, for the order of first holders.
  std::vector<std::pair<SharedGroup, const char*>> found;
  for (std::size_t begin = 0; begin < entries.size();) {
    std::size_t end = begin + 1;
    while (end < entries.size() && entries[end].hash == entries[begin].hash &&
           entries[end].sentence == entries[begin].sentence) {
      ++end;
    }
    const std::span<const SentenceEntry> run(entries.data() + begin, end - begin);
    if (counts(run, whole_, non_blank_)) {
      found.push_back({{holders_of(run), std::string(run.front().sentence)}, run.front().sentence.data()});
    }
    begin = end;
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.first.members.front() != b.first.members.front()
               ? a.first.members.front() < b.first.members.front()
               : a.second < b.second;
  });
  std::vector<SharedGroup> groups;
  for (auto& [group, place] : found) groups.push_back(std::move(group));
  return groups;
}

}  // namespace tamrivo::record_check
