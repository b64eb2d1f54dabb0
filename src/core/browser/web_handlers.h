#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/webdriver/webdriver.h"

namespace tamrivo::browser {

// Time limit of every wait unless the caller gives another.
inline constexpr std::chrono::milliseconds default_wait_limit = std::chrono::seconds(5);
// How long the teacher may take over the certificate login.
inline constexpr std::chrono::milliseconds login_wait_limit = std::chrono::seconds(600);

// The addresses of the region's web systems by key: "업무포털 메인", "에듀파인", "나이스".
// Reads the region file at every call; a missing or unknown region shows the "오류"
// box and throws UserError.
std::map<std::string, std::string> urls();

// The first element matching the CSS selector, looked up once; WebDriverError
// "no such element" when nothing matches.
webdriver::Element find_el(const webdriver::Session& driver, std::string_view selector);
// All matching elements in document order, looked up once; empty when none match.
std::vector<webdriver::Element> find_els(const webdriver::Session& driver, std::string_view selector);
// The same, only those shown on the page.
std::vector<webdriver::Element> find_displayed_els(const webdriver::Session& driver,
                                                   std::string_view selector);

// The waits test their condition at once and then every polling interval until it
// holds; when the limit (counted from the start) has passed they fail with WaitTimeout
// (WebDriver error "timeout"), which carries `meaning`: what was waited for, in words
// the teacher understands ("나이스 알림창"), never a selector. An element that does not
// exist yet or went stale only means "not yet". The single-element waits test only
// the first match.

// Until the first match exists and is displayed; returns it.
webdriver::Element wait_el_visible(const webdriver::Session& driver, std::string_view selector,
                                   std::string_view meaning,
                                   std::chrono::milliseconds timeout = default_wait_limit);
// Until the first match exists, is displayed and is enabled; returns it.
webdriver::Element wait_el_click(const webdriver::Session& driver, std::string_view selector,
                                 std::string_view meaning,
                                 std::chrono::milliseconds timeout = default_wait_limit);
// Until at least one match is displayed; returns the displayed matches in document order.
std::vector<webdriver::Element> wait_els(const webdriver::Session& driver, std::string_view selector,
                                         std::string_view meaning,
                                         std::chrono::milliseconds timeout = default_wait_limit);
// Until `condition` gives an element (what a selector cannot say, such as its text).
webdriver::Element wait_el_until(const std::function<std::optional<webdriver::Element>()>& condition,
                                 std::string_view meaning,
                                 std::chrono::milliseconds timeout = default_wait_limit);
// Until the current tab's address equals `url` character for character.
bool wait_until_url(const webdriver::Session& driver, std::string_view url, std::string_view meaning,
                    std::chrono::milliseconds timeout = default_wait_limit);

// Starts the certificate login on the work portal's login page in the current tab
// and waits until the teacher has finished it (the portal's main page is shown).
void login(const webdriver::Session& driver);

// Opens `url` in a new tab, which becomes the current tab.
void open_url(const webdriver::Session& driver, std::string_view url);

// Makes the first tab whose title contains `tab_title` current; when no tab does,
// opens urls()[tab_title] in a new tab.
void switch_tab(const webdriver::Session& driver, std::string_view tab_title);

}  // namespace tamrivo::browser
