/*
 * Tests the page helpers one by one on the local site's main page: finding elements, waiting for
 * them, logging in, and opening or switching tabs. All tests share one browser session, so each
 * starts by closing extra tabs, logging in and loading the page afresh, which also undoes script
 * changes made by the test before. Waits that should fail get a short limit and are expected to
 * end in a timeout error.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "core/browser/web_handlers.h"
#include "support/scripted_interaction.h"
#include "unit/browser/browser_environment.h"

namespace tamrivo {
namespace {

using namespace std::chrono_literals;
using webdriver::Session;

constexpr auto short_limit = 300ms;

class PageHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& session = test::shared_session();
    // Has to come first: it needs the current tab to be open, and it decides which tab is then
    // navigated.
    keep_only_current_tab(session);
    test::site().log_in();
    session.navigate(test::site().https_url("/bpm_man_mn00_001.do"));
    ASSERT_EQ(session.title(), "업무포털 메인");
  }

  // Each other tab must be made current before it can be closed. The last switch is needed because
  // the session would otherwise point at a closed window.
  static void keep_only_current_tab(const Session& session) {
    const auto current = session.window_handle();
    for (const auto& handle : session.window_handles()) {
      if (handle == current) continue;
      session.switch_to_window(handle);
      session.close_window();
    }
    session.switch_to_window(current);
  }

  // Runs `wait`, expects it to fail with "timeout", and returns how long it took.
  template <typename Wait>
  static std::chrono::milliseconds expect_timeout(Wait wait) {
    const auto start = std::chrono::steady_clock::now();
    try {
      wait();
      // Records a failure without leaving the function, so a duration is still returned and the
      // caller's later checks run as well.
      ADD_FAILURE() << "the wait succeeded";
    } catch (const WebDriverError& error) {
      EXPECT_EQ(error.code(), WebDriverErrorCode::timeout) << error.what();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  }

  static std::vector<std::string> texts(const std::vector<webdriver::Element>& elements) {
    std::vector<std::string> result;
    for (const auto& element : elements) result.push_back(element.text());
    return result;
  }

  test::ScriptedInteraction port;
  const Session& session = test::shared_session();
};

// The page has no late item until a script adds one. For the same missing selector, find_els gives
// an empty list while find_el throws.
TEST_F(PageHelpersTest, FindLooksOnceWithoutWaiting) {
  EXPECT_EQ(browser::find_els(session, "p.item").size(), 3u);
  EXPECT_TRUE(browser::find_els(session, ".late-item").empty());
  try {
    browser::find_el(session, ".late-item");
    FAIL() << "found";
  } catch (const WebDriverError& error) {
    EXPECT_EQ(error.code(), WebDriverErrorCode::no_such_element);
  }
}

// Three matches, only the second displayed.
TEST_F(PageHelpersTest, WaitElsSkipsHiddenMatchesWhileSingleWaitsTestOnlyTheFirst) {
  // The first match is hidden, so the waits for a single element time out even though the second
  // match is displayed. wait_els returns the displayed matches, and unhiding index 2 adds the
  // third.
  EXPECT_EQ(texts(browser::wait_els(session, "p.item", "시험 요소")), std::vector<std::string>{"둘째"});
  session.execute_script("document.querySelectorAll('p.item')[2].hidden = false;");
  EXPECT_EQ(texts(browser::wait_els(session, "p.item", "시험 요소")),
            (std::vector<std::string>{"둘째", "셋째"}));
  const auto took =
      expect_timeout([&] { browser::wait_el_visible(session, "p.item", "시험 요소", short_limit); });
  // The wait may not give up early. The two seconds on top allow for polling and slow driver
  // calls: with a limit of 300 ms, anything from 300 ms up to just under 2300 ms passes.
  EXPECT_GE(took, short_limit);
  EXPECT_LT(took, short_limit + 2s);
  expect_timeout([&] { browser::wait_el_click(session, "p.item", "시험 요소", short_limit); });
  // With no match at all, wait_els times out instead of returning an empty list.
  expect_timeout([&] { browser::wait_els(session, "#items p.none", "시험 요소", short_limit); });
}

TEST_F(PageHelpersTest, WaitsOutlastElementsThatAppearLateOrGoStale) {
  // The item appears after 300 ms and the rows are redrawn after 400 ms, so the wait for the rows
  // can start on elements that are replaced under it. It must look them up again instead of
  // failing as stale.
  session.execute_script("show_later(300); redraw_rows(400);");
  EXPECT_EQ(browser::wait_el_visible(session, ".late-item", "시험 요소").text(), "늦게");
  EXPECT_EQ(texts(browser::wait_els(session, ".row", "시험 요소")), std::vector<std::string>{"행"});
  session.execute_script("redraw_rows(300);");
  EXPECT_EQ(browser::wait_el_visible(session, ".row", "시험 요소").text(), "행");
}

TEST_F(PageHelpersTest, WaitElClickNeedsAnEnabledElement) {
  session.execute_script("document.getElementById('covered').disabled = true;");
  expect_timeout([&] { browser::wait_el_click(session, "#covered", "시험 요소", short_limit); });
  // The button is enabled 200 ms later from within the page, so the wait has to test the state
  // repeatedly, not once.
  session.execute_script("setTimeout(() => { document.getElementById('covered').disabled = false; }, 200);");
  EXPECT_EQ(browser::wait_el_click(session, "#covered", "시험 요소").text(), "가려진 버튼");
}

TEST_F(PageHelpersTest, WaitUntilUrlComparesCharacterForCharacter) {
  const auto main_page = test::site().https_url("/bpm_man_mn00_001.do");
  // A limit of 0 ms still passes when the address already matches.
  EXPECT_TRUE(browser::wait_until_url(session, main_page, "시험 주소", 0ms))
      << "tested at once, before the limit counts";
  // An added query, an added slash and a missing extension must each count as a different address,
  // so neither a prefix nor a loose match is enough.
  for (const auto& near_miss :
       {main_page + "?tab=1", main_page + "/", test::site().https_url("/bpm_man_mn00_001")}) {
    expect_timeout([&] { browser::wait_until_url(session, near_miss, "시험 주소", short_limit); });
  }
}

TEST_F(PageHelpersTest, LoginClicksTheCertificateLoginAndWaitsForTheMainPage) {
  test::site().log_out();
  // Logging out changes only the site's flag, not the page on display; the login page appears once
  // the main page is requested again.
  session.navigate(test::site().https_url("/bpm_man_mn00_001.do"));
  ASSERT_EQ(session.title(), "업무포털 로그인");
  browser::login(session);
  EXPECT_EQ(session.title(), "업무포털 메인");
  // login must not return while the browser is still on its way: the address has to be the main
  // page's already.
  EXPECT_EQ(session.current_url(), browser::urls().at("업무포털 메인"));
}

TEST_F(PageHelpersTest, OpenUrlOpensANewCurrentTabAtTheEnd) {
  const auto first = session.window_handle();
  browser::open_url(session, browser::urls().at("에듀파인"));
  const auto handles = session.window_handles();
  ASSERT_EQ(handles.size(), 2u);
  EXPECT_EQ(handles.back(), session.window_handle());
  EXPECT_EQ(session.title(), "에듀파인");
  session.switch_to_window(first);
  EXPECT_EQ(session.title(), "업무포털 메인");
}

// Tabs that the teacher or a page opened since the driver last listed the tabs are
// listed together with the new one, and not necessarily before it: the new tab is
// still the one navigated, and theirs keep what they show.
TEST_F(PageHelpersTest, OpenUrlLeavesTabsOpenedMeanwhileAsTheyWere) {
  // Runs with one and with two extra tabs, since a helper that simply took the last or the second
  // handle could pass by luck with one of them.
  for (const int opened_meanwhile : {1, 2}) {
    SCOPED_TRACE(opened_meanwhile);
    keep_only_current_tab(session);
    const auto first = session.window_handle();
    for (int i = 0; i < opened_meanwhile; ++i)
      session.execute_script("window.open(arguments[0]);",
                             nlohmann::json::array({test::site().http_url("/")}));

    browser::open_url(session, browser::urls().at("나이스"));
    const auto current = session.window_handle();
    EXPECT_EQ(session.title(), "4세대 나이스 시스템");
    std::vector<std::string> others;
    for (const auto& handle : session.window_handles()) {
      // What remains after leaving out the starting tab and the new one are the tabs opened by
      // script; each must still show 에듀파인.
      if (handle == first || handle == current) continue;
      session.switch_to_window(handle);
      others.push_back(session.title());
    }
    EXPECT_EQ(others, std::vector<std::string>(opened_meanwhile, "에듀파인"));
    session.switch_to_window(first);
    EXPECT_EQ(session.title(), "업무포털 메인");
  }
}

TEST_F(PageHelpersTest, SwitchTabFindsTheFirstTabWhoseTitleContainsTheText) {
  browser::open_url(session, browser::urls().at("에듀파인"));
  browser::open_url(session, browser::urls().at("나이스"));
  const auto handles = session.window_handles();
  session.switch_to_window(handles.front());
  // Opening the tabs above already requested the NEIS page once, so the counts are cleared to see
  // whether switch_tab loads it again.
  test::site().reset_requests();

  // The text is only a part of the title "4세대 나이스 시스템", so a comparison of whole titles would miss
  // the tab.
  browser::switch_tab(session, "나이스");
  EXPECT_EQ(session.title(), "4세대 나이스 시스템");
  EXPECT_EQ(session.window_handle(), handles.back());
  browser::switch_tab(session, "업무포털");
  EXPECT_EQ(session.window_handle(), handles.front());
  EXPECT_EQ(session.window_handles(), handles) << "nothing opened";
  EXPECT_EQ(test::site().requests("/cmc_fcm_lg01_000.do"), 0) << "nothing navigated";
}

// Only the portal tab is open, so no title contains the text. It then serves as the name of the
// address to open, in a new tab that becomes the current one.
TEST_F(PageHelpersTest, SwitchTabOpensTheAddressWhenNoTitleMatches) {
  const auto main_tab = session.window_handle();
  browser::switch_tab(session, "에듀파인");
  const auto handles = session.window_handles();
  ASSERT_EQ(handles.size(), 2u);
  EXPECT_EQ(handles.front(), main_tab);
  EXPECT_EQ(session.window_handle(), handles.back());
  EXPECT_EQ(session.title(), "에듀파인");
  session.switch_to_window(main_tab);
  EXPECT_EQ(session.title(), "업무포털 메인") << "the other tab is left as it was";
}

}  // namespace
}  // namespace tamrivo
