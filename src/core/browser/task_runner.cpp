#include "core/browser/task_runner.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "core/browser/edge_provisioning.h"
#include "core/browser/web_handlers.h"
#include "core/errors.h"
#include "core/interaction.h"
#include "core/settings/build_settings.h"

namespace tamrivo::browser {
namespace {

constexpr std::string_view portal_title = "업무포털 메인";
constexpr std::string_view neis_title = "4세대 나이스 시스템";

constexpr std::string_view error_title = "에러 발생";
constexpr std::string_view click_intercepted_text =
    "클릭을 방해하는 요소가 있습니다.\n"
    "페이지를 확인하고 다시 시도해 주세요.\n"
    "(클릭할 요소를 가리는 팝업창 등 때문에 생기는 오류)";
constexpr std::string_view no_such_element_text =
    "처리할 대상 요소가 페이지에 존재하지 않습니다.\n"
    "페이지를 확인하고 다시 시도해 주세요.\n"
    "(경고창 등이 떠서 해당 페이지를 처리할 수 없을 때 생기는 오류 - 경고창을 닫고 다시 시도하세요.)\n"
    "(지역청 & 학교급별 메뉴 체계 등이 달라서 해당 페이지에 처리할 요소가 없을 때 생기는 오류)\n"
    "(혹은 인터넷 연결이 느려 처리할 대상 요소가 아직 로딩 중일 때 생기는 오류)";
constexpr std::string_view profile_held_text =
    "Tamrivo가 전에 연 브라우저 창이 아직 열려 있어 브라우저를 새로 시작할 수 없습니다.\n"
    "Tamrivo가 연 브라우저 창을 모두 닫은 뒤 버튼을 다시 눌러 주세요.";

std::optional<FinalBox>& final_box() {
  static std::optional<FinalBox> box;
  return box;
}

bool& ends_quietly() {
  static bool quietly = false;
  return quietly;
}

void show_final_box() {
  const auto box = std::exchange(final_box(), std::nullopt);
  if (std::exchange(ends_quietly(), false)) return;
  if (!box) {
    interaction().show_info("작업 완료",
                            "자동화 작업을 완료하였습니다.\n이제 여러분이 직접 작업해도 좋습니다.");
  } else if (box->is_error) {
    interaction().show_error(box->title, box->text);
  } else {
    interaction().show_info(box->title, box->text);
  }
}

std::unique_ptr<webdriver::Session>& kept_session() {
  static std::unique_ptr<webdriver::Session> session;
  return session;
}

// Held for the whole of a task; no other code takes it.
std::mutex driver_lock;
// Set while a task runs. Tasks run on the GUI thread, so another request can only come
// from inside a running task (a box's event loop), where waiting for driver_lock would
// never end: such a request does nothing.
std::atomic<bool> task_running = false;

// The main window's input grab for the life of the object.
class InputGrab {
 public:
  InputGrab() { interaction().grab_input(); }
  ~InputGrab() { interaction().release_input(); }
  InputGrab(const InputGrab&) = delete;
  InputGrab& operator=(const InputGrab&) = delete;
};

// One task's turn: first the input grab, then driver_lock and the running flag; at
// the end the grab is released before driver_lock.
class TaskTurn {
 public:
  TaskTurn() {
    lock_.lock();
    task_running = true;
  }
  ~TaskTurn() { task_running = false; }
  TaskTurn(const TaskTurn&) = delete;
  TaskTurn& operator=(const TaskTurn&) = delete;

 private:
  // Members end in reverse order: grab_ is released before lock_.
  std::unique_lock<std::mutex> lock_{driver_lock, std::defer_lock};
  InputGrab grab_;
};

void show_general_error(const std::string& text) {
  interaction().show_error(
      std::string(error_title),
      "문제가 생겼습니다.\n잠시 후 다시 시도해 주세요.\n문제가 계속되면 이 화면을 캡쳐하여 " +
          settings::build_settings().support_email + " 으로 제보해주세요.\n\n\n" + text);
}

// Errors after which the session cannot go on: the teacher closed the last tab or the
// whole browser ("invalid session id", often with "disconnected" in the text), or the
// driver service no longer answers (the WebDriver client's "disconnected").
bool session_is_gone(const WebDriverError& error) {
  return error.code() == WebDriverErrorCode::invalid_session_id ||
         std::string_view(error.what()).find("disconnected") != std::string_view::npos;
}

// Makes a tab showing the work portal or NEIS current; false when none does.
bool switch_to_portal_or_neis(const webdriver::Session& session, const std::vector<std::string>& handles) {
  for (const auto& handle : handles) {
    session.switch_to_window(handle);
    const auto title = session.title();
    if (title == portal_title || title == neis_title) return true;
  }
  return false;
}

// The tab the session worked in was closed. While other tabs are open the browser
// keeps its profile locked, so a new session could never start: go on in a tab of
// the portal or NEIS, else in a new tab, for the teacher's other tabs keep what they
// show. Only without tabs is the session forgotten.
void recover_from_closed_tab() {
  try {
    const auto& session = *kept_session();
    const auto handles = session.window_handles();
    if (!handles.empty()) {
      if (!switch_to_portal_or_neis(session, handles)) open_url(session, "about:blank");
      return;
    }
  } catch (const WebDriverError&) {
  }
  kept_session().reset();
}

// What a wait that ran out was waiting for, in words; the driver's own time-outs
// (a page that does not load) have no element.
std::string timeout_text(const WebDriverError& error) {
  std::string awaited = "브라우저의 응답";
  if (const auto* wait = dynamic_cast<const WaitTimeout*>(&error)) {
    const auto seconds = (wait->limit().count() + 999) / 1000;
    awaited = wait->awaited() + " (" + std::to_string(seconds) + "초)";
  }
  return "기다리던 화면이 제때 나타나지 않아 작업을 멈췄습니다.\n기다린 것: " + awaited +
         "\n페이지를 확인하고 다시 시도해 주세요.\n(나이스 알림창 등이 떠 있으면 닫고 다시 시도하세요. "
         "인터넷 "
         "연결이 느릴 때도 생기는 오류입니다.)";
}

void handle_webdriver_error(const WebDriverError& error) {
  if (error.code() == WebDriverErrorCode::no_such_window) {
    recover_from_closed_tab();
  } else if (error.code() == WebDriverErrorCode::timeout) {
    interaction().show_error(std::string(error_title), timeout_text(error));
  } else if (error.code() == WebDriverErrorCode::session_not_created) {
    // Only a new session is ever created; without one kept, a browser that still holds
    // the profile is one that an earlier run of the program opened.
    if (!kept_session() && browser_profile_in_use()) {
      interaction().show_error(std::string(error_title), std::string(profile_held_text));
    } else {
      show_general_error(error.what());
    }
  } else if (error.code() == WebDriverErrorCode::element_click_intercepted) {
    interaction().show_error(std::string(error_title), std::string(click_intercepted_text));
  } else if (error.code() == WebDriverErrorCode::no_such_element) {
    interaction().show_error(std::string(error_title), std::string(no_such_element_text));
  } else if (session_is_gone(error)) {
    kept_session().reset();
  }
}

// The teacher may have closed the tab the session worked in since the last task: the
// task then goes on in the tab that is left, or in a new browser.
void open_session_for_task() {
  try {
    open_eduptl();
  } catch (const WebDriverError& error) {
    if (error.code() != WebDriverErrorCode::no_such_window) throw;
    recover_from_closed_tab();
    open_eduptl();
  }
}

}  // namespace

webdriver::Session& driver() {
  if (!kept_session()) throw std::logic_error("no browser session");
  return *kept_session();
}

void run_func(const BrowserTask& func) {
  run_prepared([&func] { return std::optional<BrowserTask>(func); });
}

void run_prepared(const TaskPreparation& prepare) {
  if (task_running) return;
  TaskTurn turn;
  final_box().reset();
  ends_quietly() = false;
  try {
    const auto task = prepare();
    if (!task) return;
    open_session_for_task();
    (*task)();
    show_final_box();
  } catch (const UserError&) {
    // Shown already by raise_exception, in words the teacher can act on.
  } catch (const WebDriverError& error) {
    handle_webdriver_error(error);
  } catch (const std::exception& error) {
    show_general_error(error.what());
  } catch (...) {
    show_general_error("알 수 없는 오류");
  }
}

void end_task_with(FinalBox box) { final_box() = std::move(box); }

void end_task_quietly() { ends_quietly() = true; }

void open_eduptl() {
  if (!kept_session()) kept_session() = create_edge_driver();
  const auto& session = *kept_session();
  const auto title = session.title();
  if (title == portal_title || title == neis_title) return;
  const auto main_page = urls().at(std::string(portal_title));
  session.navigate(main_page);
  try {
    session.maximize_window();
  } catch (const WebDriverError&) {
    // A desktop without a window manager cannot maximise; the window stays as it is.
  }
  if (session.current_url() != main_page) login(session);
}

void open_all_urls() {
  const auto addresses = urls();
  open_url(driver(), addresses.at("에듀파인"));
  open_url(driver(), addresses.at("나이스"));
  switch_tab(driver(), std::string(portal_title));
}

namespace test_hooks {
webdriver::Session* current_driver() { return kept_session().get(); }
void set_driver(std::unique_ptr<webdriver::Session> session) { kept_session() = std::move(session); }
std::unique_ptr<webdriver::Session> take_driver() { return std::move(kept_session()); }
}  // namespace test_hooks

}  // namespace tamrivo::browser
