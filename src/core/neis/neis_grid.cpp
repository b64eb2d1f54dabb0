#include "core/neis/neis_grid.h"

#include <charconv>
#include <stdexcept>
#include <thread>

#include "core/browser/web_handlers.h"
#include "core/interaction.h"
#include "core/neis/typed_text.h"
#include "core/text_util.h"

namespace tamrivo {
namespace {

using webdriver::Element;

constexpr std::string_view kSelectedRow = "div.cl-grid-row.cl-selected";
constexpr std::string_view kTextArea = "textarea.cl-text";
constexpr auto kSelectionRecheck = std::chrono::milliseconds(500);

// The selected row's number, its text area (focused, so that what is typed next goes
// there) and the area's value, in one round trip. `ready` says that after the focus
// the same row is still selected and still shows the same number: a grid that re-uses
// its row elements may hand a row to another student when its editor takes focus.
constexpr std::string_view kReadSelectedRow = R"js(
const [rowSelector, areaSelector, numberSelector] = arguments;
const selected = () => document.querySelector(rowSelector);
const numberOf = (row) => {
  const cell = row.querySelector(numberSelector);
  return cell ? cell.innerText : null;
};
const row = selected();
if (!row) return null;
const area = row.querySelector(areaSelector);
const number = numberOf(row);
if (!area || number === null) return null;
if (document.activeElement !== area) area.focus();
const ready = selected() === row && numberOf(row) === number && document.activeElement === area;
return {number, area, value: area.value, ready};
)js";

struct SelectedRow {
  std::string number;
  Element text_area;
  std::string value;
  bool ready;
};

// Fails (ending the step) when no row is selected or the row lacks its cells.
SelectedRow selected_row(const webdriver::Session& driver, std::string_view number_cell) {
  const auto found =
      driver.execute_script(kReadSelectedRow, nlohmann::json::array({kSelectedRow, kTextArea, number_cell}));
  if (!found.is_object()) throw std::runtime_error("no selected row");
  return {strip(found.at("number").get<std::string>()), driver.element(found.at("area")),
          found.at("value").get<std::string>(), found.at("ready").get<bool>()};
}

// A second run finds the text in place: alone, or after the text that was there
// before and the one blank that joined them.
bool already_holds(std::string_view value, std::string_view typed) {
  const auto held = strip(value);
  const auto wanted = strip(typed);
  if (wanted.empty() || !held.ends_with(wanted)) return false;
  return held.size() == wanted.size() || is_blank(held.substr(held.size() - wanted.size() - 1, 1));
}

void pass_on(DoneSet& done, const SelectedRow& row, RowOutcome outcome) {
  done.emplace(row.number, outcome);
  row.text_area.send_keys(webdriver::key_tab);
}

void fill_step(const webdriver::Session& driver, DoneSet& done, const StudentTable& table,
               const std::string& text_column, std::string_view number_cell) {
  auto current = selected_row(driver, number_cell);
  if (!current.ready) return;
  if (done.contains(current.number)) {
    std::this_thread::sleep_for(kSelectionRecheck);
    auto again = selected_row(driver, number_cell);
    if (!again.ready) return;
    if (again.number == current.number || done.contains(again.number)) {
      again.text_area.send_keys(webdriver::key_tab);
      return;
    }
    current = std::move(again);
  }
  const auto text = table.cell(current.number, text_column);
  if (!text) return pass_on(done, current, RowOutcome::no_text);
  const auto typed = typed_text(*text);
  if (already_holds(current.value, typed)) return pass_on(done, current, RowOutcome::already_there);
  current.text_area.send_keys((current.value.empty() ? "" : " ") + typed);
  pass_on(done, current, RowOutcome::typed);
}

// Shows how far a grid is and hides the display when the fill ends, however it ends.
class ProgressDisplay {
 public:
  ProgressDisplay(std::string_view label, std::size_t count)
      : prefix_(label.empty() ? "" : std::string(label) + " "), count_(std::to_string(count)) {}
  ~ProgressDisplay() {
    try {
      interaction().show_progress("");
    } catch (...) {
      // Hiding the display must not replace the failure that ended the fill.
    }
  }
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  void show(std::size_t done) const {
    interaction().show_progress(prefix_ + std::to_string(done) + " / " + count_);
  }

 private:
  std::string prefix_;
  std::string count_;
};

[[noreturn]] void fail_stalled(std::size_t done, std::size_t count) {
  throw std::runtime_error("나이스 표의 입력이 " + std::to_string(fill_stall_limit.count()) +
                           "초 동안 더 진행되지 않아 작업을 멈췄습니다. (" + std::to_string(done) + " / " +
                           std::to_string(count) +
                           "명 처리)\n선택된 행이 없거나, 같은 번호의 학생이 두 번 있거나, 화면의 학생 수가 "
                           "표의 학생보다 많을 때 생기는 오류입니다.\n페이지를 확인하고 다시 시도해 주세요.");
}

}  // namespace

DoneSet& neis_fill_row(const webdriver::Session& driver, DoneSet& done, const StudentTable& table,
                       const std::string& text_column, std::string_view number_cell) noexcept {
  try {
    fill_step(driver, done, table, text_column, number_cell);
  } catch (...) {
    // The next step is the retry: a redrawn grid or a selection that moved meanwhile.
  }
  return done;
}

std::size_t student_count(const Element& count_element) {
  const auto text = count_element.text();
  const auto digits = strip(text);
  std::size_t count = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    throw std::runtime_error("나이스 화면의 학생 수를 읽을 수 없습니다: " + text);
  }
  return count;
}

DoneSet neis_fill_grid(const webdriver::Session& driver, const StudentTable& table,
                       const std::string& text_column, std::string_view number_cell, std::size_t count,
                       std::string_view progress_label) {
  const ProgressDisplay progress(progress_label, count);
  DoneSet done;
  progress.show(0);
  auto last_growth = std::chrono::steady_clock::now();
  while (done.size() < count) {
    const auto before = done.size();
    neis_fill_row(driver, done, table, text_column, number_cell);
    const auto now = std::chrono::steady_clock::now();
    if (done.size() > before) {
      last_growth = now;
      progress.show(done.size());
    } else if (now - last_growth >= fill_stall_limit) {
      fail_stalled(done.size(), count);
    }
  }
  return done;
}

}  // namespace tamrivo
