#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include "core/record_check/rule_file.h"
#include "core/record_check/rule_matcher.h"
#include "core/record_check/word_automaton.h"

namespace tamrivo::record_check {
namespace {

using Places = std::vector<std::tuple<std::size_t, std::size_t, std::size_t>>;  // word, begin, end

Places places_of(const WordAutomaton& automaton, std::string_view text) {
  std::vector<WordAutomaton::Hit> hits;
  automaton.find(text, hits);
  Places places;
  for (const auto& hit : hits) places.emplace_back(hit.word, hit.begin, hit.end);
  std::sort(places.begin(), places.end());
  return places;
}

// Every place of every word, overlapping and nested ones too.
TEST(WordAutomaton, FindsEveryPlaceOfEveryWord) {
  const std::string long_word = "전국연합학력평가시험";  // deeper than the table keeps
  const std::vector<std::tuple<std::vector<std::string>, std::string, Places>> cases = {
      {{"he", "she", "his", "hers"}, "ushers", {{0, 2, 4}, {1, 1, 4}, {3, 2, 6}}},
      {{"학생", "학생회", "생회"}, "학생회장", {{0, 0, 6}, {1, 0, 9}, {2, 3, 9}}},
      {{"토익"}, "토익토익", {{0, 0, 6}, {0, 6, 12}}},
      {{"aa"}, "aaa", {{0, 0, 2}, {0, 1, 3}}},
      {{"toeic", "Kaist"}, "TOEIC, kAiSt", {{0, 0, 5}, {1, 7, 12}}},
      {{"가나다"}, "가나다", {{0, 0, 9}}},              // the whole text
      {{"가나다"}, "가나", {}},                         // longer than the text
      {{"●", "※"}, "●참고※", {{0, 0, 3}, {1, 9, 12}}},  // at both ends
      {{"가", "가"}, "가", {{0, 0, 3}, {1, 0, 3}}},     // the same word twice
      {{"", "나"}, "나", {{1, 0, 3}}},                  // an empty word never
      {{long_word}, long_word + " 전국연합학력평가를", {{0, 0, long_word.size()}}},
      {{long_word}, "전국연합학력평가시", {}},    // its kept beginning at the text's end
      {{long_word}, "전국연합학력평가대회", {}},  // the same beginning, another ending
  };
  for (const auto& [words, text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(places_of(WordAutomaton(words), text), expected);
  }
}

// A long text is read in lanes side by side: a word across any lane's edge, or at the
// text's very end, is still found once.
TEST(WordAutomaton, FindsWordsAcrossTheLanesOfALongText) {
  const WordAutomaton automaton({"토익시험"});
  const std::string filler(997, '.');
  for (std::size_t at = 0; at <= filler.size(); ++at) {
    std::string text = filler;
    text.insert(at, "토익시험");
    ASSERT_EQ(places_of(automaton, text), (Places{{0, at, at + 12}})) << at;
  }
}

TEST(WordAutomaton, FoldsOnlyWhereBytesTellTheCase) {
  for (const std::string_view word : {"토익", "TOEIC 900", "●★※•", "ㆍ·", "漢字", "「」", "１２３"}) {
    EXPECT_TRUE(folds_by_bytes(word)) << word;
  }
  for (const std::string_view word : {"café", "Ωmega", "Ⅳ", "Ⓐ", "µ", "\xEA\xB0"}) {
    EXPECT_FALSE(folds_by_bytes(word)) << word;
  }
}

Rule word_rule(const std::string& line) {
  const RuleSet set = parse_rules(line, "규칙");
  EXPECT_EQ(set.problems, std::vector<RuleProblem>{});
  return set.rules.at(0);
}

std::vector<std::pair<std::string, std::vector<std::string>>> found(const RuleMatcher& matcher,
                                                                    std::string_view text) {
  std::vector<std::pair<std::string, std::vector<std::string>>> result;
  for (const auto& hit : matcher.find(text)) result.emplace_back(matcher.rules()[hit.rule].id, hit.words);
  return result;
}

// Word lists find what their pattern "a|b" finds: the leftmost place, there the first
// word listed, then on after it; whole words only where they stand alone; a "확인"
// word inside a "금지" word is left to the stronger finding.
TEST(RuleMatcher, WordListsMatchAsTheirPattern) {
  using Found = std::vector<std::pair<std::string, std::vector<std::string>>>;
  const std::vector<std::tuple<std::vector<std::string>, std::string, Found>> cases = {
      {{"짧은\t금지\t단어:학생, 학생회\t아니오\t이유"}, "학생회장", {{"짧은", {"학생"}}}},
      {{"긴\t금지\t단어:학생회, 학생\t아니오\t이유"}, "학생회장, 학생", {{"긴", {"학생회", "학생"}}}},
      {{"겹침\t금지\t단어:가나, 나다\t아니오\t이유"}, "가나다 나다", {{"겹침", {"가나", "나다"}}}},
      {{"강\t금지\t단어:학생회장\t아니오\t이유", "약\t확인\t단어:학생, 회장단\t아니오\t이유"},
       "학생회장과 학생",
       {{"강", {"학생회장"}}, {"약", {"학생"}}}},
      {{"대학\t금지\t단어:KAIST\t예\t이유"},
       "KAIST에서, KAISTER, xKAIST, kaist",
       {{"대학", {"KAIST", "kaist"}}}},
      // The first word listed decides at a place: where it does not stand alone, the
      // search goes on after that place's first character.
      {{"앞\t금지\t단어:AB, ABC\t예\t이유"}, "ABC AB", {{"앞", {"AB"}}}},
      {{"학원\t금지\t단어:학원\t예\t이유"}, "대학원 학원에서", {{"학원", {"학원"}}}},
      {{"학원\t금지\t단어:학원\t예\t이유"}, "대학원", {}},
      {{"끝\t확인\t단어:※\t아니오\t이유"}, "※ 참고 ※", {{"끝", {"※"}}}},
      {{"끝\t확인\t단어:참고\t아니오\t이유"}, "참고", {{"끝", {"참고"}}}},
  };
  for (const auto& [lines, text, expected] : cases) {
    SCOPED_TRACE(text);
    std::vector<Rule> rules;
    for (const auto& line : lines) rules.push_back(word_rule(line));
    EXPECT_EQ(found(RuleMatcher(rules), text), expected);
  }
}

// The same rules with their words and as bare patterns (RE2) find the same, on random
// texts of few characters so that words overlap, nest and touch often.
TEST(RuleMatcher, WordListsFindWhatTheirPatternsFind) {
  const std::vector<std::string> letters = {"가", "나", "다", "a", "B", " ", ".", "\n"};
  std::mt19937 random(28);
  const auto piece = [&](std::size_t most) {
    std::string text;
    for (std::size_t n = 1 + random() % most; n > 0; --n) text += letters[random() % letters.size()];
    return text;
  };
  for (int round = 0; round < 40; ++round) {
    std::vector<Rule> as_words;
    for (int rule = 0; rule < 6; ++rule) {
      std::string words;
      for (std::size_t n = 1 + random() % 3; n > 0; --n) words += (words.empty() ? "" : ",") + piece(3);
      const std::string kind = random() % 2 == 0 ? "금지" : "확인";
      const std::string whole = random() % 2 == 0 ? "예" : "아니오";
      RuleSet set = parse_rules(
          "r" + std::to_string(rule) + "\t" + kind + "\t단어:" + words + "\t" + whole + "\t이유", "규칙");
      if (!set.rules.empty()) as_words.push_back(set.rules[0]);
    }
    std::vector<Rule> as_patterns = as_words;
    for (auto& rule : as_patterns) rule.words.clear();
    const RuleMatcher by_words(as_words);
    const RuleMatcher by_patterns(as_patterns);
    for (int text = 0; text < 25; ++text) {
      const std::string sample = piece(text < 20 ? 12 : 400);
      ASSERT_EQ(found(by_words, sample), found(by_patterns, sample)) << sample;
    }
  }
}

}  // namespace
}  // namespace tamrivo::record_check
