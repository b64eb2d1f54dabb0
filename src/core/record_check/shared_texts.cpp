#include "core/record_check/shared_texts.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <unordered_map>
#include <utility>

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

// The same for a text whose only mark is ".", the common case: memchr goes from one
// "." to the next.
std::size_t period_sentence_end(std::string_view text, std::size_t from) {
  for (std::size_t at = from; at < text.size(); ++at) {
    const void* period = std::memchr(text.data() + at, '.', text.size() - at);
    if (period == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const char*>(period) - text.data());
    if (at + 1 == text.size() || text[at + 1] == ' ') return at + 1;
  }
  return text.size();
}

bool has_other_marks(std::string_view text) {
  return std::memchr(text.data(), '!', text.size()) != nullptr ||
         std::memchr(text.data(), '?', text.size()) != nullptr || text.find("。") != std::string_view::npos;
}

// The sentences of a squeezed text, each without blanks around it.
template <typename Visit>
void for_each_sentence(std::string_view text, Visit visit) {
  const auto end_of = has_other_marks(text) ? sentence_end : period_sentence_end;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = end_of(text, start);
    const std::string_view sentence = text.substr(start, end - start);
    if (has_characters(sentence, shortest_shared_sentence)) visit(sentence);
    start = end + 1;
  }
}

// A hash of a text read 16 bytes at a time in two independent halves: a class's texts
// are hashed whole and by sentences, megabytes each time.
std::size_t text_hash(std::string_view text) {
  constexpr std::uint64_t odd = 0x9E3779B97F4A7C15;
  constexpr std::uint64_t other_odd = 0xC2B2AE3D27D4EB4F;
  std::uint64_t first = text.size() * odd;
  std::uint64_t second = ~first;
  std::size_t at = 0;
  const auto word_at = [&](std::size_t place) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + place, sizeof word);
    return word;
  };
  for (; at + 16 <= text.size(); at += 16) {
    first = (first ^ word_at(at)) * odd;
    second = (second ^ word_at(at + 8)) * other_odd;
    first ^= first >> 31;
    second ^= second >> 29;
  }
  for (; at < text.size(); at += 8) {
    std::uint64_t rest = 0;
    std::memcpy(&rest, text.data() + at, std::min<std::size_t>(8, text.size() - at));
    first = ((first ^ rest) * odd) ^ (first >> 31);
  }
  std::uint64_t hash = (first ^ std::rotl(second, 23)) * other_odd;
  hash ^= hash >> 32;
  return static_cast<std::size_t>(hash);
}

struct TextHash {
  std::size_t operator()(std::string_view text) const { return text_hash(text); }
};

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

std::uint64_t short_hash(std::size_t hash) {
  return (static_cast<std::uint64_t>(hash) ^ (hash >> 32)) & 0xFFFFFFFF;
}

std::vector<SentenceEntry> all_sentences(const std::vector<std::string_view>& texts) {
  std::vector<SentenceEntry> entries;
  entries.reserve(texts.size() * 16);
  for (std::size_t holder = 0; holder < texts.size(); ++holder) {
    for_each_sentence(texts[holder], [&](std::string_view sentence) {
      entries.push_back({text_hash(sentence), sentence, holder});
    });
  }
  return entries;
}

// Sorts (hash, holder) keys by hash and keeps each hash's keys in their order:
// two stable passes over 16 bits each.
void sort_by_hash(std::vector<std::uint64_t>& keys) {
  constexpr std::size_t digits = 1 << 16;
  std::vector<std::uint64_t> sorted(keys.size());
  std::vector<std::size_t> place(digits);
  for (const int shift : {32, 48}) {
    std::fill(place.begin(), place.end(), 0);
    for (const auto key : keys) ++place[(key >> shift) & (digits - 1)];
    std::size_t total = 0;
    for (auto& count : place) total += std::exchange(count, total);
    for (const auto key : keys) sorted[place[(key >> shift) & (digits - 1)]++] = key;
    keys.swap(sorted);
  }
}

// The sentences that may count, found by 32 bits of their hashes alone: a class holds
// many thousand sentences and few of them in many texts, so only those are compared as
// text. Sentences that share the bits only count more holders, never fewer.
std::vector<SentenceEntry> frequent_sentences(const std::vector<SentenceEntry>& entries,
                                              std::size_t class_size) {
  std::vector<std::uint64_t> keys;
  keys.reserve(entries.size());
  for (const auto& entry : entries) keys.push_back(short_hash(entry.hash) << 32 | entry.holder);
  sort_by_hash(keys);  // the holders of one hash stay in order
  std::vector<std::uint64_t> frequent;
  for (std::size_t begin = 0; begin < keys.size();) {
    std::size_t holders = 0;
    std::size_t end = begin;
    for (; end < keys.size() && keys[end] >> 32 == keys[begin] >> 32; ++end) {
      holders += end == begin || keys[end] != keys[end - 1];
    }
    if (holders >= least_sharing_students && holders * 100 > class_size * sharing_percent) {
      frequent.push_back(keys[begin] >> 32);
    }
    begin = end;
  }
  std::vector<SentenceEntry> kept;
  for (const auto& entry : entries) {
    if (std::binary_search(frequent.begin(), frequent.end(), short_hash(entry.hash))) kept.push_back(entry);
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

// Whether squeezed() would give the text back as it is: the common case, told by one
// pass without branches over its bytes.
bool is_squeezed(std::string_view text) {
  if (text.empty()) return true;
  char32_t first = 0;
  if (is_blank(text.substr(0, decode_at(text, 0, first))) ||
      is_blank(text.substr(previous_start(text, text.size()))))
    return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  unsigned char loose = 0;
  for (std::size_t at = 0; at + 1 < text.size(); ++at) {
    const unsigned char control_blank = static_cast<unsigned char>(bytes[at] - '\t') <= '\r' - '\t';
    loose |= control_blank | static_cast<unsigned char>((bytes[at] == ' ') & (bytes[at + 1] == ' '));
  }
  return loose == 0;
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
  owned_.reserve(texts.size());  // never moves: squeezed_ points into it
  std::unordered_map<std::string_view, std::size_t, TextHash> numbers;
  numbers.reserve(texts.size());
  for (const auto text : texts) {
    if (is_squeezed(text)) {
      squeezed_.push_back(text);
    } else {
      squeezed_.push_back(owned_.emplace_back(squeezed(text)));
    }
  }
  for (const auto text : squeezed_) {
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
    std::string text(squeezed_[members.front()]);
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
