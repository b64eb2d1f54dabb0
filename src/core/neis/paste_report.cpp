/*
 * Turns the row outcomes of filled grids into the closing message box of a paste. For a finished
 * paste, each pass is tallied against the workbook's keys, the tally is written out as lines, and
 * its gaps help decide whether a box appears at all. For a stopped paste, the rows are counted
 * straight from the pass without a tally, because that message is about what sits unsaved on the
 * page. Nothing here touches the browser or changes its input.
 */
#include "core/neis/paste_report.h"

#include <algorithm>
#include <charconv>

namespace tamrivo::neis {
namespace {

// One pass sorted by outcome. The lists hold numbers because the box names those students; the two
// counters feed only totals.
struct PassTally {
  std::size_t typed = 0;
  std::size_t already_there = 0;
  std::vector<std::string> not_on_page;
  std::vector<std::string> without_text;
  std::vector<std::string> cut_short;

  // Cut-short rows stay out: 20 typed, 3 already there and 1 cut short give 23.
  std::size_t entered() const { return typed + already_there; }
  bool complete() const { return not_on_page.empty() && without_text.empty() && cut_short.empty(); }
};

// Numbers in counting order ("3" before "07" before "12"); text that is no number last.
bool before_in_counting(const std::string& left, const std::string& right) {
  // Only a text that from_chars reads to its last character is a number, so "3a", " 3", an empty
  // text and a value too large for long long all give nothing.
  const auto value = [](const std::string& text) {
    long long number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size() ? std::optional(number) : std::nullopt;
  };
  const auto l = value(left);
  const auto r = value(right);
  // Equal values such as "7" and "07" fall through to the text comparison, so the order between
  // them stays fixed.
  if (l && r && *l != *r) return *l < *r;
  if (l.has_value() != r.has_value()) return l.has_value();
  return left < right;
}

PassTally tally(const workbook::StudentTable& table, const GridPass& pass) {
  PassTally counted;
  for (const auto& [number, outcome] : pass.done) {
    if (outcome == RowOutcome::typed) ++counted.typed;
    if (outcome == RowOutcome::already_there) ++counted.already_there;
    if (outcome == RowOutcome::no_text) counted.without_text.push_back(number);
    if (outcome == RowOutcome::cut_short) counted.cut_short.push_back(number);
  }
  std::ranges::sort(counted.without_text, before_in_counting);
  std::ranges::sort(counted.cut_short, before_in_counting);
  // Keeps the workbook's row order, so this list is not sorted. A key found in done counts as on
  // the page whatever its outcome was.
  for (const auto& key : table.keys) {
    if (!pass.done.contains(key)) counted.not_on_page.push_back(key);
  }
  return counted;
}

std::string joined(const std::vector<std::string>& numbers) {
  std::string text;
  for (const auto& number : numbers) text += (text.empty() ? "" : ", ") + number;
  return text;
}

void add_pass_lines(std::string& text, const GridPass& pass, const PassTally& counted) {
  const auto prefix = pass.subject.empty() ? std::string() : "[" + pass.subject + "] ";
  text += prefix + "나이스 화면의 학생 " + std::to_string(pass.count) + "명 중 " +
          std::to_string(counted.entered()) + "명 입력";
  if (counted.already_there > 0)
    text += " (이미 같은 내용이 있던 " + std::to_string(counted.already_there) + "명 포함)";
  text += "\n";
  if (!counted.not_on_page.empty())
    text += prefix + "나이스 화면에 없는 엑셀 번호: " + joined(counted.not_on_page) + "\n";
  if (!counted.without_text.empty())
    text += prefix + "엑셀에 내용이 없는 나이스 번호: " + joined(counted.without_text) + "\n";
  if (!counted.cut_short.empty())
    text += prefix + "내용이 끝까지 입력되지 않은 나이스 번호: " + joined(counted.cut_short) + "\n";
}

// Rows whose text, whole or in part, went into the page in this pass.
std::size_t typed_rows(const GridPass& pass) {
  // Counts by exclusion, so cut-short rows are included here, unlike in entered(): part of their
  // text is on the page too.
  return static_cast<std::size_t>(std::ranges::count_if(pass.done, [](const auto& entry) {
    return entry.second != RowOutcome::already_there && entry.second != RowOutcome::no_text;
  }));
}

std::string subject_names(const std::vector<GridPass>& passes) {
  std::vector<std::string> names;
  for (const auto& pass : passes) names.push_back(pass.subject);
  return names.empty() ? "없음" : joined(names);
}

}  // namespace

browser::FinalBox stop_report(const std::vector<GridPass>& saved, const std::optional<GridPass>& stopped_in,
                              const std::vector<std::string>& not_started) {
  // With both lists empty and a grid without a subject this is false, which drops the line of
  // saved subjects and the bracketed prefix.
  const bool per_subject =
      !saved.empty() || !not_started.empty() || (stopped_in && !stopped_in->subject.empty());
  std::string text = "붙여넣기를 중지했습니다.";
  if (per_subject) text += "\n저장을 마친 과목: " + subject_names(saved);
  if (stopped_in) {
    const auto prefix = per_subject ? "[" + stopped_in->subject + "] " : std::string();
    const auto typed = typed_rows(*stopped_in);
    const auto students = std::to_string(typed) + "명";
    if (typed == 0) {
      text += "\n" + prefix + "나이스 화면에는 아무것도 입력하지 않았습니다.";
    } else {
      text += "\n" + prefix + "나이스 화면의 학생 " + std::to_string(stopped_in->count) + "명 중 " +
              students + "을 입력했습니다.\n입력한 " + students +
              "은 아직 저장되지 않았습니다. 나이스 화면에만 있으니, 남기려면 나이스에서 직접 [ 저장 ]을 "
              "누르고, 남기지 않으려면 저장하지 말고 그 화면을 나가 주세요.";
    }
  }
  if (!not_started.empty()) text += "\n입력하지 않은 과목: " + joined(not_started);
  return {false, "작업 중지", text};
}

std::optional<browser::FinalBox> paste_report(const workbook::StudentTable& table,
                                              const std::vector<GridPass>& passes) {
  std::string details;
  // One left-out workbook row is enough to bring up the box, even when each pass is complete.
  bool complete = table.left_out.empty();
  std::size_t entered = 0;
  for (const auto& pass : passes) {
    const auto counted = tally(table, pass);
    complete = complete && counted.complete();
    entered += counted.entered();
    add_pass_lines(details, pass, counted);
  }
  if (complete) return std::nullopt;
  if (!table.left_out.empty()) {
    details += "엑셀에서 읽지 않은 행:\n";
    for (const auto& line : workbook::describe_left_out(table.left_out)) details += "- " + line + "\n";
  }
  // Drops the last line break. details cannot be empty here: without any pass and without left-out
  // rows, complete would have stayed true and the function would have returned.
  details.pop_back();
  if (entered == 0) {
    return browser::FinalBox{
        true, "오류",
        "나이스에 입력한 내용이 없습니다.\n엑셀 파일의 번호와 내용, 나이스 화면을 확인해 "
        "주세요.\n\n" +
            details};
  }
  return browser::FinalBox{
      false, "작업 결과 확인",
      "자동화 작업을 마쳤지만 나이스에 입력하지 못한 학생이 있습니다.\n아래를 확인하고 빠진 "
      "학생은 직접 입력해 주세요.\n\n" +
          details};
}

}  // namespace tamrivo::neis
