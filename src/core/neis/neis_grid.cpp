#include "core/neis/neis_grid.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "core/browser/web_handlers.h"
#include "core/interaction.h"
#include "core/neis/scripts.h"
#include "core/neis/text_as_keys.h"
#include "core/text_util.h"

namespace tamrivo::neis {
namespace {

using webdriver::Element;

constexpr std::string_view kGridRow = "div.cl-grid-row";
constexpr std::string_view kSelectedRow = "div.cl-grid-row.cl-selected";
constexpr std::string_view kTextArea = "textarea.cl-text";
constexpr auto kSelectionRecheck = std::chrono::milliseconds(500);

struct ShownArea {
  std::optional<Element> text_area;  // only from a read with elements
  std::string value;
};

struct SelectedRow {
  std::string number;
  ShownArea area;
  bool ready;
};

// The area of a row whose text was put in, as a read found it.
struct PendingArea {
  std::optional<ShownArea> shown;   // the row is on the page
  std::optional<std::string> seen;  // else what its last input left, if any came
  std::optional<std::string> before;

  std::optional<std::string> value() const { return shown ? std::optional(shown->value) : seen; }
};

struct GridView {
  std::optional<PendingArea> pending;
  std::optional<SelectedRow> selected;
};

// A row whose text was put in and has not been seen yet, and how it went in.
struct Unseen {
  std::string number;
  RowOutcome outcome;
};

std::optional<Unseen> unseen_text(const DoneSet& done) {
  for (const auto& [number, outcome] : done) {
    if (outcome == RowOutcome::inserted || outcome == RowOutcome::keyed) return Unseen{number, outcome};
  }
  return std::nullopt;
}

// The first text of a grid is looked at before its row is left.
bool nothing_put_in_yet(const DoneSet& done) {
  return std::none_of(done.begin(), done.end(), [](const auto& entry) {
    return entry.second != RowOutcome::already_there && entry.second != RowOutcome::no_text;
  });
}

// While texts are inserted, the grid is read by value through the driver's DevTools
// pass-through, which costs the driver less; texts typed by keys need the areas as
// elements.
nlohmann::json run_read(const webdriver::Session& driver, nlohmann::json arguments) {
  if (driver.text_insertion_allowed()) {
    auto by_value = arguments;
    by_value.push_back(false);
    if (auto found = driver.execute_script_by_value(scripts::kReadGrid, by_value)) return std::move(*found);
  }
  arguments.push_back(true);
  return driver.execute_script(scripts::kReadGrid, arguments);
}

std::optional<std::string> text_or_nothing(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

// One round trip for everything a step reads (scripts/read_grid.js).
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
  if (const auto& pending = found.at("pending"); pending.is_object()) {
    view.pending = PendingArea{};
    if (pending.contains("shown")) view.pending->shown = area_of(pending.at("shown"));
    if (pending.contains("seen")) view.pending->seen = text_or_nothing(pending.at("seen"));
    view.pending->before = text_or_nothing(pending.value("before", nlohmann::json()));
  }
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

// How much of a text put into an area is in it. An area that holds other text than
// before took part of it (a length limit, say): typing it again would double that part.
enum class Taken { whole, part, nothing };

Taken taken(const std::optional<std::string>& value, const std::optional<std::string>& before,
            const std::string& typed) {
  if (!value) return Taken::nothing;
  if (already_holds(*value, typed)) return Taken::whole;
  return before && *value == *before ? Taken::nothing : Taken::part;
}

RowOutcome outcome_of(Taken seen) { return seen == Taken::whole ? RowOutcome::typed : RowOutcome::cut_short; }

// Types by keys an inserted text that its row, still on the page, did not take at all,
// unless it is there by now; the session types by keys from then on. The row is seen
// again in the next step.
void type_again(const webdriver::Session& driver, DoneSet& done, const std::string& number,
                std::string_view number_cell, const std::string& typed) {
  driver.allow_text_insertion(false);
  const auto pending = read_grid(driver, done, number_cell, number).pending.value();
  const Taken seen = taken(pending.value(), pending.before, typed);
  if (seen != Taken::nothing || !pending.shown || !pending.shown->text_area) {
    done[number] = outcome_of(seen);
    return;
  }
  pending.shown->text_area->send_keys(keys_for(*pending.shown, typed));
  done[number] = RowOutcome::keyed;
}

// Reads the grid, first looking at the row whose text was put in the step before. An
// inserted text that the page did not take at all is typed key by key into its row,
// and the session types key by key from then on; since that puts the focus into that
// row, nothing is then read of the selected row, and the next step looks at it afresh.
// A row that kept only part of its text, or that left the page without it, is cut
// short.
GridView read_and_confirm(const webdriver::Session& driver, DoneSet& done,
                          const workbook::StudentTable& table, const std::string& text_column,
                          std::string_view number_cell) {
  const auto unseen = unseen_text(done);
  auto view = read_grid(driver, done, number_cell, unseen ? std::optional(unseen->number) : std::nullopt);
  if (!unseen) return view;
  const auto typed = keys_to_type(*table.cell(unseen->number, text_column));
  const auto& pending = view.pending.value();
  const Taken seen = taken(pending.value(), pending.before, typed);
  const bool inserted_in_vain = seen == Taken::nothing && unseen->outcome == RowOutcome::inserted;
  if (inserted_in_vain && pending.shown) {
    type_again(driver, done, unseen->number, number_cell, typed);
    return {};
  }
  if (inserted_in_vain) driver.allow_text_insertion(false);
  done[unseen->number] = outcome_of(seen);
  return view;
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

// The first inserted text of a grid, looked at at once: a page that ignores inserted
// text gets that row typed by keys in the next step, before any row is left without
// its text, and the session types by keys from then on. A text taken whole is looked
// at again by the next read, as a grid may cut it when Tab leaves the row.
std::optional<RowOutcome> first_insert(const webdriver::Session& driver, const ShownArea& area,
                                       const std::string& typed) {
  const auto value = driver.execute_script_by_value(scripts::kWatchedValue, nlohmann::json::array());
  const Taken seen = taken(value ? text_or_nothing(*value) : std::nullopt, area.value, typed);
  if (seen == Taken::whole) return RowOutcome::inserted;
  if (seen == Taken::part) return RowOutcome::cut_short;
  driver.allow_text_insertion(false);
  return std::nullopt;
}

// Inserted as one input while the session allows it, else typed key by key; either
// way the text is looked at in its area by a later read. Nothing goes in when
// insertion has just been refused after a read by value: the next step reads the row
// again, with its area to type into.
std::optional<RowOutcome> put_in(const webdriver::Session& driver, const DoneSet& done, const ShownArea& area,
                                 const std::string& typed) {
  const auto keys = keys_for(area, typed);
  if (driver.insert_text(keys))
    return nothing_put_in_yet(done) ? first_insert(driver, area, typed) : RowOutcome::inserted;
  if (!area.text_area) return std::nullopt;
  area.text_area->send_keys(keys);
  return RowOutcome::keyed;
}

void fill_step(const webdriver::Session& driver, DoneSet& done, const workbook::StudentTable& table,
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
  const auto typed = keys_to_type(*text);
  if (already_holds(current->area.value, typed))
    return pass_on(driver, done, *current, RowOutcome::already_there);
  if (const auto outcome = put_in(driver, done, current->area, typed))
    pass_on(driver, done, *current, *outcome);
}

// The number that a step added to `done`, when it added one.
std::string_view added_number(const DoneSet& done, const std::set<std::string_view>& seen) {
  for (const auto& entry : done) {
    if (!seen.contains(entry.first)) return entry.first;
  }
  return {};
}

[[noreturn]] void fail_stalled(std::size_t done, std::size_t count) {
  throw std::runtime_error("나이스 표의 입력이 " + std::to_string(fill_stall_limit.count()) +
                           "초 동안 더 진행되지 않아 작업을 멈췄습니다. (" + std::to_string(done) + " / " +
                           std::to_string(count) +
                           "명 처리)\n선택된 행이 없거나, 같은 번호의 학생이 두 번 있거나, 화면의 학생 수가 "
                           "표의 학생보다 많을 때 생기는 오류입니다.\n페이지를 확인하고 다시 시도해 주세요.");
}

}  // namespace

DoneSet& neis_fill_row(const webdriver::Session& driver, DoneSet& done, const workbook::StudentTable& table,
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

std::optional<std::size_t> grid_text_limit(const webdriver::Session& driver) {
  const auto limit =
      driver.execute_script(scripts::kGridTextLimit, nlohmann::json::array({kGridRow, kTextArea}));
  if (!limit.is_number_unsigned()) return std::nullopt;
  return limit.get<std::size_t>();
}

PasteProgress::~PasteProgress() {
  try {
    interaction().end_progress(std::uncaught_exceptions() > failures_before_);
  } catch (...) {
    // Taking the progress away must not replace the failure that ended the paste.
  }
}

void PasteProgress::show(std::string_view label, std::size_t done, std::size_t count,
                         std::string_view number) const {
  auto text = std::string(label) + " 입력 중 " + std::to_string(done) + "/" + std::to_string(count);
  if (!number.empty()) text += " · " + std::string(number) + "번";
  interaction().show_progress({std::move(text), done, count});
}

bool PasteProgress::stop_requested() const { return interaction().stop_requested(); }

GridFill neis_fill_grid(const webdriver::Session& driver, const workbook::StudentTable& table,
                        const std::string& text_column, std::string_view number_cell, std::size_t count,
                        const PasteProgress& progress, std::string_view label) {
  GridFill fill;
  auto& done = fill.done;
  std::set<std::string_view> seen;
  std::string_view last_number;
  auto last_growth = std::chrono::steady_clock::now();
  while (done.size() < count) {
    progress.show(label, done.size(), count, last_number);
    if (progress.stop_requested()) {
      fill.stopped = true;
      break;
    }
    const auto before = done.size();
    neis_fill_row(driver, done, table, text_column, number_cell);
    const auto now = std::chrono::steady_clock::now();
    if (done.size() > before) {
      last_growth = now;
      last_number = added_number(done, seen);
      seen.insert(last_number);
    } else if (now - last_growth >= fill_stall_limit) {
      fail_stalled(done.size(), count);
    }
  }
  if (!fill.stopped) progress.show(label, done.size(), count, last_number);
  // The last row's text has no next step to be seen in; one typed again by keys is
  // seen after that.
  while (unseen_text(done)) read_and_confirm(driver, done, table, text_column, number_cell);
  return fill;
}

}  // namespace tamrivo::neis
