#include "core/neis/neis_navigation.h"

#include <chrono>
#include <functional>

#include <gmock/gmock.h>

#include "core/browser/task_runner.h"
#include "core/errors.h"
#include "core/neis/neis_paste.h"
#include "core/neis/neis_shortcuts.h"
#include "neis_page.h"

namespace tamrivo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Log = std::vector<std::string>;

using NavigationTest = NeisPageTest;

// Every open dialog gets Escape, and the question NEIS then asks gets Return. Looking
// for dialogs gives up after 1 s, not the usual 5 s, since every navigation waits for it.
TEST_F(NavigationTest, ClearPopupsClosesEachDialogThroughItsQuestion) {
  const std::vector<std::pair<int, Log>> cases = {
      {0, {}},
      {2, {"escape:dialog1", "return:닫으시겠습니까?", "escape:dialog2", "return:닫으시겠습니까?"}},
  };
  for (const auto& [dialogs, expected] : cases) {
    open_neis({{"dialogs", dialogs}});
    const auto start = std::chrono::steady_clock::now();
    neis::neis_clear_popups(browser::driver());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << dialogs << " dialogs";
    EXPECT_EQ(log(), expected) << dialogs << " dialogs";
    EXPECT_EQ(page("document.querySelectorAll('.cl-dialog').length"), 0);
  }
}

// The wait for NEIS's question runs out, and the teacher is told what was waited for.
TEST_F(NavigationTest, DialogThatAsksNothingAfterEscapeIsATimeout) {
  open_neis({{"dialogs", 1}, {"escapeAsks", false}});
  browser::run_func(neis::neis_favorite);
  EXPECT_EQ(
      interaction.boxes,
      (std::vector<RecordedBox>{
          {"error", "에러 발생",
           "기다리던 화면이 제때 나타나지 않아 작업을 멈췄습니다.\n기다린 것: 나이스 알림창 (5초)\n페이지를 "
           "확인하고 다시 시도해 주세요.\n(나이스 알림창 등이 떠 있으면 닫고 다시 시도하세요. 인터넷 연결이 "
           "느릴 때도 생기는 오류입니다.)"}}));
  EXPECT_EQ(log(), Log{"escape:dialog1"});
}

struct ShortcutCase {
  std::string name;
  std::function<void()> task;
  nlohmann::json config;
  Log expected;
};

TEST_F(NavigationTest, ShortcutsPressTheirSideButtonsAndMenus) {
  const nlohmann::json pay = {{"folder", "급여"}, {"open", false}, {"leaves", {"급여명세서"}}};
  const auto service = [](bool open) {
    return nlohmann::json{{"folder", "복무"}, {"open", open}, {"leaves", {"출장신청", "개인근무상황관리"}}};
  };
  const std::vector<ShortcutCase> cases = {
      {"favorite",
       neis::neis_favorite,
       {{"dialogs", 1}},
       {"escape:dialog1", "return:닫으시겠습니까?", "side:favorite"}},
      {"updated", neis::neis_updated, nlohmann::json::object(), {"side:updated", "add"}},
      {"vacation",
       neis::neis_vacation,
       {{"sideMenu", {pay, service(false)}}},
       {"side:mymenu", "folder:복무", "leaf:개인근무상황관리"}},
      // An open folder is not clicked again (that would close it); its leaf still is.
      {"vacation, folder open",
       neis::neis_vacation,
       {{"sideMenu", {service(true), pay}}},
       {"side:mymenu", "leaf:개인근무상황관리"}},
  };
  for (const auto& shortcut : cases) {
    open_neis(shortcut.config);
    shortcut.task();
    EXPECT_EQ(log(), shortcut.expected) << shortcut.name;
  }
}

// "근무상황관리" is done only once its menu item was clicked: a menu without it stops
// with the timeout box instead of the success box, and a "복무" folder that is open
// already (the only folder of the menu) is not waited for as a closed one.
TEST_F(NavigationTest, VacationShortcutIsDoneOnlyWhenItsMenuItemWasClicked) {
  const RecordedBox done{"info", "작업 완료",
                         "자동화 작업을 완료하였습니다.\n이제 여러분이 직접 작업해도 좋습니다."};
  const RecordedBox missed{
      "error", "에러 발생",
      "기다리던 화면이 제때 나타나지 않아 작업을 멈췄습니다.\n기다린 것: 나이스 왼쪽 메뉴의 개인근무상황관리 "
      "(5초)\n페이지를 확인하고 다시 시도해 주세요.\n(나이스 알림창 등이 떠 있으면 닫고 다시 시도하세요. "
      "인터넷 연결이 느릴 때도 생기는 오류입니다.)"};
  struct Case {
    std::string name;
    nlohmann::json side_menu;
    Log expected;
    RecordedBox box;
  };
  const auto service = [](bool open, const std::vector<std::string>& leaves) {
    return nlohmann::json{{"folder", "복무"}, {"open", open}, {"leaves", leaves}};
  };
  const std::vector<Case> cases = {
      {"no such leaf",
       nlohmann::json::array({service(false, {"출장신청"})}),
       {"side:mymenu", "folder:복무"},
       missed},
      {"only folder open",
       nlohmann::json::array({service(true, {"출장신청", "개인근무상황관리"})}),
       {"side:mymenu", "leaf:개인근무상황관리"},
       done},
  };
  for (const auto& c : cases) {
    open_neis({{"sideMenu", c.side_menu}});
    interaction.boxes.clear();
    browser::run_func(neis::neis_vacation);
    EXPECT_EQ(log(), c.expected) << c.name;
    EXPECT_THAT(interaction.boxes, ElementsAre(c.box)) << c.name;
  }
}

// Levels 1 to 3 match contained text; level 4 only a leaf whose title is the text
// itself, so the leaves titled "행동특성및종합의견(학년별)" and "학기말종합의견 조회" before
// them are passed over, although their cut-short labels read exactly the text.
TEST_F(NavigationTest, TopMenuWalksToTheLeafWithTheExactTitle) {
  const std::vector<std::pair<std::vector<std::string>, Log>> cases = {
      {{"학급담임", "학생생활", "행동특성및종합의견", "행동특성및종합의견"},
       {"top:학급담임", "menu:행동특성및종합의견", "leaf:행동특성및종합의견"}},
      {{"학급담임", "성적", "학생평가", "학기말종합의견"},
       {"top:학급담임", "menu:학생평가", "leaf:학기말종합의견"}},
  };
  for (const auto& [levels, expected] : cases) {
    open_neis(nlohmann::json::object());
    neis::neis_go_menu(browser::driver(), levels[0], levels[1], levels[2], levels[3]);
    EXPECT_EQ(log(), expected) << levels[3];
  }
}

// A region whose menu has no leaf titled exactly "학기말종합의견" leaves NEIS on the
// page the teacher had open, here 교과학습발달상황 with the same subject box and grid:
// the paste must stop there, not fill and save that page with the workbook's texts.
TEST_F(NavigationTest, MenuWalkThatMissesItsPageStopsBeforeTheTaskTypes) {
  const nlohmann::json other_region_menu = {
      {"학급담임", {{{"group", "성적"}, {"items", {"학생평가(고등)"}}}}}};
  open_neis({{"topMenu", other_region_menu},
             {"page", "교과학습발달상황"},
             {"subjects", {"국어"}},
             {"grids", {{"교과학습발달상황:국어", grid({{"1", ""}}, 1)}}}});
  interaction.answer_next_dialog(write_students({{"번호", "국어"}, {"1", "국어1"}}));

  browser::run_prepared(neis::neis_hakjjong);

  EXPECT_EQ(interaction.boxes,
            (std::vector<RecordedBox>{
                {"error", "에러 발생",
                 "기다리던 화면이 제때 나타나지 않아 작업을 멈췄습니다.\n기다린 것: 나이스 왼쪽 메뉴의 "
                 "학기말종합의견 (5초)\n페이지를 확인하고 다시 시도해 주세요.\n(나이스 알림창 등이 떠 "
                 "있으면 닫고 다시 시도하세요. 인터넷 연결이 느릴 때도 생기는 오류입니다.)"}}));
  EXPECT_EQ(log(), (Log{"top:학급담임", "menu:학생평가(고등)"}));
  EXPECT_THAT(texts("교과학습발달상황:국어"), ElementsAre(""));
}

// Only the first visible button whose text is exactly the name, then a 2 s pause.
TEST_F(NavigationTest, PageButtonByExactTextThenPause) {
  open_neis({{"page", "행동특성및종합의견"}});
  const auto timed = [](std::string_view name) {
    const auto start = std::chrono::steady_clock::now();
    neis::neis_click_btn(browser::driver(), name);
    return std::chrono::steady_clock::now() - start;
  };
  EXPECT_LT(timed("삭제"), std::chrono::seconds(1));
  EXPECT_THAT(log(), IsEmpty());
  EXPECT_GE(timed("조회"), std::chrono::seconds(2));
  EXPECT_THAT(log(), ElementsAre("button:조회"));
}

TEST_F(NavigationTest, SubjectIsChosenInTheLastComboBoxByExactText) {
  open_neis({{"page", "학기말종합의견"}, {"subjects", {"국어", "수학 심화", "수학"}}});
  neis::neis_select_dropdown(browser::driver(), "수학", {"국어", "수학"});
  EXPECT_THAT(log(), ElementsAre("combo:과목", "option:수학"));
  EXPECT_THAT(interaction.boxes, IsEmpty());
}

// A workbook column that names no subject must not go on to fill whatever subject
// the page shows: nothing is chosen and the teacher is told which column it is.
TEST_F(NavigationTest, UnknownSubjectStopsBeforeChoosingAnything) {
  struct Case {
    std::string subject;
    std::vector<std::string> required;
    std::string unknown;
  };
  const std::vector<Case> cases = {{"과학", {}, "과학"}, {"국어", {"국어", "도덕", "과학"}, "도덕"}};
  for (const auto& [subject, required, unknown] : cases) {
    ScriptedInteraction boxes;
    open_neis({{"page", "학기말종합의견"}, {"subjects", {"국어", "수학"}}});
    EXPECT_THROW(neis::neis_select_dropdown(browser::driver(), subject, required), UserError);
    EXPECT_THAT(log(), ElementsAre("combo:과목"));
    EXPECT_THAT(boxes.boxes,
                ElementsAre(RecordedBox{
                    "error", "오류",
                    "엑셀 파일의 [ " + unknown +
                        " ] 열과 이름이 같은 과목이 나이스 과목 목록에 없습니다.\n엑셀 파일의 "
                        "과목명(열 이름)을 나이스의 과목명과 똑같이 고친 뒤 다시 시도해 주세요."}));
  }
}

}  // namespace
}  // namespace tamrivo::test
