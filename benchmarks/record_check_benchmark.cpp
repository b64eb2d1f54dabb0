// Record-check figures: the check of 10,000 행동특성 texts of 500 Hangul syllables each
// (about 1,900 bytes) with the shipped rules, and with 1,000 extra word rules beside
// them; the time to compile each rule set into its matcher, and how many findings the
// texts gave. Best and median of several runs on one thread. Not a test.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/record_check/record_check.h"
#include "core/settings/resource_paths.h"

namespace {

using tamrivo::record_check::Checker;
using tamrivo::record_check::Field;
using tamrivo::record_check::RuleSet;
using tamrivo::record_check::StudentText;
using Clock = std::chrono::steady_clock;

// The count is odd, so once the times are sorted, times[7 / 2] = times[3] is a true median with
// three runs on each side.
constexpr int runs = 7;
constexpr std::size_t texts = 10'000;
constexpr std::size_t syllables_per_text = 500;
constexpr std::size_t extra_rules = 1'000;

std::string syllable(std::mt19937& random) {
  // Common syllables of record texts, so that the rules' first syllables come up often.
  static const std::vector<std::string> pool = {
      "가", "고", "교", "구", "기", "나", "내", "는", "다", "대", "도", "동", "들", "라", "력", "로", "를",
      "리", "마", "모", "무", "문", "물", "미", "바", "발", "배", "보", "부", "사", "상", "생", "서", "성",
      "소", "수", "스", "시", "실", "심", "아", "어", "에", "여", "연", "영", "와", "요", "우", "원", "을",
      "의", "이", "인", "일", "자", "작", "장", "적", "전", "정", "제", "조", "주", "중", "지", "진", "참",
      "친", "타", "태", "토", "학", "한", "함", "해", "행", "현", "협", "화", "활", "회", "후", "흥"};
  // uniform_int_distribution includes both of its bounds, hence the size() - 1; with size() it
  // could index one past the end.
  return pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(random)];
}

// Words of 2 to 4 syllables, a sentence every 8 words ending in "함.".
std::string record_text(std::mt19937& random) {
  std::string text;
  // Counts syllables, not bytes: separators and the closing full stop are left out, so each text
  // holds exactly syllables_per_text of them.
  std::size_t written = 0;
  for (std::size_t word = 1; written < syllables_per_text; ++word) {
    // random() % 3 gives 0 to 2, so a word has 2 to 4 syllables. The min cuts the last word to
    // what is left: with 498 written and a length of 4 drawn, 2 are used and the loop ends at 500.
    const std::size_t length = std::min<std::size_t>(2 + random() % 3, syllables_per_text - written);
    for (std::size_t i = 0; i < length; ++i) text += syllable(random);
    written += length;
    // The last word gets no separator, because the return statement adds its full stop.
    if (written < syllables_per_text) text += word % 8 == 0 ? ". " : " ";
  }
  return text + ".";
}

std::string shipped_rules_text() {
  // A file that cannot be opened gives an empty string here and no error; main notices when no
  // rules come out of it.
  std::ifstream in(tamrivo::settings::resource_path("rules/record_rules.txt"), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{}};
}

std::string extra_rules_text(std::mt19937& random) {
  std::string text;
  for (std::size_t rule = 1; rule <= extra_rules; ++rule) {
    const std::string word = syllable(random) + syllable(random) + syllable(random);
    // One rule per line in five tab-separated fields. The running number keeps the rule names
    // distinct, while the words are drawn at random from the same syllables as the texts, so some
    // of them can occur there.
    text += "추가" + std::to_string(rule) + "\t금지\t단어:" + word + "\t아니오\t추가한 규칙입니다\n";
  }
  return text;
}

struct Figures {
  double compile_ms;
  double best_ms;
  double median_ms;
  std::size_t findings;
  double rules_only_ms;  // the rule matcher alone over the same texts, best run
};

double milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

Figures measure(const RuleSet& rules, const std::vector<StudentText>& class_texts) {
  const auto compile_start = Clock::now();
  // Building the Checker is the compile step. It is timed once, unlike the checks, which run
  // several times.
  const Checker checker(rules);
  const double compile_ms = milliseconds(Clock::now() - compile_start);
  std::vector<double> times;
  std::size_t findings = 0;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    // Overwritten on each run, not summed: the input is the same, so the last run's count stands
    // for all of them.
    findings = checker.check(Field::behaviour, class_texts).size();
    times.push_back(milliseconds(Clock::now() - start));
  }
  std::sort(times.begin(), times.end());
  // Built outside the timed loop, so rules_only_ms covers the searching and not the compiling.
  const tamrivo::record_check::RuleMatcher matcher(rules.rules);
  // A start value far above a real run, so that the first min replaces it.
  double rules_only_ms = 1e9;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    for (const auto& text : class_texts) static_cast<void>(matcher.find(text.text));
    rules_only_ms = std::min(rules_only_ms, milliseconds(Clock::now() - start));
  }
  return {compile_ms, times.front(), times[times.size() / 2], findings, rules_only_ms};
}

void report(const char* name, std::size_t rules, const Figures& figures) {
  std::printf(
      "%-28s %5zu rules  compile %6.2f ms  check best %7.2f ms  median %7.2f ms  (rules alone %7.2f ms)  "
      "findings %zu\n",
      name, rules, figures.compile_ms, figures.best_ms, figures.median_ms, figures.rules_only_ms,
      figures.findings);
}

}  // namespace

int main() {
  // The fixed seed repeats the same texts and extra rules from run to run with the same standard
  // library. The rules are drawn after the texts from this one generator, so changing the number
  // or length of texts changes the rules as well.
  std::mt19937 random(20250105);
  std::vector<StudentText> class_texts;
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < texts; ++i) {
    class_texts.push_back({std::to_string(i + 1), "", record_text(random)});
    bytes += class_texts.back().text.size();
  }
  std::printf("record check: %zu texts of %zu Hangul syllables, %.1f MB in all\n", texts, syllables_per_text,
              static_cast<double>(bytes) / 1e6);

  const RuleSet shipped = tamrivo::record_check::parse_rules(shipped_rules_text(), "기본 점검 규칙");
  // Without this stop, a missing or partly unreadable rule file would give good times for a check
  // that does little.
  if (!shipped.problems.empty() || shipped.rules.empty()) {
    std::fprintf(stderr, "the shipped rules were not read (bin/data/rules)\n");
    return 1;
  }
  RuleSet with_extra = shipped;
  const RuleSet extra =
      tamrivo::record_check::parse_rules(extra_rules_text(random), "추가 규칙", shipped.rules);
  // Appended to a copy, so shipped stays as it was for the first measurement.
  with_extra.rules.insert(with_extra.rules.end(), extra.rules.begin(), extra.rules.end());

  const Figures plain = measure(shipped, class_texts);
  const Figures more = measure(with_extra, class_texts);
  report("shipped rules", shipped.rules.size(), plain);
  report("shipped + 1,000 word rules", with_extra.rules.size(), more);
  // The ratio compares best runs, which are less disturbed by other load than medians. The goal is
  // printed for the reader; the exit code stays 0 whether or not it is met.
  std::printf("goal: under 100 ms each, the second within 1.5x of the first: %.2f ms, %.2f ms, %.2fx\n",
              plain.best_ms, more.best_ms, more.best_ms / plain.best_ms);
  return 0;
}
