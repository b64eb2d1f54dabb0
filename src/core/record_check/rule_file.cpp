/*
 * Turns rule text into Rule records plus a list of problems, so one bad line or file never stops
 * the rest. load_rules sends each file through add_file_rules, which checks and decodes the bytes
 * and hands the text to parse_rules; that splits it into lines and has parse_line validate each
 * one. The RuleSet being filled is the shared state: rules already in it reserve their ids for the
 * file read next.
 */
#include "core/record_check/rule_file.h"

#include <re2/re2.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "core/record_check/rule_matcher.h"
#include "core/settings/local_settings.h"
#include "core/settings/resource_paths.h"
#include "core/text_util.h"
#include "platform/text.h"

namespace tamrivo::record_check {
namespace {

constexpr const char* shipped_rules_path = "rules/record_rules.txt";
constexpr const char* shipped_rules_name = "기본 점검 규칙";
constexpr const char* teacher_rules_name = "점검규칙.txt";
// Far more than any list of rules a teacher writes by hand.
constexpr std::uintmax_t largest_rules_file = 1u << 20;
constexpr char field_separator = '\t';

// Keeps empty parts and returns at least one: "a\t\tb" gives "a", "", "b", and empty text gives
// one empty part. The parts are views into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// "단어:토익, 토플" → "토익", "토플".
std::vector<std::string> word_list(std::string_view words) {
  std::vector<std::string> list;
  for (const auto word : split(words, ',')) {
    if (std::string trimmed = strip(word); !trimmed.empty()) list.push_back(std::move(trimmed));
  }
  return list;
}

// "토익|토플", each word as it is written.
std::string words_pattern(const std::vector<std::string>& words) {
  std::string pattern;
  // Quoting makes a word such as "C++" match literally instead of acting as pattern syntax. An
  // empty list leaves the pattern empty, which parse_line tests for.
  for (const auto& word : words) pattern += (pattern.empty() ? "" : "|") + RE2::QuoteMeta(word);
  return pattern;
}

// An empty `problem` means `rule` is complete; otherwise `rule` is left at its defaults and must
// not be used.
struct Parsed {
  Rule rule;
  std::string problem;
};

std::string pattern_problem(const std::string& pattern) {
  const RE2 compiled(pattern, rule_options());
  if (!compiled.ok()) return "찾는 패턴을 해석할 수 없습니다";
  // A pattern such as "a*" succeeds without consuming anything, so it would match in every text.
  if (RE2::PartialMatch("", compiled)) return "찾는 패턴이 빈 글에도 맞습니다";
  return {};
}

Parsed parse_line(std::string_view line) {
  const auto fields = split(line, field_separator);
  // The count is exact, so a tab typed inside the reason makes six fields and the line is refused.
  if (fields.size() != 5)
    return {{},
            "칸이 5개(번호, 종류, 찾는 말, 단어 단위, 이유)가 아니고 " + std::to_string(fields.size()) +
                "개입니다 (칸은 탭으로 나눕니다)"};
  Rule rule;
  rule.id = strip(fields[0]);
  if (rule.id.empty()) return {{}, "규칙 번호가 비어 있습니다"};
  const std::string kind = strip(fields[1]);
  if (kind != "금지" && kind != "확인") return {{}, "종류는 '금지' 또는 '확인'이어야 합니다"};
  rule.kind = kind == "금지" ? RuleKind::forbidden : RuleKind::doubtful;
  const std::string match = strip(fields[2]);
  if (match.starts_with("단어:")) {
    rule.words = word_list(std::string_view(match).substr(std::string_view("단어:").size()));
    rule.pattern = words_pattern(rule.words);
    if (rule.pattern.empty()) return {{}, "찾는 단어가 없습니다"};
  } else if (match.starts_with("패턴:")) {
    // Blanks right after the colon stay part of the pattern: "패턴: 가" looks for a blank followed by
    // "가". The strip below only tests for emptiness.
    rule.pattern = match.substr(std::string_view("패턴:").size());
    if (strip(rule.pattern).empty()) return {{}, "찾는 패턴이 비어 있습니다"};
  } else {
    return {{}, "찾는 말은 '단어:' 또는 '패턴:'으로 시작해야 합니다"};
  }
  if (auto problem = pattern_problem(rule.pattern); !problem.empty()) return {{}, problem};
  const std::string whole_word = strip(fields[3]);
  if (whole_word != "예" && whole_word != "아니오")
    return {{}, "단어 단위 칸은 '예' 또는 '아니오'여야 합니다"};
  rule.whole_word = whole_word == "예";
  rule.reason = strip(fields[4]);
  if (rule.reason.empty()) return {{}, "이유가 비어 있습니다"};
  return {rule, {}};
}

bool id_taken(const std::vector<Rule>& rules, const std::string& id) {
  return std::any_of(rules.begin(), rules.end(), [&id](const Rule& rule) { return rule.id == id; });
}

void add_file_rules(const std::filesystem::path& path, const std::string& name, RuleSet& set) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) {
    set.problems.push_back({name, 0, "파일을 읽을 수 없습니다"});
    return;
  }
  // Tested before reading, so an oversized file is never loaded into memory; exactly 1048576 bytes
  // still passes.
  if (size > largest_rules_file) {
    set.problems.push_back({name, 0, "파일이 너무 큽니다 (1MB까지)"});
    return;
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
  // A failed open sets failbit without eofbit, which is what this test catches.
  if (!in.good() && !in.eof()) {
    set.problems.push_back({name, 0, "파일을 읽을 수 없습니다"});
    return;
  }
  const std::string text = settings::decode_setting_text(std::move(bytes));
  if (!platform::is_valid_utf8(text)) {
    set.problems.push_back({name, 0, "글자를 읽을 수 없습니다. UTF-8로 저장해 주세요"});
    return;
  }
  // Parsing into a separate set keeps `set.rules` unchanged while it serves as the list of taken
  // ids.
  RuleSet parsed = parse_rules(text, name, set.rules);
  std::move(parsed.rules.begin(), parsed.rules.end(), std::back_inserter(set.rules));
  std::move(parsed.problems.begin(), parsed.problems.end(), std::back_inserter(set.problems));
}

}  // namespace

RuleSet parse_rules(std::string_view text, const std::string& file, const std::vector<Rule>& taken) {
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  // Left in place, the mark would become part of the first line's first field.
  if (text.starts_with(bom)) text.remove_prefix(bom.size());
  RuleSet set;
  const auto lines = split(text, '\n');
  // Skipped lines are counted too, so the number agrees with what a text editor shows.
  for (std::size_t number = 1; number <= lines.size(); ++number) {
    std::string_view line = lines[number - 1];
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (is_blank(line) || strip(line).starts_with('#')) continue;
    Parsed parsed = parse_line(line);
    // Ids are compared only for lines that parsed, and only accepted rules are searched, so a
    // rejected line's id stays free for a later line.
    if (parsed.problem.empty() && (id_taken(taken, parsed.rule.id) || id_taken(set.rules, parsed.rule.id))) {
      parsed.problem = "규칙 번호 '" + parsed.rule.id + "'이(가) 이미 있습니다";
    }
    if (parsed.problem.empty()) {
      set.rules.push_back(std::move(parsed.rule));
    } else {
      set.problems.push_back({file, number, parsed.problem});
    }
  }
  return set;
}

std::filesystem::path teacher_rules_file() {
  return settings::region_file().parent_path() / teacher_rules_name;
}

RuleSet load_rules() {
  RuleSet set;
  // Shipped rules go first: when both files use an id, the teacher's line is the one reported as a
  // duplicate.
  add_file_rules(settings::resource_path(shipped_rules_path), shipped_rules_name, set);
  std::error_code error;
  const auto own = teacher_rules_file();
  if (std::filesystem::exists(own, error)) add_file_rules(own, teacher_rules_name, set);
  return set;
}

}  // namespace tamrivo::record_check
