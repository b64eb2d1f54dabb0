/*
 * Checks student texts for length, rule matches and shared wording, and turns each result into a
 * Finding that carries both the sheet's cells and a ready line for the box. Checker::check starts
 * from the stored rule problems, goes through the texts one by one, then has add_shared compare
 * them with one another. A RuleHit names its rule by index, so hits must be read against the rule
 * list of the matcher that found them. check_texts loads the rules again and builds a new Checker
 * on each call.
 */
#include "core/record_check/record_check.h"

#include <algorithm>

#include "core/record_check/neis_length.h"
#include "core/record_check/shared_texts.h"
#include "core/text_util.h"

namespace tamrivo::record_check {
namespace {

constexpr std::size_t shown_words = 5;
constexpr std::size_t preview_characters = 40;
constexpr const char* behaviour_column = "내용";

std::string subject_prefix(const std::string& subject) { return subject.empty() ? "" : "[" + subject + "] "; }

std::string numbers_text(const std::vector<std::string>& numbers) {
  std::string text;
  for (const auto& number : numbers) text += (text.empty() ? "" : ", ") + number + "번";
  return text;
}

// A line break in a matched word would break the box's line.
std::string shown_word(std::string_view word) {
  // A "\r\n" pair gives one "↵", not two, because the "\n" is skipped along with its "\r".
  std::string shown;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] == '\r' || word[i] == '\n') {
      shown += "↵";
      if (word[i] == '\r' && i + 1 < word.size() && word[i + 1] == '\n') ++i;
    } else {
      shown += word[i];
    }
  }
  return shown;
}

// The first characters of a text, for the 점검 sheet and the box.
std::string preview(const std::string& text) {
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character. Skipping them counts characters
    // instead of bytes and keeps the cut from splitting a Hangul syllable.
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    // The comparison uses the count before the increment, so the cut falls at the start of the
    // 41st character; a text of exactly 40 comes back whole, without "…".
    if (characters++ == preview_characters) return text.substr(0, at) + "…";
  }
  return text;
}

// For number "3" without a subject, length 1840 and limit 1500, the line reads "3번: 1,840바이트 — 나이스
// 제한 1,500바이트를 넘어 잘립니다".
Finding length_finding(const StudentText& text, std::size_t length, std::size_t limit) {
  Finding finding{{text.number}, text.subject, "나이스 제한 초과", bytes_text(length), {}};
  finding.line = subject_prefix(text.subject) + text.number + "번: " + finding.content + " — 나이스 제한 " +
                 bytes_text(limit) + "를 넘어 잘립니다";
  return finding;
}

Finding rule_finding(const StudentText& text, const Rule& rule, const std::vector<std::string>& words) {
  std::string content;
  std::string quoted;
  // content goes into the sheet unquoted, quoted into the box line. Seven matched words give the
  // first five followed by " 외 2개" in both.
  for (std::size_t i = 0; i < words.size() && i < shown_words; ++i) {
    content += (i == 0 ? "" : ", ") + shown_word(words[i]);
    quoted += (i == 0 ? "'" : ", '") + shown_word(words[i]) + "'";
  }
  if (words.size() > shown_words) {
    const std::string more = " 외 " + std::to_string(words.size() - shown_words) + "개";
    content += more;
    quoted += more;
  }
  const std::string kind = rule.kind == RuleKind::forbidden ? "금지" : "확인";
  Finding finding{{text.number}, text.subject, kind + ": " + rule.reason, content, {}};
  finding.line = subject_prefix(text.subject) + text.number + "번: " + quoted + " — " + rule.reason;
  return finding;
}

// Rules with one reason (a test named in Hangul and in Latin letters, a university
// matched by two patterns) give one line with the words of all of them.
std::vector<RuleHit> merged_by_reason(std::vector<RuleHit> hits, const std::vector<Rule>& rules) {
  // A merged entry keeps the index of its first hit, and entries keep the order in which they
  // first came. The kind is compared as well, so a forbidden rule and one of another kind stay
  // apart even with the same reason.
  std::vector<RuleHit> merged;
  for (auto& hit : hits) {
    const Rule& rule = rules[hit.rule];
    const auto same = std::find_if(merged.begin(), merged.end(), [&](const RuleHit& earlier) {
      return rules[earlier.rule].kind == rule.kind && rules[earlier.rule].reason == rule.reason;
    });
    if (same == merged.end()) {
      merged.push_back(std::move(hit));
      continue;
    }
    for (auto& word : hit.words) {
      // A word already listed under the same reason is not repeated.
      if (std::find(same->words.begin(), same->words.end(), word) == same->words.end())
        same->words.push_back(std::move(word));
    }
  }
  return merged;
}

std::vector<Finding> problem_findings(const std::vector<RuleProblem>& problems) {
  std::vector<Finding> findings;
  for (const auto& problem : problems) {
    const std::string place =
        problem.line == 0 ? problem.file : problem.file + " " + std::to_string(problem.line) + "번째 줄";
    findings.push_back({{},
                        "",
                        "점검 규칙 오류",
                        place + ": " + problem.problem,
                        place + ": " + problem.problem + " — 이 규칙은 빼고 점검했습니다"});
  }
  return findings;
}

// members are positions in the list that SharedTexts was built from, so texts must be that same
// list in the same order.
std::vector<std::string> numbers_of(const std::vector<const StudentText*>& texts,
                                    const std::vector<std::size_t>& members) {
  std::vector<std::string> numbers;
  for (const std::size_t member : members) numbers.push_back(texts[member]->number);
  return numbers;
}

void add_identical(const std::vector<const StudentText*>& texts, const SharedTexts& shared,
                   std::vector<Finding>& findings) {
  for (const auto& group : shared.identical()) {
    const auto numbers = numbers_of(texts, group.members);
    // add_shared passes the texts of a single subject, so the first member's subject holds for the
    // whole group.
    const std::string& subject = texts[group.members[0]]->subject;
    findings.push_back({numbers, subject, "같은 내용", preview(group.text),
                        subject_prefix(subject) + numbers_text(numbers) + ": 같은 내용"});
  }
}

// The subject stays empty because add_shared calls this only for Field::behaviour.
void add_common_sentences(const std::vector<const StudentText*>& texts, const SharedTexts& shared,
                          std::vector<Finding>& findings) {
  for (const auto& group : shared.common_sentences()) {
    const auto numbers = numbers_of(texts, group.members);
    findings.push_back({numbers, "", "같은 문장", preview(group.text),
                        numbers_text(numbers) + ": 같은 문장 '" + preview(group.text) +
                            "' — 반의 30%가 넘는 학생에게 같은 문장이 있습니다. 확인해 주세요"});
  }
}

// 행동특성: one class. 학기말: whole comments compared within each subject, subjects in
// the order they first come.
void add_shared(Field field, const std::vector<StudentText>& texts, std::vector<Finding>& findings) {
  // A linear search instead of a set keeps the subjects in the order they first come, which is
  // also the order of their findings.
  std::vector<std::string> subjects;
  for (const auto& text : texts) {
    if (std::find(subjects.begin(), subjects.end(), text.subject) == subjects.end())
      subjects.push_back(text.subject);
  }
  for (const auto& subject : subjects) {
    std::vector<const StudentText*> of_subject;
    for (const auto& text : texts) {
      if (text.subject == subject) of_subject.push_back(&text);
    }
    // The views are built in step with of_subject, so a position means the same student in both.
    // They point into the strings of texts, which stay unchanged meanwhile.
    std::vector<std::string_view> views;
    for (const auto* text : of_subject) views.push_back(text->text);
    const SharedTexts shared(views);
    add_identical(of_subject, shared, findings);
    if (field == Field::behaviour) add_common_sentences(of_subject, shared, findings);
  }
}

}  // namespace

// The problems become findings once, here, and are reused by each check; only the rules themselves
// move into the matcher.
Checker::Checker(RuleSet rules)
    : rule_problems_(problem_findings(rules.problems)), matcher_(std::move(rules.rules)) {}

std::vector<Finding> Checker::check(Field field, const std::vector<StudentText>& texts,
                                    std::optional<std::size_t> page_limit) const {
  // Works on a copy, so one Checker can run several checks without findings piling up.
  std::vector<Finding> findings = rule_problems_;
  // A maxlength of 0 is no limit a grid means.
  const std::size_t limit = page_limit.value_or(0) > 0 ? *page_limit : neis_limit(field);
  for (const auto& text : texts) {
    if (is_blank(text.text)) continue;
    // A text exactly at the limit passes: with a limit of 1,500 bytes, 500 Hangul syllables of 3
    // bytes each fit, and one more character is reported.
    if (const std::size_t length = neis_length(text.text); length > limit) {
      findings.push_back(length_finding(text, length, limit));
    }
    for (const auto& hit : merged_by_reason(matcher_.find(text.text), matcher_.rules())) {
      findings.push_back(rule_finding(text, matcher_.rules()[hit.rule], hit.words));
    }
  }
  add_shared(field, texts, findings);
  return findings;
}

std::vector<Finding> check_texts(Field field, const std::vector<StudentText>& texts,
                                 std::optional<std::size_t> page_limit) {
  return Checker(load_rules()).check(field, texts, page_limit);
}

// 23 findings give 20 lines and "외 3건". The first ones are kept, so bad rule lines, which check
// puts in front, take up lines before any student's. No findings give an empty text.
std::string pre_paste_text(const std::vector<Finding>& findings) {
  std::string text;
  for (std::size_t i = 0; i < findings.size() && i < pre_paste_lines; ++i) {
    text += (i == 0 ? "" : "\n") + findings[i].line;
  }
  if (findings.size() > pre_paste_lines)
    text += "\n외 " + std::to_string(findings.size() - pre_paste_lines) + "건";
  return text;
}

std::vector<StudentText> texts_from_table(const workbook::StudentTable& table, Field field,
                                          const std::vector<std::string>& text_columns) {
  // The default column applies only to Field::behaviour with an empty list. For the other field an
  // empty list yields no texts at all.
  const std::vector<std::string> columns = text_columns.empty() && field == Field::behaviour
                                               ? std::vector<std::string>{behaviour_column}
                                               : text_columns;
  std::vector<StudentText> texts;
  // Rows are the outer loop, so one student's subjects stay together and check reports them in
  // that order.
  for (std::size_t row = 0; row < table.size(); ++row) {
    for (const auto& column : columns) {
      const auto place = std::find(table.columns.begin(), table.columns.end(), column);
      if (place == table.columns.end()) continue;
      // The position in table.columns is also the index into a row's cells, and keys and cells
      // share the row index.
      const auto index = static_cast<std::size_t>(place - table.columns.begin());
      texts.push_back(
          {table.keys[row], field == Field::behaviour ? "" : column, std::string(table.cells[row][index])});
    }
  }
  return texts;
}

}  // namespace tamrivo::record_check
