// The grid-reading page script on its own, against the NEIS-like grid: what one read
// reports of the selected row and of the row whose text went in the step before, run
// as the fill runs it, with the areas as elements and by value.
#include <gmock/gmock.h>

#include "core/browser/task_runner.h"
#include "core/browser/web_handlers.h"
#include "core/neis/neis_grid.h"
#include "core/neis/scripts.h"
#include "neis_page.h"

namespace tamrivo::test {
namespace {

using nlohmann::json;

const std::string kBehaviour = "행동특성및종합의견";
const std::string kSemester = "학기말종합의견";

constexpr std::string_view kSelectedRow = "div.cl-grid-row.cl-selected";
constexpr std::string_view kGridRow = "div.cl-grid-row";
constexpr std::string_view kTextArea = "textarea.cl-text";

webdriver::Session& session() { return browser::driver(); }

json behaviour_grid(const std::vector<std::pair<std::string, std::string>>& rows,
                    json settings = json::object()) {
  settings.update(
      {{"page", kBehaviour}, {"queried", true}, {"grids", {{kBehaviour, grid(rows, rows.size())}}}});
  return settings;
}

// Each test runs its reads once with the areas as elements and once by value.
class ReadGridScriptTest : public NeisPageTest, public ::testing::WithParamInterface<bool> {
 protected:
  bool with_elements() const { return GetParam(); }

  // Opens a queried grid and waits until its rows are drawn.
  void open_grid(const json& config) {
    open_neis(config);
    browser::wait_els(session(), kGridRow, "나이스 표");
  }

  json read(const json& pending_number, const std::vector<std::string>& handled = {},
            std::string_view number_cell = neis::behaviour_number_cell) const {
    return run_read(pending_number, handled, number_cell, with_elements());
  }

  // A read with elements, as a step does before typing by keys.
  json read_for_typing(const json& pending_number = nullptr) const {
    return run_read(pending_number, {}, neis::behaviour_number_cell, true);
  }

  // Runs `script` in the page and waits until the expression `condition` holds there.
  void run_and_settle(const std::string& script, const std::string& condition) const {
    session().execute_script(script + "; return new Promise((done) => { const look = () => (" + condition +
                             ") ? done(true) : setTimeout(look, 10); look(); });");
  }

 private:
  static json run_read(const json& pending_number, const std::vector<std::string>& handled,
                       std::string_view number_cell, bool with_elements) {
    const auto arguments =
        json::array({kSelectedRow, kGridRow, kTextArea, number_cell, pending_number, handled, with_elements});
    if (with_elements) return session().execute_script(neis::scripts::kReadGrid, arguments);
    auto found = session().execute_script_by_value(neis::scripts::kReadGrid, arguments);
    if (!found) ADD_FAILURE() << "the browser ran no script by value";
    return found.value_or(json());
  }
};

// The area elements of a read with elements, taken out of `found`; a read by value has none.
std::vector<webdriver::Element> take_areas(json& found) {
  std::vector<webdriver::Element> areas;
  const auto take = [&](json& shown) {
    if (!shown.is_object() || !shown.contains("area")) return;
    areas.push_back(session().element(shown.at("area")));
    shown.erase("area");
  };
  take(found["selected"]);
  if (found["pending"].is_object() && found["pending"].contains("shown")) take(found["pending"]["shown"]);
  return areas;
}

// The selected row: its number as the page shows it, its area's value, and its area
// focused with the caret after the text, also where the editor selects its whole text
// just after it takes focus (typing would replace it otherwise).
TEST_P(ReadGridScriptTest, SelectedRowIsFocusedWithTheCaretAfterItsText) {
  struct Case {
    const char* name;
    json settings;
    int row;
    json selected;
  };
  const Case cases[] = {
      {"first row, empty", json::object(), 0, {{"number", "1"}, {"ready", true}, {"value", ""}}},
      {"row with text", json::object(), 1, {{"number", "2"}, {"ready", true}, {"value", "기존 의견"}}},
      {"editor selects on focus",
       {{"selectOnFocus", true}},
       1,
       {{"number", "2"}, {"ready", true}, {"value", "기존 의견"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open_grid(behaviour_grid({{"1", ""}, {"2", "기존 의견"}, {"3", ""}}, c.settings));
    run_and_settle("select(" + std::to_string(c.row) + ")", "neis.selected === " + std::to_string(c.row));

    auto found = read(nullptr);
    const auto areas = take_areas(found);

    EXPECT_EQ(found, json({{"pending", nullptr}, {"selected", c.selected}}));
    EXPECT_EQ(areas.size(), with_elements() ? 1u : 0u);
    if (!areas.empty()) {
      EXPECT_EQ(session().execute_script("return arguments[0] === document.activeElement;",
                                         json::array({areas.front().reference()})),
                true);
    }
    EXPECT_EQ(page("[document.activeElement.selectionStart, document.activeElement.selectionEnd]"),
              page("[document.activeElement.value.length, document.activeElement.value.length]"));
    EXPECT_EQ(page("document.activeElement.closest('.cl-grid-row').classList.contains('cl-selected')"), true);
  }
}

// No selected row (a semester grid selects none after "조회"): nothing selected, and
// nothing takes focus; the row whose text went in is still looked at.
TEST_P(ReadGridScriptTest, GridWithoutSelectionGivesNoSelectedRow) {
  open_grid(
      {{"page", kSemester}, {"queried", "국어"}, {"grids", {{"국어", grid({{"1", "가"}, {"2", ""}}, 2)}}}});

  EXPECT_EQ(read(nullptr, {}, neis::semester_number_cell),
            json({{"pending", nullptr}, {"selected", nullptr}}));
  auto found = read("1", {}, neis::semester_number_cell);
  take_areas(found);
  EXPECT_EQ(found,
            json({{"pending", {{"shown", {{"value", "가"}}}, {"before", nullptr}}}, {"selected", nullptr}}));
  EXPECT_EQ(page("document.activeElement === document.body"), true);
}

// A grid that re-uses its row elements hands the focused row to another student when
// its editor takes focus, at once or in a re-render it queues: that read is not ready.
// The next read finds the student the grid moved to the selected element, and is.
TEST_P(ReadGridScriptTest, RowHandedToAnotherStudentOnFocusIsNotReady) {
  for (const char* const setting : {"reuseRows", "reuseRowsLater"}) {
    SCOPED_TRACE(setting);
    open_grid(
        behaviour_grid({{"1", ""}, {"2", ""}, {"3", "셋"}, {"4", ""}, {"5", "다섯"}}, {{setting, true}}));
    run_and_settle("select(2)", "neis.selected === 2");

    const auto first = read(nullptr).at("selected");
    EXPECT_EQ(first.at("number"), "3");
    EXPECT_EQ(first.at("ready"), false);
    EXPECT_GT(page("neis.offset"), 0);

    auto again = read(nullptr);
    take_areas(again);
    EXPECT_EQ(again.at("selected"), json({{"number", "3"}, {"ready", true}, {"value", "셋"}}));
  }
}

// A selected row whose number was handled already may be about to move, the Tab just
// pressed in it still at work in the page: the read gives the page one turn first.
TEST_P(ReadGridScriptTest, HandledRowGetsTheTabFinishedBeforeTheRead) {
  open_grid(behaviour_grid({{"1", ""}, {"2", "둘"}, {"3", ""}}, {{"delayMs", 0}}));
  read_for_typing();
  session().press_key(webdriver::key_tab);

  auto found = read(nullptr, {"1"});
  take_areas(found);

  EXPECT_EQ(found.at("selected"), json({{"number", "2"}, {"ready", true}, {"value", "둘"}}));
}

// The row whose text went in the step before: what its area holds while the row is on
// the page; else what the last input into it, or Tab leaving it, left, as the grid had
// it then (a grid may cut the text when Tab leaves); nothing when neither came. With
// `before`, what the area held when a read focused it for typing.
TEST_P(ReadGridScriptTest, PendingRowTellsWhatItsAreaTookEvenOffThePage) {
  struct Case {
    const char* name;
    json settings;
    const char* typed;  // into row 1, after a read focused it
    bool tab;           // then Tab leaves the row
    const char* pending_number;
    json pending;
  };
  const json scrolled = {{"scrollOnSelect", true}};
  const json cut = {{"cutOnLeave", 4}};
  const json cut_and_scrolled = {{"cutOnLeave", 4}, {"scrollOnSelect", true}};
  const Case cases[] = {
      {"on the page",
       json::object(),
       " 가나",
       false,
       "1",
       {{"shown", {{"value", "기존 가나"}}}, {"before", "기존"}}},
      {"cut on leaving", cut, " 가나", true, "1", {{"shown", {{"value", "기존 가"}}}, {"before", "기존"}}},
      {"scrolled away after input",
       scrolled,
       " 가나",
       false,
       "1",
       {{"seen", "기존 가나"}, {"before", "기존"}}},
      {"scrolled away untouched", scrolled, "", false, "1", {{"seen", nullptr}, {"before", "기존"}}},
      {"cut on leaving, scrolled away",
       cut_and_scrolled,
       " 가나",
       true,
       "1",
       {{"seen", "기존 가"}, {"before", "기존"}}},
      {"another row, never focused",
       json::object(),
       " 가나",
       false,
       "3",
       {{"shown", {{"value", "셋"}}}, {"before", nullptr}}},
      {"a number the page lacks",
       json::object(),
       " 가나",
       false,
       "9",
       {{"seen", nullptr}, {"before", nullptr}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open_grid(behaviour_grid({{"1", "기존"}, {"2", ""}, {"3", "셋"}}, c.settings));
    const auto area = session().element(read_for_typing().at("selected").at("area"));
    if (*c.typed) area.send_keys(c.typed);
    if (c.tab) {
      session().press_key(webdriver::key_tab);
      run_and_settle("", "neis.selected === 1");
    } else if (c.settings.contains("scrollOnSelect")) {
      run_and_settle("select(1)", "neis.offset === 1");
    }

    auto found = read(c.pending_number);
    take_areas(found);

    EXPECT_EQ(found.at("pending"), c.pending);
  }
}

INSTANTIATE_TEST_SUITE_P(Reads, ReadGridScriptTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithElements" : "ByValue"; });

}  // namespace
}  // namespace tamrivo::test
