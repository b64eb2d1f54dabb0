#include "core/neis/neis_navigation.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "core/browser/web_handlers.h"
#include "core/interaction.h"

namespace tamrivo {
namespace {

using webdriver::Element;

constexpr std::string_view kDialog = "div.cl-control.cl-dialog.cl-resizable";
constexpr std::string_view kMessageDialog = "div.cl-control.cl-dialog.cl-resizable.modal-msg";
constexpr std::string_view kSideButton = "div.btn-asd.cl-control.cl-button.";
constexpr std::string_view kSideFolder = "a.cl-collapsed.cl-folder.cl-level-1.cl-sidenavigation-item";
constexpr std::string_view kSideLeaf = "a.cl-leaf.cl-level-2.cl-sidenavigation-item";
constexpr std::string_view kTopBarItem = "ul.cl-navigationbar-bar > li";
constexpr std::string_view kTopMenuGroup = "div.cl-navigationbar-listitem-wrapper";
constexpr std::string_view kPageButton = "a.cl-text-wrapper";
constexpr std::string_view kSubjectComboBox =
    "div.cl-control.cl-combobox.cl-first-column.cl-first-row.cl-last-column.cl-last-row.cl-odd-column"
    ".cl-odd-row.require";
constexpr std::string_view kComboBoxOption = "div.cl-combobox-item";

constexpr auto kDialogCheck = std::chrono::seconds(1);
constexpr auto kPauseAfterPageButton = std::chrono::seconds(2);

// The first element whose visible text contains `wanted`.
std::optional<Element> first_containing(const std::vector<Element>& elements, std::string_view wanted) {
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

std::vector<Element> visible_dialogs(const webdriver::Session& driver) {
  try {
    return wait_els(driver, kDialog, kDialogCheck);
  } catch (const WebDriverError& error) {
    if (error.code() != "timeout") throw;
    return {};
  }
}

// The menu item of `group` containing `level3`; groups are searched no further.
void click_group_item(const std::optional<Element>& group, std::string_view level3) {
  if (group) click_if_found(first_containing(group->find_elements("li"), level3));
}

void click_leaf_titled(const webdriver::Session& driver, std::string_view level4) {
  for (const auto& leaf : wait_els(driver, kSideLeaf)) {
    if (leaf.attribute("title") == level4) {
      leaf.click();
      return;
    }
  }
}

std::string unknown_subject_message(const std::string& column) {
  return "엑셀 파일의 [ " + column +
         " ] 열과 이름이 같은 과목이 나이스 과목 목록에 없습니다.\n엑셀 파일의 과목명(열 이름)을 나이스의 "
         "과목명과 똑같이 고친 뒤 다시 시도해 주세요.";
}

}  // namespace

void neis_clear_popups(const webdriver::Session& driver) {
  for (const auto& dialog : visible_dialogs(driver)) {
    dialog.send_keys(webdriver::key_escape);
    wait_el_click(driver, kMessageDialog).send_keys(webdriver::key_return);
  }
}

void neis_click_side_main_button(const webdriver::Session& driver, std::string_view button_name) {
  switch_tab(driver, "나이스");
  neis_clear_popups(driver);
  wait_el_click(driver, std::string(kSideButton) + std::string(button_name)).click();
}

void neis_go_side_menu(const webdriver::Session& driver, std::string_view level1, std::string_view level2) {
  neis_click_side_main_button(driver, "mymenu");
  click_if_found(first_containing(wait_els(driver, kSideFolder), level1));
  click_if_found(first_containing(wait_els(driver, kSideLeaf), level2));
}

void neis_go_menu(const webdriver::Session& driver, std::string_view level1, std::string_view level2,
                  std::string_view level3, std::string_view level4) {
  switch_tab(driver, "나이스");
  neis_clear_popups(driver);
  click_if_found(first_containing(wait_els(driver, kTopBarItem), level1));
  click_group_item(first_containing(wait_els(driver, kTopMenuGroup), level2), level3);
  click_leaf_titled(driver, level4);
}

void neis_click_btn(const webdriver::Session& driver, std::string_view button_name) {
  const auto button = first_equal(wait_els(driver, kPageButton), button_name);
  if (!button) return;
  button->click();
  std::this_thread::sleep_for(kPauseAfterPageButton);
}

void neis_select_dropdown(const webdriver::Session& driver, const std::string& subject,
                          const std::vector<std::string>& required_options) {
  wait_els(driver, kSubjectComboBox).back().click();
  const auto options = wait_els(driver, kComboBoxOption);
  std::vector<std::string> texts;
  for (const auto& option : options) texts.push_back(option.text());
  auto needed = required_options;
  needed.push_back(subject);
  for (const auto& name : needed) {
    if (std::ranges::find(texts, name) == texts.end()) raise_exception(unknown_subject_message(name));
  }
  options[std::ranges::find(texts, subject) - texts.begin()].click();
}

}  // namespace tamrivo
