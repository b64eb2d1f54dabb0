#include "core/neis/neis_grid.h"

#include <charconv>
#include <optional>
#include <stdexcept>
#include <thread>

#include "core/browser/web_handlers.h"
#include "core/interaction.h"
#include "core/neis/typed_text.h"
#include "core/text_util.h"

namespace tamrivo {
namespace {

using webdriver::Element;

constexpr std::string_view kGridRow = "div.cl-grid-row";
constexpr std::string_view kSelectedRow = "div.cl-grid-row.cl-selected";
constexpr std::string_view kTextArea = "textarea.cl-text";
constexpr auto kSelectionRecheck = std::chrono::milliseconds(500);

// One round trip for everything a step reads:
// - `pending`: the text area and value of the row that shows `pendingNumber`, the row
//   whose inserted text has not been seen yet (looked at before anything takes focus);
// - `selected`: the selected row's number, its text area (focused, with the caret at
//   the end, so that what is put in next goes there, after the text it holds) and the
//   area's value. `ready` says that after the focus the same row is still selected and
//   still shows the same number: a grid that re-uses its row elements may hand a row
//   to another student when its editor takes focus.
// The areas come as elements only `withElements`, for typing into them by keys; a
// read by value cannot hold them. A selected row whose number is in `handled` may be
// about to move away, the Tab just pressed in it being still at work in the page (a
// timer, say): the page then gets one turn of its event loop before the grid is read,
// through a posted message, which a hidden or covered window does not hold back as it
// does timers.
constexpr std::string_view kReadGrid = R"js(
const [selectedSelector, rowSelector, areaSelector, numberSelector, pendingNumber, handled, withElements] =
    arguments;
const shownArea = (area) => (withElements ? {area, value: area.value} : {value: area.value});
const numberOf = (row) => {
  const cell = row.querySelector(numberSelector);
  return cell ? cell.innerText : null;
};
const read = () => {
  let pending = null;
  if (pendingNumber !== null) {
    const row = Array.from(document.querySelectorAll(rowSelector))
        .find((line) => (numberOf(line) || '').trim() === pendingNumber);
    const area = row && row.querySelector(areaSelector);
    if (area) pending = shownArea(area);
  }
  const row = document.querySelector(selectedSelector);
  const area = row && row.querySelector(areaSelector);
  const number = row && numberOf(row);
  if (!area || number === null) return {pending, selected: null};
  if (document.activeElement !== area) area.focus();
  area.setSelectionRange(area.value.length, area.value.length);
  const ready = document.querySelector(selectedSelector) === row && numberOf(row) === number &&
      document.activeElement === area;
  return {pending, selected: {number, ready, ...shownArea(area)}};
};
const shown = document.querySelector(selectedSelector);
const shownNumber = shown && numberOf(shown);
if (shownNumber === null || !handled.includes(shownNumber.trim())) return read();
return new Promise((resolve) => {
  const turn = new MessageChannel();
  turn.port1.onmessage = () => resolve(read());
  turn.port2.postMessage(null);
});
)js";

struct ShownArea {
  std::optional<Element> text_area;  // only from a read with elements
  std::string value;
};

struct SelectedRow {
  std::string number;
  ShownArea area;
  bool ready;
};

struct GridView {
  std::optional<ShownArea> pending;
  std::optional<SelectedRow> selected;
};

// The number of the row whose inserted text is still to be seen, if there is one.
std::optional<std::string> unseen_insert(const DoneSet& done) {
  for (const auto& [number, outcome] : done) {
    if (outcome == RowOutcome::inserted) return number;
  }
  return std::nullopt;
}

// While texts are inserted, the grid is read by value through the driver's DevTools
// pass-through, which costs the driver less; texts typed by keys need the areas as
// elements.
nlohmann::json run_read(const webdriver::Session& driver, nlohmann::json arguments) {
  if (driver.text_insertion_allowed()) {
    auto by_value = arguments;
    by_value.push_back(false);
    if (auto found = driver.execute_script_by_value(kReadGrid, by_value)) return std::move(*found);
  }
  arguments.push_back(true);
  return driver.execute_script(kReadGrid, arguments);
}

GridView read_grid(const webdriver::Session& driver, const DoneSet& done, std::string_view number_cell,
                   const std::optional<std::string>& pending_number) {
  auto handled = nlohmann::json::array();
  for (const auto& entry : done) handled.push_back(entry.first);
  const auto found = run_read(
      driver, nlohmann::json::array({kSelectedRow, kGridRow, kTextArea, number_cell,
                                     pending_number ? nlohmann::json(*pending_number) : nlohmann::json(),
                                     std::move(handled)}));
  const auto area_of = [&](const nlohmann::json& shown) {
    ShownArea area{std::nullopt, shown.at("value").get<std::string>()};
    if (shown.contains("area")) area.text_area = driver.element(shown.at("area"));
    return area;
  };
  GridView view;
  if (const auto& pending = found.at("pending"); pending.is_object()) view.pending = area_of(pending);
  if (const auto& selected = found.at("selected"); selected.is_object()) {
    view.selected = SelectedRow{strip(selected.at("number").get<std::string>()), area_of(selected),
                                selected.at("ready").get<bool>()};
  }
  return view;
}

// A second run finds the text in place: alone, or after the text that was there
// before and the one blank that joined them.
bool already_holds(std::string_view value, std::string_view typed) {
  const auto held = strip(value);
  const auto wanted = strip(typed);
  if (wanted.empty() || !held.ends_with(wanted)) return false;
  return held.size() == wanted.size() || is_blank(held.substr(held.size() - wanted.size() - 1, 1));
}

// What goes into an area for `typed`: after one blank when it holds text already.
std::string keys_for(const ShownArea& area, const std::string& typed) {
  return (area.value.empty() ? "" : " ") + typed;
}

// Whether an inserted text is in its row. A row that is no longer on the page cannot
// be looked at and counts as filled.
bool took_insert(const std::optional<ShownArea>& shown, const std::string& typed) {
  return !shown || already_holds(shown->value, typed);
}

// Types a text that the page did not take when inserted into its row, which the read
// shows with its area as an element, unless it is there by now.
void type_again(DoneSet& done, const std::string& number, const std::optional<ShownArea>& shown,
                const std::string& typed) {
  if (!took_insert(shown, typed)) shown->text_area.value().send_keys(keys_for(*shown, typed));
  done[number] = RowOutcome::typed;
}

// Reads the grid, first confirming the row inserted in the step before. An inserted
// text that the page did not take is typed key by key into its row, and the session
// types key by key from then on; since that puts the focus into that row, nothing is
// then read of the selected row, and the next step looks at it afresh.
GridView read_and_confirm(const webdriver::Session& driver, DoneSet& done, const StudentTable& table,
                          const std::string& text_column, std::string_view number_cell) {
  const auto pending = unseen_insert(done);
  auto view = read_grid(driver, done, number_cell, pending);
  if (!pending) return view;
  const auto typed = typed_text(*table.cell(*pending, text_column));
  if (took_insert(view.pending, typed)) {
    done[*pending] = RowOutcome::typed;
    return view;
  }
  driver.allow_text_insertion(false);
  type_again(done, *pending, read_grid(driver, done, number_cell, pending).pending, typed);
  return {};
}

std::optional<SelectedRow> ready_row(const GridView& view) {
  if (!view.selected || !view.selected->ready) return std::nullopt;
  return view.selected;
}

// Tab goes to the row's text area, which the read left focused; one key action is
// far cheaper for the driver than typing into an element.
void pass_on(const webdriver::Session& driver, DoneSet& done, const SelectedRow& row, RowOutcome outcome) {
  done.emplace(row.number, outcome);
  driver.press_key(webdriver::key_tab);
}

// Inserted as one input while the session allows it, else typed key by key. Nothing
// goes in when insertion has just been refused after a read by value: the next step
// reads the row again, with its area to type into.
std::optional<RowOutcome> put_in(const webdriver::Session& driver, const ShownArea& area,
                                 const std::string& keys) {
  if (driver.insert_text(keys)) return RowOutcome::inserted;
  if (!area.text_area) return std::nullopt;
  area.text_area->send_keys(keys);
  return RowOutcome::typed;
}

void fill_step(const webdriver::Session& driver, DoneSet& done, const StudentTable& table,
               const std::string& text_column, std::string_view number_cell) {
  auto current = ready_row(read_and_confirm(driver, done, table, text_column, number_cell));
  if (!current) return;
  if (done.contains(current->number)) {
    std::this_thread::sleep_for(kSelectionRecheck);
    auto again = ready_row(read_grid(driver, done, number_cell, std::nullopt));
    if (!again) return;
    if (again->number == current->number || done.contains(again->number)) {
      driver.press_key(webdriver::key_tab);
      return;
    }
    current = std::move(again);
  }
  const auto text = table.cell(current->number, text_column);
  if (!text) return pass_on(driver, done, *current, RowOutcome::no_text);
  const auto typed = typed_text(*text);
  if (already_holds(current->area.value, typed))
    return pass_on(driver, done, *current, RowOutcome::already_there);
  if (const auto outcome = put_in(driver, current->area, keys_for(current->area, typed)))
    pass_on(driver, done, *current, *outcome);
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
  // The last row's insert has no next step to be seen in.
  if (unseen_insert(done)) read_and_confirm(driver, done, table, text_column, number_cell);
  return done;
}

}  // namespace tamrivo
