#include "core/neis/neis_grid.h"

#include <chrono>

#include <gmock/gmock.h>

#include "core/browser/task_runner.h"
#include "core/browser/web_handlers.h"
#include "neis_page.h"

namespace tamrivo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::string kBehaviour = "행동특성및종합의견";

// How the text goes in: inserted as one input, typed key by key from the start, or
// inserted into a page that ignores inserted text, so that the fill falls back to keys.
enum class Typing { inserted, keys, inserts_ignored };

// How NEIS moves its selection after Tab: at once or later, keeping or redrawing rows
// or re-using row elements for other students (when an editor takes focus, at once or
// just after, or as the selection scrolls down), with the new row's text area refusing
// typing for a while or not, or selecting its text just after it takes focus; and how
// the texts go in.
struct Selection {
  int delay_ms;
  bool redraw;
  int editor_delay_ms = 0;
  bool reuse_rows = false;
  Typing typing = Typing::inserted;
  bool scroll_on_select = false;
  bool reuse_rows_later = false;
  bool select_on_focus = false;
};

std::string name_of(const Selection& selection) {
  static const char* const typings[] = {"", "Keys", "InsertsIgnored"};
  return "After" + std::to_string(selection.delay_ms) + "ms" + (selection.redraw ? "Redrawn" : "") +
         (selection.reuse_rows ? "RowsReused" : "") + (selection.reuse_rows_later ? "RowsReusedLater" : "") +
         (selection.scroll_on_select ? "Scrolled" : "") +
         (selection.select_on_focus ? "TextSelectedOnFocus" : "") +
         (selection.editor_delay_ms > 0 ? "EditorAfter" + std::to_string(selection.editor_delay_ms) + "ms"
                                        : "") +
         typings[static_cast<int>(selection.typing)];
}

void PrintTo(const Selection& selection, std::ostream* out) { *out << name_of(selection); }

nlohmann::json queried_behaviour_page(const nlohmann::json& rows, const Selection& selection) {
  return {{"page", kBehaviour},
          {"queried", true},
          {"grids", {{kBehaviour, rows}}},
          {"delayMs", selection.delay_ms},
          {"editorDelayMs", selection.editor_delay_ms},
          {"redraw", selection.redraw},
          {"reuseRows", selection.reuse_rows},
          {"reuseRowsLater", selection.reuse_rows_later},
          {"scrollOnSelect", selection.scroll_on_select},
          {"selectOnFocus", selection.select_on_focus},
          {"dropInsertedText", selection.typing == Typing::inserts_ignored}};
}

// One fill of the behavioural grid with its own progress window, as a paste does it.
neis::GridFill fill(const workbook::StudentTable& table, std::size_t count) {
  const neis::PasteProgress progress;
  return neis::neis_fill_grid(browser::driver(), table, "내용", neis::behaviour_number_cell, count, progress,
                              kBehaviour);
}

// The texts the progress window showed, each once.
std::vector<std::string> shown_texts(const std::vector<ProgressStep>& steps) {
  std::vector<std::string> texts;
  for (const auto& step : steps) {
    if (texts.empty() || texts.back() != step.text) texts.push_back(step.text);
  }
  return texts;
}

class FillGridTest : public NeisPageTest, public ::testing::WithParamInterface<Selection> {};

// One pass over a class: a text area that holds text gets one blank and the new text,
// a student whom the workbook lacks is passed over, and "07" on the page is not the
// workbook's 7 (numbers match only in the workbook's form); no text is typed twice,
// however late the selection moves and whether the rows are redrawn or handed to other
// students when their editor takes focus, and a row whose text could not go out yet is
// filled once it accepts typing; an editor that selects its text on focus keeps it. A
// lone "\r" is a line break like "\r\n". Inserted as one input or typed key by key, the
// texts come out the same; a page that ignores an inserted text gets that row typed
// again by keys, and the rest too.
TEST_P(FillGridTest, FillsEveryRowOnceWhateverTheSelectionDoes) {
  open_neis(queried_behaviour_page(grid({{"1", ""}, {"2", "기존 의견"}, {"3", ""}, {"07", ""}, {"5", ""}}, 5),
                                   GetParam()));
  if (GetParam().typing == Typing::keys) browser::driver().allow_text_insertion(false);
  const auto table = student_table(
      {"내용"},
      {{"1", "성실함"}, {"2", "책임감이\r강함"}, {"5", "배려심\r\n깊음"}, {"7", "칠번"}, {"9", "없는 학생"}});

  const auto done = fill(table, 5).done;

  EXPECT_THAT(texts(kBehaviour), ElementsAre("성실함", "기존 의견 책임감이\n강함", "", "", "배려심\n깊음"));
  EXPECT_EQ(done, (neis::DoneSet{{"1", neis::RowOutcome::typed},
                                 {"2", neis::RowOutcome::typed},
                                 {"3", neis::RowOutcome::no_text},
                                 {"07", neis::RowOutcome::no_text},
                                 {"5", neis::RowOutcome::typed}}));
  const int inserts[] = {3, 0, 1};
  EXPECT_EQ(page("neis.inserts"), inserts[static_cast<int>(GetParam().typing)]);
  EXPECT_EQ(browser::driver().text_insertion_allowed(), GetParam().typing == Typing::inserted);
  // The grid really handed its rows to other students on the way.
  if (GetParam().reuse_rows || GetParam().reuse_rows_later) {
    EXPECT_GT(page("neis.offset"), 0);
  }
  EXPECT_THAT(shown_texts(interaction.progress),
              ElementsAre("행동특성및종합의견 입력 중 0/5", "행동특성및종합의견 입력 중 1/5 · 1번",
                          "행동특성및종합의견 입력 중 2/5 · 2번", "행동특성및종합의견 입력 중 3/5 · 3번",
                          "행동특성및종합의견 입력 중 4/5 · 07번", "행동특성및종합의견 입력 중 5/5 · 5번"));
  EXPECT_EQ(interaction.progress.back(), (ProgressStep{"행동특성및종합의견 입력 중 5/5 · 5번", 5, 5}));
  EXPECT_THAT(interaction.progress_ends, ElementsAre(false));
}

INSTANTIATE_TEST_SUITE_P(
    Selections, FillGridTest,
    ::testing::Values(
        Selection{0, false}, Selection{0, true}, Selection{300, true}, Selection{700, false},
        Selection{700, true}, Selection{0, false, 300}, Selection{0, false, 0, true},
        Selection{300, false, 0, true}, Selection{.delay_ms = 0, .redraw = false, .typing = Typing::keys},
        Selection{.delay_ms = 300, .redraw = true, .typing = Typing::keys},
        Selection{.delay_ms = 0, .redraw = false, .typing = Typing::inserts_ignored},
        Selection{.delay_ms = 300, .redraw = true, .typing = Typing::inserts_ignored},
        Selection{.delay_ms = 0, .redraw = false, .reuse_rows = true, .typing = Typing::inserts_ignored},
        Selection{.delay_ms = 300, .redraw = false, .reuse_rows = true, .typing = Typing::inserts_ignored},
        Selection{.delay_ms = 0, .redraw = false, .scroll_on_select = true},
        Selection{
            .delay_ms = 0, .redraw = false, .typing = Typing::inserts_ignored, .scroll_on_select = true},
        Selection{.delay_ms = 0, .redraw = false, .reuse_rows_later = true},
        Selection{.delay_ms = 300, .redraw = false, .reuse_rows_later = true},
        Selection{.delay_ms = 0, .redraw = false, .typing = Typing::keys, .reuse_rows_later = true},
        Selection{.delay_ms = 0, .redraw = false, .select_on_focus = true},
        Selection{.delay_ms = 0, .redraw = false, .typing = Typing::keys, .select_on_focus = true}),
    [](const auto& info) { return name_of(info.param); });

using CutShortTest = NeisPageTest;

// A text area that takes fewer characters than the text keeps what fits: that row is
// told as cut short, not as typed, whether the text was inserted or typed by keys, and
// also where the grid re-uses its row elements, so that the row may have left the page
// by the time its text is looked at. The same holds for a grid that cuts the text only
// when Tab leaves its area, the grid's first row too.
TEST_F(CutShortTest, TextLongerThanTheAreaTakesIsNotCountedAsTyped) {
  struct Limit {
    const char* setting;
    std::vector<Selection> layouts;
  };
  const Selection plain{.delay_ms = 0, .redraw = false};
  const Selection rows_reused{.delay_ms = 0, .redraw = false, .reuse_rows = true};
  const Limit limits[] = {
      {"maxLength", {plain, rows_reused, {.delay_ms = 0, .redraw = false, .scroll_on_select = true}}},
      {"cutOnLeave",
       {plain,
        rows_reused,
        {.delay_ms = 300, .redraw = true},
        {.delay_ms = 0, .redraw = false, .scroll_on_select = true}}},
  };
  for (const auto typing : {Typing::inserted, Typing::keys}) {
    for (const auto& [setting, layouts] : limits) {
      for (const auto& layout : layouts) {
        SCOPED_TRACE(std::string(setting) + " " + name_of(layout) +
                     (typing == Typing::keys ? " keys" : " inserted"));
        auto setup =
            queried_behaviour_page(grid({{"1", ""}, {"2", "기존"}, {"3", ""}, {"4", ""}}, 4), layout);
        setup[setting] = 8;
        open_neis(setup);
        if (typing == Typing::keys) browser::driver().allow_text_insertion(false);
        const auto table = student_table({"내용"}, {{"1", "가나다라마바사아자차"},
                                                    {"2", "가나다라마"},
                                                    {"3", "아자차카타파하거너더"},
                                                    {"4", "짧음"}});

        const auto done = fill(table, 4).done;

        EXPECT_THAT(texts(kBehaviour),
                    ElementsAre("가나다라마바사아", "기존 가나다라마", "아자차카타파하거", "짧음"));
        EXPECT_EQ(done, (neis::DoneSet{{"1", neis::RowOutcome::cut_short},
                                       {"2", neis::RowOutcome::typed},
                                       {"3", neis::RowOutcome::cut_short},
                                       {"4", neis::RowOutcome::typed}}));
      }
    }
  }
}

using RepeatedPasteTest = NeisPageTest;

// A second run over the same grid types nothing twice: a text area that holds the text,
// alone (blanks aside) or after other text and a blank, is left as it is. Other text
// still gets one blank and the new text, also when it merely ends in the same letters.
TEST_F(RepeatedPasteTest, TextAlreadyInTheAreaIsNotTypedAgain) {
  open_neis(queried_behaviour_page(
      grid({{"1", "가"}, {"2", " 다 \n"}, {"3", "다른 글"}, {"4", "하나"}, {"5", "기존\n성실함"}}, 5),
      {0, false}));
  const auto table =
      student_table({"내용"}, {{"1", "가"}, {"2", "다"}, {"3", "라"}, {"4", "나"}, {"5", "성실함"}});

  const auto first = fill(table, 5).done;
  open_neis(queried_behaviour_page(
      grid({{"1", "가"}, {"2", " 다 \n"}, {"3", "다른 글 라"}, {"4", "하나 나"}, {"5", "기존\n성실함"}}, 5),
      {0, false}));
  const auto second = fill(table, 5).done;

  EXPECT_THAT(texts(kBehaviour), ElementsAre("가", " 다 \n", "다른 글 라", "하나 나", "기존\n성실함"));
  EXPECT_EQ(first, (neis::DoneSet{{"1", neis::RowOutcome::already_there},
                                  {"2", neis::RowOutcome::already_there},
                                  {"3", neis::RowOutcome::typed},
                                  {"4", neis::RowOutcome::typed},
                                  {"5", neis::RowOutcome::already_there}}));
  for (const auto& [number, outcome] : second) EXPECT_EQ(outcome, neis::RowOutcome::already_there) << number;
}

using StalledGridTest = NeisPageTest;

// Two rows of the same number never make the count: the loop gives up within its
// bound with a message, and the rows it passed are filled once.
TEST_F(StalledGridTest, SameNumberTwiceEndsWithAFailureInsteadOfHanging) {
  open_neis(queried_behaviour_page(grid({{"1", ""}, {"2", ""}, {"2", ""}}, 3), {0, false}));
  const auto table = student_table({"내용"}, {{"1", "가"}, {"2", "나"}});

  const auto start = std::chrono::steady_clock::now();
  try {
    fill(table, 3);
    FAIL() << "the fill loop ended as if it had succeeded";
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(error.what(), HasSubstr("(2 / 3명 처리)"));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, neis::fill_stall_limit + std::chrono::seconds(5));
  EXPECT_THAT(texts(kBehaviour), ElementsAre("가", "나", ""));
  // The failure stays marked on the progress (the taskbar button) for its box.
  EXPECT_THAT(interaction.progress_ends, ElementsAre(true));
}

using StopTest = NeisPageTest;

// "중지" pressed while a row is typed: that row is finished and no other is typed,
// whatever the selection does meanwhile.
TEST_F(StopTest, AStopBetweenRowsTypesNoMore) {
  for (const auto& layout : {Selection{0, false}, Selection{300, true}}) {
    SCOPED_TRACE(name_of(layout));
    open_neis(queried_behaviour_page(grid({{"1", ""}, {"2", ""}, {"3", ""}, {"4", ""}}, 4), layout));
    interaction.progress_ends.clear();
    interaction.stop_when([](const ProgressStep& step) { return step.done >= 2; });
    const auto table = student_table({"내용"}, {{"1", "가"}, {"2", "나"}, {"3", "다"}, {"4", "라"}});

    const auto stopped = fill(table, 4);

    EXPECT_TRUE(stopped.stopped);
    EXPECT_EQ(stopped.done, (neis::DoneSet{{"1", neis::RowOutcome::typed}, {"2", neis::RowOutcome::typed}}));
    EXPECT_THAT(texts(kBehaviour), ElementsAre("가", "나", "", ""));
    EXPECT_THAT(interaction.progress_ends, ElementsAre(false));
  }
}

using StudentCountTest = NeisPageTest;

TEST_F(StudentCountTest, ReadsOnlyWholeNumbers) {
  open_neis({{"page", kBehaviour}});
  const auto count_of = [&](const std::string& text) {
    browser::driver().execute_script("document.querySelector('span.fw-medium').textContent = arguments[0];",
                                     nlohmann::json::array({text}));
    return neis::student_count(browser::find_el(browser::driver(), "span.fw-medium"));
  };
  EXPECT_EQ(count_of(" 25 "), 25u);
  EXPECT_EQ(count_of("0"), 0u);
  for (const std::string text : {"", "25명", "-3", "2.5", "99999999999999999999999"}) {
    EXPECT_THROW(count_of(text), std::runtime_error) << text;
  }
}

}  // namespace
}  // namespace tamrivo::test
