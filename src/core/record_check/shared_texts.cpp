#include "core/record_check/shared_texts.h"

#include <algorithm>
#include <unordered_map>

#include "core/text_util.h"

namespace tamrivo::record_check {
namespace {

constexpr std::size_t shortest_shared_sentence = 12;  // characters, blanks not counted
constexpr std::size_t least_sharing_students = 3;
constexpr std::size_t sharing_percent = 30;

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::size_t characters_without_blanks(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80 && c != ' ';
  }));
}

bool ends_sentence(std::string_view text, std::size_t at) {
  const bool at_end = at + 1 == text.size() || text[at + 1] == ' ';
  if (text[at] == '.' || text[at] == '!' || text[at] == '?') return at_end;
  // "。" is three bytes; `at` is its last one.
  return at >= 2 && text.substr(at - 2, 3) == "。" && (at + 1 == text.size() || text[at + 1] == ' ');
}

// The sentences of a squeezed text, each without blanks around it.
template <typename Visit>
void for_each_sentence(std::string_view text, Visit visit) {
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (!ends_sentence(text, at)) continue;
    const std::string_view sentence = text.substr(start, at + 1 - start);
    if (characters_without_blanks(sentence) >= shortest_shared_sentence) visit(sentence);
    start = at + 2;
  }
  if (start < text.size() && characters_without_blanks(text.substr(start)) >= shortest_shared_sentence) {
    visit(text.substr(start));
  }
}

struct SentenceCount {
  std::size_t holders = 0;
  std::size_t last_holder = 0;
  std::size_t whole_text = 0;  // the group of the first holder's whole text
  bool several_whole_texts = false;
};

// Each distinct squeezed text gets one number; blank texts none.
std::vector<std::size_t> whole_text_numbers(const std::vector<std::string>& texts) {
  std::unordered_map<std::string_view, std::size_t> numbers;
  std::vector<std::size_t> of_text;
  for (const auto& text : texts) of_text.push_back(numbers.emplace(text, numbers.size()).first->second);
  return of_text;
}

}  // namespace

std::string squeezed(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  bool in_blank = false;
  for (const char c : text) {
    if (is_ascii_space(c)) {
      in_blank = true;
      continue;
    }
    if (in_blank && !result.empty()) result += ' ';
    in_blank = false;
    result += c;
  }
  return strip(result);
}

std::vector<SharedGroup> identical_texts(const std::vector<std::string_view>& texts) {
  std::vector<SharedGroup> groups;
  std::unordered_map<std::string, std::size_t> group_of;
  for (std::size_t index = 0; index < texts.size(); ++index) {
    std::string text = squeezed(texts[index]);
    if (text.empty()) continue;
    const auto [place, added] = group_of.emplace(text, groups.size());
    if (added) groups.push_back({{}, std::move(text)});
    groups[place->second].members.push_back(index);
  }
  std::erase_if(groups, [](const SharedGroup& group) { return group.members.size() < 2; });
  return groups;
}

std::vector<SharedGroup> common_sentences(const std::vector<std::string_view>& texts) {
  std::vector<std::string> squeezed_texts;
  squeezed_texts.reserve(texts.size());
  std::size_t class_size = 0;
  for (const auto text : texts) {
    squeezed_texts.push_back(squeezed(text));
    class_size += !squeezed_texts.back().empty();
  }
  const auto whole_texts = whole_text_numbers(squeezed_texts);

  std::unordered_map<std::string_view, SentenceCount> counts;
  for (std::size_t index = 0; index < squeezed_texts.size(); ++index) {
    for_each_sentence(squeezed_texts[index], [&](std::string_view sentence) {
      auto [place, added] = counts.try_emplace(sentence);
      SentenceCount& count = place->second;
      if (added) {
        count = {1, index, whole_texts[index], false};
      } else if (count.last_holder != index) {
        ++count.holders;
        count.last_holder = index;
        count.several_whole_texts = count.several_whole_texts || count.whole_text != whole_texts[index];
      }
    });
  }

  std::unordered_map<std::string_view, std::size_t> shared;
  for (const auto& [sentence, count] : counts) {
    if (count.holders >= least_sharing_students && count.holders * 100 > class_size * sharing_percent &&
        count.several_whole_texts) {
      shared.emplace(sentence, 0);
    }
  }
  std::vector<SharedGroup> groups;
  if (shared.empty()) return groups;
  for (std::size_t index = 0; index < squeezed_texts.size(); ++index) {
    for_each_sentence(squeezed_texts[index], [&](std::string_view sentence) {
      const auto place = shared.find(sentence);
      if (place == shared.end()) return;
      if (place->second == 0) {
        groups.push_back({{}, std::string(sentence)});
        place->second = groups.size();
      }
      auto& members = groups[place->second - 1].members;
      if (members.empty() || members.back() != index) members.push_back(index);
    });
  }
  return groups;
}

}  // namespace tamrivo::record_check
