/*
 * Drives the NEIS web page through a webdriver session by finding controls with CSS selectors and
 * choosing among the matches by visible text or title. The menu walks make the NEIS tab current,
 * clear its dialogs, then click down level by level, ending in a wait for the last leaf. A query
 * runs in two halves that share state held by the page, not by this code: one script runs before
 * the button is pressed, and a second is polled afterwards. Optional clicks pass over a missing
 * element, while steps that decide which grid gets filled or saved throw.
 */
#include "core/neis/neis_navigation.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

#include "core/browser/web_handlers.h"
#include "core/interaction.h"
#include "core/neis/scripts.h"

namespace tamrivo::neis {
namespace {

using webdriver::Element;

// Message dialogs carry these classes too, so this selector matches them as well as ordinary
// dialogs.
constexpr std::string_view kDialog = "div.cl-control.cl-dialog.cl-resizable";
constexpr std::string_view kMessageDialog = "div.cl-control.cl-dialog.cl-resizable.modal-msg";
// Ends in a dot because the button name is appended as one more class: "mymenu" gives
// "div.btn-asd.cl-control.cl-button.mymenu".
constexpr std::string_view kSideButton = "div.btn-asd.cl-control.cl-button.";
// Requires cl-collapsed, so a folder that is already open never matches and cannot be clicked
// shut.
constexpr std::string_view kSideFolder = "a.cl-collapsed.cl-folder.cl-level-1.cl-sidenavigation-item";
constexpr std::string_view kSideLeaf = "a.cl-leaf.cl-level-2.cl-sidenavigation-item";
constexpr std::string_view kTopBarItem = "ul.cl-navigationbar-bar > li";
constexpr std::string_view kTopMenuGroup = "div.cl-navigationbar-listitem-wrapper";
constexpr std::string_view kPageButton = "a.cl-text-wrapper";
constexpr std::string_view kSubjectComboBox =
    "div.cl-control.cl-combobox.cl-first-column.cl-first-row.cl-last-column.cl-last-row.cl-odd-column"
    ".cl-odd-row.require";
constexpr std::string_view kComboBoxOption = "div.cl-combobox-item";

constexpr std::string_view kGridRow = "div.cl-grid-row";
constexpr std::string_view kStudentCount = "span.fw-medium";

constexpr auto kDialogCheck = std::chrono::seconds(1);
constexpr auto kQueryPolling = std::chrono::milliseconds(100);
constexpr auto kPauseAfterPageButton = std::chrono::seconds(2);

// The first element whose visible text contains `wanted`.
std::optional<Element> first_containing(const std::vector<Element>& elements, std::string_view wanted) {
  // A substring match in list order: a longer label that contains `wanted` wins if it comes
  // earlier, so callers should pass text that is distinctive enough.
  for (const auto& element : elements) {
    if (element.text().find(wanted) != std::string::npos) return element;
  }
  return std::nullopt;
}

// The first element whose visible text is exactly `wanted`.
std::optional<Element> first_equal(const std::vector<Element>& elements, std::string_view wanted) {
  for (const auto& element : elements) {
    if (element.text() == wanted) return element;
  }
  return std::nullopt;
}

void click_if_found(const std::optional<Element>& element) {
  if (element) element->click();
}

std::string side_button_meaning(std::string_view button_name) {
  if (button_name == "favorite") return "나이스 왼쪽의 즐겨찾기 버튼";
  if (button_name == "updated") return "나이스 왼쪽의 나의 할 일 버튼";
  if (button_name == "mymenu") return "나이스 왼쪽의 마이메뉴 버튼";
  return "나이스 왼쪽의 " + std::string(button_name) + " 버튼";
}

std::vector<Element> visible_dialogs(const webdriver::Session& driver) {
  try {
    return browser::wait_els(driver, kDialog, "나이스 대화상자", kDialogCheck);
  } catch (const WebDriverError& error) {
    // Only a timeout means that no dialog is open; any other driver error, such as a lost session,
    // still reaches the caller.
    if (error.code() != WebDriverErrorCode::timeout) throw;
    return {};
  }
}

// Opens the first closed folder containing `level1` once it shows, then waits for the
// first leaf containing `level2`. A folder that is open already is not clicked (that
// would close it), so it may be the only folder; and a menu without that leaf fails
// with "timeout" rather than the task reporting done while NEIS stays where it was.
void click_side_menu_item(const webdriver::Session& driver, std::string_view level1,
                          std::string_view level2) {
  // Lives outside the lambda so that it survives from one poll to the next: the folder is clicked
  // at most once, even if it still matches as collapsed while it opens.
  bool folder_clicked = false;
  const auto leaf = [&]() -> std::optional<Element> {
    if (!folder_clicked) {
      if (const auto folder = first_containing(browser::find_displayed_els(driver, kSideFolder), level1)) {
        folder->click();
        folder_clicked = true;
        // Ends this attempt with nothing found, so the leaves are first read on a later poll,
        // after the click.
        return std::nullopt;
      }
    }
    return first_containing(browser::find_displayed_els(driver, kSideLeaf), level2);
  };
  browser::wait_el_until(leaf, "나이스 왼쪽 메뉴의 " + std::string(level2)).click();
}

// The menu item of `group` containing `level3`; groups are searched no further.
void click_group_item(const std::optional<Element>& group, std::string_view level3) {
  // The search runs inside the group element, so an equal label in another group is not picked. A
  // missing group or item clicks nothing, and the wait for the titled leaf then decides whether
  // the walk succeeds.
  if (group) click_if_found(first_containing(group->find_elements("li"), level3));
}

// The CSS string of `text`, in double quotes.
std::string css_string(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    // A quote or backslash would otherwise end or alter the CSS string: a"b becomes "a\"b".
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// Waits for the leaf whose title is `level4` itself: a walk that misses its page would
// leave NEIS on the page shown before, and the paste tasks would fill that one.
void click_leaf_titled(const webdriver::Session& driver, std::string_view level4) {
  const auto selector = std::string(kSideLeaf) + "[title=" + css_string(level4) + "]";
  browser::wait_els(driver, selector, "나이스 왼쪽 메뉴의 " + std::string(level4)).front().click();
}

[[noreturn]] void fail_unanswered_query(std::string_view grid_name, std::chrono::milliseconds limit) {
  // The cast drops fractions of a second: 30000 ms is shown as 30, 1500 ms as 1.
  throw std::runtime_error(
      "[ " + std::string(grid_name) + " ] 조회 결과가 " +
      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) +
      "초를 더 기다려도 나이스 화면에 나타나지 않아 작업을 멈췄습니다.\n이 과목(화면)에는 "
      "아무것도 입력하지 않았습니다.\n나이스 화면을 확인하고 다시 시도해 주세요.");
}

// The texts are on the page but not saved: typing them again would add each one twice.
[[noreturn]] void fail_unsaved(std::string_view grid_name) {
  throw std::runtime_error("나이스 화면에서 [ 저장 ] 버튼을 찾지 못해 [ " + std::string(grid_name) +
                           " ]에 입력한 내용을 저장하지 못했습니다.\n입력한 내용은 아직 나이스 화면에만 "
                           "있습니다. 화면을 떠나지 말고 직접 저장해 주세요.\n다시 실행하면 내용이 두 번 "
                           "들어갑니다.");
}

std::string unknown_subject_message(const std::string& column) {
  return "엑셀 파일의 [ " + column +
         " ] 열과 이름이 같은 과목이 나이스 과목 목록에 없습니다.\n엑셀 파일의 과목명(열 이름)을 나이스의 "
         "과목명과 똑같이 고친 뒤 다시 시도해 주세요.";
}

}  // namespace

void neis_clear_popups(const webdriver::Session& driver) {
  for (const auto& dialog : visible_dialogs(driver)) {
    // The list was read once before the loop, and each Escape is expected to bring up a message
    // dialog, which is answered before the next dialog gets its key.
    dialog.send_keys(webdriver::key_escape);
    browser::wait_el_click(driver, kMessageDialog, "나이스 알림창").send_keys(webdriver::key_return);
  }
}

void neis_click_side_main_button(const webdriver::Session& driver, std::string_view button_name) {
  // The tab comes first, since the dialog search and the click both act on the current tab.
  browser::switch_tab(driver, "나이스");
  neis_clear_popups(driver);
  browser::wait_el_click(driver, std::string(kSideButton) + std::string(button_name),
                         side_button_meaning(button_name))
      .click();
}

void neis_go_side_menu(const webdriver::Session& driver, std::string_view level1, std::string_view level2) {
  neis_click_side_main_button(driver, "mymenu");
  click_side_menu_item(driver, level1, level2);
}

void neis_go_menu(const webdriver::Session& driver, std::string_view level1, std::string_view level2,
                  std::string_view level3, std::string_view level4) {
  browser::switch_tab(driver, "나이스");
  neis_clear_popups(driver);
  click_if_found(first_containing(browser::wait_els(driver, kTopBarItem, "나이스 위쪽 메뉴"), level1));
  click_group_item(
      first_containing(browser::wait_els(driver, kTopMenuGroup, "나이스 위쪽 메뉴의 하위 메뉴"), level2),
      level3);
  click_leaf_titled(driver, level4);
}

bool neis_click_btn(const webdriver::Session& driver, std::string_view button_name) {
  // Compares the whole text, so a button whose label merely contains the name is not pressed.
  const auto button = first_equal(browser::wait_els(driver, kPageButton, "나이스 화면의 버튼"), button_name);
  if (!button) return false;
  button->click();
  std::this_thread::sleep_for(kPauseAfterPageButton);
  return true;
}

void neis_save(const webdriver::Session& driver, std::string_view grid_name) {
  if (!neis_click_btn(driver, "저장")) fail_unsaved(grid_name);
}

void neis_query(const webdriver::Session& driver, std::string_view grid_name,
                std::chrono::milliseconds limit) {
  // Must run before the press: a grid that NEIS replaced quickly would otherwise be taken for the
  // old one, and the wait would never see a change.
  driver.execute_script(scripts::kHoldShownGrid, nlohmann::json::array({kGridRow, kStudentCount}));
  neis_click_btn(driver, "조회");
  // Counted from after the pause in neis_click_btn, so a 30 s limit allows about 32 s from the
  // press.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Anything but a JSON true, null included, keeps the wait going. The page is asked before the
  // clock is read, so even a zero limit gets one look.
  while (driver.execute_script(scripts::kQueryAnswered) != true) {
    if (std::chrono::steady_clock::now() >= deadline) fail_unanswered_query(grid_name, limit);
    std::this_thread::sleep_for(kQueryPolling);
  }
}

void neis_select_dropdown(const webdriver::Session& driver, const std::string& subject,
                          const std::vector<std::string>& required_options) {
  browser::wait_els(driver, kSubjectComboBox, "과목 선택 상자").back().click();
  const auto options = browser::wait_els(driver, kComboBoxOption, "과목 목록");
  std::vector<std::string> texts;
  // Keeps the texts in the same order as `options`, so a position in one is valid in the other.
  for (const auto& option : options) texts.push_back(option.text());
  auto needed = required_options;
  // The subject may be in `required_options` already; the duplicate only repeats a lookup.
  needed.push_back(subject);
  for (const auto& name : needed) {
    if (std::ranges::find(texts, name) == texts.end()) raise_exception(unknown_subject_message(name));
  }
  // The loop above has shown that `subject` is present, so the index is in range: with texts
  // {"국어", "수학"}, "수학" gives offset 1 and clicks options[1].
  options[std::ranges::find(texts, subject) - texts.begin()].click();
}

}  // namespace tamrivo::neis
