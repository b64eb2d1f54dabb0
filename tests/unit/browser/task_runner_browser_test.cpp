/*
 * Drives run_func in a real browser against the local portal site and checks what the task saw,
 * which message boxes were shown and whether the session was kept. Most tests first put the shared
 * session on a chosen page with a single tab, then run a small task that records the title or
 * address it finds. ScriptedInteraction records the boxes and counts grabs and releases, which
 * must balance at the end of each test. The site and the browser outlive a single test, so a test
 * that changes the login, the region or the driver options has to leave them usable for the next.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "core/browser/edge_provisioning.h"
#include "core/browser/task_runner.h"
#include "core/browser/web_handlers.h"
#include "core/settings/local_settings.h"
#include "platform/paths.h"
#include "support/scripted_interaction.h"
#include "unit/browser/browser_environment.h"

namespace tamrivo {
namespace {

using namespace std::chrono_literals;
using test::RecordedBox;

const RecordedBox success_box{"info", "작업 완료",
                              "자동화 작업을 완료하였습니다.\n이제 여러분이 직접 작업해도 좋습니다."};

// The error's own message comes last, after the fixed advice and the support address, so a case
// can check that the original text reaches the user.
std::string general_error_text(const std::string& error) {
  return "문제가 생겼습니다.\n잠시 후 다시 시도해 주세요.\n문제가 계속되면 이 화면을 캡쳐하여 " +
         settings::build_settings().support_email + " 으로 제보해주세요.\n\n\n" + error;
}

class TaskRunnerTest : public ::testing::Test {
 protected:
  // The site is shared, so a login state or request count left by an earlier test would distort
  // this one.
  void SetUp() override {
    test::site().log_in();
    test::site().reset_requests();
  }

  // Checked after each test, including those whose task throws: a grab without its release would
  // show up here as unequal counts or a grab still held.
  void TearDown() override {
    EXPECT_EQ(port.grabs, port.releases);
    EXPECT_FALSE(port.grabbed);
  }

  // A session showing `url` in its only tab.
  static const webdriver::Session& session_showing(const std::string& url) {
    // Closes all tabs but the first. Closing the current tab leaves the session without a valid
    // window, so it must switch back to the first handle before it navigates.
    const auto& session = test::shared_session();
    const auto handles = session.window_handles();
    for (std::size_t i = 1; i < handles.size(); ++i) {
      session.switch_to_window(handles[i]);
      session.close_window();
    }
    session.switch_to_window(handles.front());
    session.navigate(url);
    return session;
  }

  static std::string main_page() { return test::site().https_url("/bpm_man_mn00_001.do"); }

  test::ScriptedInteraction port;
};

// With the shared session ended, run_func has to start a browser by itself. Logged out, the main
// page redirects to the login page, so the task can see the main page's title only after the login
// has gone through. One request each to the login page and to /login_done shows that this happened
// exactly once.
TEST_F(TaskRunnerTest, FirstTaskStartsTheBrowserWithTheProgramsProfileAndWaitsForTheLogin) {
  test::end_shared_session();
  test::site().log_out();
  std::string title_seen_by_task;
  browser::run_func([&] { title_seen_by_task = browser::driver().title(); });

  EXPECT_THAT(port.boxes, ::testing::ElementsAre(success_box));
  EXPECT_EQ(title_seen_by_task, "업무포털 메인");
  EXPECT_EQ(test::site().requests("/bpm_lgn_lg00_001.do"), 1);
  EXPECT_EQ(test::site().requests("/login_done"), 1);
  const auto& session = *browser::test_hooks::current_driver();
  EXPECT_EQ(session.capabilities()["chrome"].value("userDataDir", ""),
            platform::browser_profile_dir().string());
  const auto version = session.capabilities().value("browserVersion", "");
  EXPECT_TRUE(std::filesystem::is_regular_file(settings::driver_folder() / ("chromedriver_v" + version)))
      << "the system's driver is kept under the versioned name";
}

TEST_F(TaskRunnerTest, CurrentPortalOrNeisTabIsUsedAsItIs) {
  for (const auto& [path, title] : {std::pair{"/cmc_fcm_lg01_000.do", "4세대 나이스 시스템"},
                                    std::pair{"/bpm_man_mn00_001.do", "업무포털 메인"}}) {
    session_showing(test::site().https_url(path));
    // Opening the page above is itself counted, so the counts are cleared here. For the main page,
    // 0 then also proves that it was not loaded a second time.
    test::site().reset_requests();
    std::string title_seen_by_task;
    browser::run_func([&] { title_seen_by_task = browser::driver().title(); });
    EXPECT_EQ(title_seen_by_task, title);
    EXPECT_EQ(test::site().requests("/bpm_man_mn00_001.do"), 0) << "nothing navigated";
  }
  EXPECT_THAT(port.boxes, ::testing::ElementsAre(success_box, success_box));
}

// Starts from the 에듀파인 page, which is neither the portal nor NEIS, so run_func must navigate once
// before the task runs.
TEST_F(TaskRunnerTest, AnyOtherPageIsTakenToThePortalsMainPage) {
  session_showing(test::site().http_url("/"));
  std::string url_seen_by_task;
  browser::run_func([&] { url_seen_by_task = browser::driver().current_url(); });
  EXPECT_EQ(url_seen_by_task, main_page());
  EXPECT_EQ(test::site().requests("/bpm_man_mn00_001.do"), 1);
  EXPECT_EQ(test::site().requests("/bpm_lgn_lg00_001.do"), 0) << "still logged in: no login";
  EXPECT_THAT(port.boxes, ::testing::ElementsAre(success_box));
}

// On a desktop without a window manager the browser cannot be maximised; the task
// goes on with the window as it is.
TEST_F(TaskRunnerTest, AWindowThatCannotBeMaximisedIsUsedAsItIs) {
  // A running session would keep the driver it was started with, so it is ended before the options
  // change; session_showing then gets a browser started with the new ones.
  test::end_shared_session();
  browser::test_hooks::set_edge_driver_options(
      {{"--headless=new", "--ignore-certificate-errors"}, [] { return TAMRIVO_NO_MAXIMISE_DRIVER; }});
  session_showing(test::site().http_url("/"));
  std::string url_seen_by_task;
  browser::run_func([&] { url_seen_by_task = browser::driver().current_url(); });
  // Later tests share the session, so this browser is ended and options without the special driver
  // are set before anything is checked.
  test::end_shared_session();
  browser::test_hooks::set_edge_driver_options({{"--headless=new", "--ignore-certificate-errors"}, {}});

  EXPECT_EQ(url_seen_by_task, main_page());
  EXPECT_THAT(port.boxes, ::testing::ElementsAre(success_box));
}

TEST_F(TaskRunnerTest, OpenAllUrlsOpensEdufineAndNeisAndReturnsToThePortal) {
  const auto& session = session_showing(main_page());
  const auto portal_tab = session.window_handle();
  // The second run starts with the first run's tabs still open: 1 + 2 * 1 = 3 tabs after the first
  // run, 1 + 2 * 2 = 5 after the second. Tabs are not reused, and the session has to be back on
  // the portal tab each time.
  for (int run = 1; run <= 2; ++run) {
    browser::run_func(browser::open_all_urls);
    EXPECT_EQ(session.window_handles().size(), 1u + 2u * run) << "every run opens two tabs";
    EXPECT_EQ(session.window_handle(), portal_tab);
  }
  // Reading a title needs a switch to its tab, so this loop leaves the session on the last tab.
  // The expected order is the order of opening: the portal, then 에듀파인 and NEIS once for each run.
  std::vector<std::string> titles;
  for (const auto& handle : session.window_handles()) {
    session.switch_to_window(handle);
    titles.push_back(session.title());
  }
  EXPECT_THAT(titles, ::testing::ElementsAre("업무포털 메인", "에듀파인", "4세대 나이스 시스템", "에듀파인",
                                             "4세대 나이스 시스템"));
  EXPECT_THAT(port.boxes, ::testing::ElementsAre(success_box, success_box));
}

// One way for a task to fail and what must follow. Empty `boxes` means the failure is passed over
// in silence; `forgets_session` means no current driver remains afterwards.
struct ErrorCase {
  const char* name;
  std::function<void()> task;
  std::vector<RecordedBox> boxes;
  bool forgets_session;
};

const std::string click_intercepted_text =
    "클릭을 방해하는 요소가 있습니다.\n"
    "페이지를 확인하고 다시 시도해 주세요.\n"
    "(클릭할 요소를 가리는 팝업창 등 때문에 생기는 오류)";
const std::string no_such_element_text =
    "처리할 대상 요소가 페이지에 존재하지 않습니다.\n"
    "페이지를 확인하고 다시 시도해 주세요.\n"
    "(경고창 등이 떠서 해당 페이지를 처리할 수 없을 때 생기는 오류 - 경고창을 닫고 다시 시도하세요.)\n"
    "(지역청 & 학교급별 메뉴 체계 등이 달라서 해당 페이지에 처리할 요소가 없을 때 생기는 오류)\n"
    "(혹은 인터넷 연결이 느려 처리할 대상 요소가 아직 로딩 중일 때 생기는 오류)";

// `awaited` is the description given to the wait, followed by its limit in seconds where there is
// one.
std::string timeout_text(const std::string& awaited) {
  return "기다리던 화면이 제때 나타나지 않아 작업을 멈췄습니다.\n기다린 것: " + awaited +
         "\n페이지를 확인하고 다시 시도해 주세요.\n(나이스 알림창 등이 떠 있으면 닫고 다시 시도하세요. "
         "인터넷 "
         "연결이 느릴 때도 생기는 오류입니다.)";
}

// The browser really is gone before the driver reports it.
std::function<void()> gone_then(WebDriverErrorCode code, std::string message) {
  // Both values are captured by copy because the task runs after gone_then has returned. The
  // explicit throw fixes the code and message under test, whatever the driver itself would report
  // for a closed browser.
  return [code, message] {
    browser::driver().quit();
    throw WebDriverError(code, message);
  };
}

TEST_F(TaskRunnerTest, EachKindOfFailureIsToldAsItsOwnBoxOrNotAtAll) {
  // The cases fall into three groups: failures the user can act on get a box and keep the session,
  // a stale element gets no box and keeps it, and a lost browser gets no box and drops it. The
  // 1500 ms wait is reported as 2 seconds, so the limit is not cut down to whole seconds.
  const ErrorCase cases[] = {
      {"click intercepted",
       [] {
         // The button stays displayed and enabled under the cover, so wait_el_click succeeds and
         // it is click() that fails.
         browser::driver().execute_script("document.getElementById('cover').hidden = false;");
         browser::wait_el_click(browser::driver(), "#covered", "시험 요소").click();
       },
       {{"error", "에러 발생", click_intercepted_text}},
       false},
      {"no such element",
       [] { browser::find_el(browser::driver(), "#menu-that-is-not-here"); },
       {{"error", "에러 발생", no_such_element_text}},
       false},
      {"timeout",
       [] { browser::wait_el_visible(browser::driver(), "#never", "나이스 알림창", 1500ms); },
       {{"error", "에러 발생", timeout_text("나이스 알림창 (2초)")}},
       false},
      {"driver's own timeout",
       [] {
         // An error raised by the driver carries no description of what was awaited, so the text
         // names the browser's answer instead and gives no seconds.
         throw WebDriverError(WebDriverErrorCode::timeout,
                              "timeout: Timed out receiving message from renderer");
       },
       {{"error", "에러 발생", timeout_text("브라우저의 응답")}},
       false},
      {"stale element",
       [] {
         // Loading the same address again replaces the document, so the heading found before
         // belongs to a page that is gone and text() fails as stale.
         const auto heading = browser::find_el(browser::driver(), "h1");
         browser::driver().navigate(browser::driver().current_url());
         heading.text();
       },
       {},
       false},
      {"session not created",
       [] { throw WebDriverError(WebDriverErrorCode::session_not_created, "session not created: x"); },
       {{"error", "에러 발생", general_error_text("session not created: x")}},
       false},
      {"other error",
       [] { throw std::runtime_error("디스크가 가득 찼습니다."); },
       {{"error", "에러 발생", general_error_text("디스크가 가득 찼습니다.")}},
       false},
      {"no such window",
       gone_then(WebDriverErrorCode::no_such_window, "no such window: target window already closed"),
       {},
       true},
      {"disconnected",
       gone_then(WebDriverErrorCode::unknown_error, "disconnected: not connected to DevTools"),
       {},
       true},
      {"invalid session id",
       gone_then(WebDriverErrorCode::invalid_session_id, "invalid session id"),
       {},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a live browser on a freshly loaded page: the reload hides the cover that the
    // first case revealed, and the last three cases end the browser, so a new session is needed
    // after them.
    session_showing(main_page());
    port.boxes.clear();
    browser::run_func(c.task);
    EXPECT_EQ(port.boxes, c.boxes);
    // Compares two truth values: the driver must be null exactly when the case says the session is
    // forgotten.
    EXPECT_EQ(browser::test_hooks::current_driver() == nullptr, c.forgets_session);
  }
}

// The teacher's own mistake, which they can mend: its own box only.
TEST_F(TaskRunnerTest, AWrongRegionShowsOnlyItsOwnBox) {
  session_showing(main_page());
  // This region is not a known one, so looking up the addresses shows its box and throws
  // UserError. The test expects run_func to add neither an error box nor the success box.
  settings::save_region("화성");
  browser::run_func(browser::open_all_urls);
  // The saved region outlasts the test, so a valid one is put back before the check.
  settings::save_region("서울");
  const std::string message = "지역 교육청 정보가 틀렸습니다. 다시 설정해주세요.";
  EXPECT_THAT(port.boxes, ::testing::ElementsAre(RecordedBox{"error", "오류", message}));
}

// The teacher closes the browser's tabs or the browser itself between two tasks. A
// browser that still has other tabs open keeps its session (it holds the profile, so
// no new session could start), and the pressed task runs there at once. Without the
// browser the first task ends without a box and the next one starts a new browser.
TEST_F(TaskRunnerTest, AfterTheBrowserIsClosedTheNextTaskWorksAgain) {
  struct ClosingCase {
    const char* name;
    std::function<void(const webdriver::Session&)> close;
    bool keeps_session;
  };
  // The first two cases leave no browser to work in. The third opens a second tab, goes back to
  // the working tab and closes that one, so the browser lives on while the session's current
  // window is gone.
  const ClosingCase cases[] = {
      {"last tab closed", [](const webdriver::Session& session) { session.close_window(); }, false},
      {"browser ended", [](const webdriver::Session& session) { test::kill_browser(session); }, false},
      {"working tab closed",
       [](const webdriver::Session& session) {
         const auto working = session.window_handle();
         browser::open_url(session, browser::urls().at("에듀파인"));
         session.switch_to_window(working);
         session.close_window();
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& old_session = session_showing(main_page());
    // Id and capabilities are copied before the close, because run_func may drop the session and
    // `old_session` must not be used after that.
    const auto old_id = old_session.id();
    const auto old_capabilities = old_session.capabilities();
    c.close(old_session);
    port.boxes.clear();

    bool first_ran = false;
    browser::run_func([&] { first_ran = true; });
    // With the browser gone, the first task must not run at all; with a tab left, it runs and ends
    // with the usual success box.
    EXPECT_EQ(first_ran, c.keeps_session);
    EXPECT_EQ(port.boxes,
              c.keeps_session ? std::vector<RecordedBox>{success_box} : std::vector<RecordedBox>{});
    ASSERT_EQ(browser::test_hooks::current_driver() != nullptr, c.keeps_session);
    port.boxes.clear();

    if (!c.keeps_session) {
      // A browser process that is still shutting down could hold the profile and keep the new one
      // from starting. The id falls back to 0 when it is missing, and kill with 0 would signal the
      // test's own process group, hence the check.
      const int old_browser = old_capabilities.value("goog:processID", 0);
      if (old_browser > 0) kill(old_browser, SIGKILL);
    }
    bool second_ran = false;
    browser::run_func([&] { second_ran = true; });
    EXPECT_TRUE(second_ran);
    EXPECT_THAT(port.boxes, ::testing::ElementsAre(success_box));
    ASSERT_NE(browser::test_hooks::current_driver(), nullptr);
    // The same id proves that the old session was reused, a different one that a new session was
    // started.
    EXPECT_EQ(browser::test_hooks::current_driver()->id() == old_id, c.keeps_session);
  }
}

// The tab the session worked in was closed while the teacher's other tabs stay open:
// the task goes on in a tab of the portal or NEIS, else in a new tab, and the teacher's
// page is not taken to the portal.
TEST_F(TaskRunnerTest, AfterTheWorkingTabIsClosedTheTeachersOtherTabsKeepTheirPages) {
  struct Case {
    const char* name;
    std::vector<std::string> others;  // addresses of the tabs left open
    std::string title_seen_by_task;
    std::vector<std::string> titles_after;
  };
  // In the first case only 에듀파인 is left, so the portal opens in a new tab behind it: two titles
  // from one remaining tab. In the second, NEIS is already open and is used as it is, so the two
  // tabs stay two.
  const Case cases[] = {
      {"에듀파인 left", {test::site().http_url("/")}, "업무포털 메인", {"에듀파인", "업무포털 메인"}},
      {"에듀파인 and NEIS left",
       {test::site().https_url("/cmc_fcm_lg01_000.do"), test::site().http_url("/")},
       "4세대 나이스 시스템",
       {"4세대 나이스 시스템", "에듀파인"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& session = session_showing(main_page());
    const auto working = session.window_handle();
    // open_url makes each new tab the current one, so the session must return to the working tab
    // before closing it.
    for (const auto& address : c.others) browser::open_url(session, address);
    session.switch_to_window(working);
    session.close_window();
    port.boxes.clear();

    std::string title_seen_by_task;
    browser::run_func([&] { title_seen_by_task = browser::driver().title(); });

    EXPECT_EQ(title_seen_by_task, c.title_seen_by_task);
    std::vector<std::string> titles;
    for (const auto& handle : session.window_handles()) {
      session.switch_to_window(handle);
      titles.push_back(session.title());
    }
    EXPECT_EQ(titles, c.titles_after);
    EXPECT_THAT(port.boxes, ::testing::ElementsAre(success_box));
  }
}

// The program forgot its session while the browser stayed open (an earlier run of the
// program opened it): the browser holds the profile, and the teacher is told to close it.
TEST_F(TaskRunnerTest, ABrowserThatHoldsTheProfileIsToldToBeClosed) {
  const auto browser = session_showing(main_page()).capabilities().value("goog:processID", 0);
  // kill treats 0 and negative ids as process groups, so the test stops here unless it has a real
  // process id.
  ASSERT_GT(browser, 0);
  // Drops the program's session while the browser process goes on holding the profile.
  browser::test_hooks::set_driver(nullptr);
  bool ran = false;
  browser::run_func([&] { ran = true; });
  // Ends the browser before the checks, so that it does not hold the profile during later tests.
  kill(browser, SIGKILL);

  EXPECT_FALSE(ran);
  EXPECT_THAT(port.boxes,
              ::testing::ElementsAre(RecordedBox{
                  "error", "에러 발생",
                  "Tamrivo가 전에 연 브라우저 창이 아직 열려 있어 브라우저를 새로 시작할 수 "
                  "없습니다.\nTamrivo가 연 브라우저 창을 모두 닫은 뒤 버튼을 다시 눌러 주세요."}));
  EXPECT_EQ(browser::test_hooks::current_driver(), nullptr);
}

TEST_F(TaskRunnerTest, ARequestWhileATaskRunsDoesNothing) {
  session_showing(main_page());
  bool inner_ran = false;
  // The inner call comes from inside the running task, so it has to return at once: waiting for
  // the outer task to finish would never end. It adds no grab and no box; the single grab and the
  // success box belong to the outer call.
  browser::run_func([&] { browser::run_func([&] { inner_ran = true; }); });
  EXPECT_FALSE(inner_ran);
  EXPECT_EQ(port.grabs, 1);
  EXPECT_THAT(port.boxes, ::testing::ElementsAre(success_box));
}

}  // namespace
}  // namespace tamrivo
