/*
 * Looks up, awaits and clicks page elements through a WebDriver session, and builds the region's
 * addresses from the settings. The waits, and the search for a new tab in open_url, hand a
 * condition to wait_for, the one polling loop. Nothing is kept between calls: elements, tab
 * handles and the region are read afresh. What the functions share is the session's current tab:
 * open_url and switch_tab move it, and the finders and waits look only at the tab that is current.
 */
#include "core/browser/web_handlers.h"

#include <algorithm>
#include <optional>
#include <thread>

#include "core/browser/scripts.h"
#include "core/interaction.h"
#include "core/settings/build_settings.h"
#include "core/settings/local_settings.h"

namespace tamrivo::browser {
namespace {

using webdriver::Element;
using webdriver::Session;

constexpr std::string_view wrong_region_message = "지역 교육청 정보가 틀렸습니다. 다시 설정해주세요.";
constexpr auto polling_interval = std::chrono::milliseconds(100);

// A read that throws and a name that region_params() does not list both end in raise_exception,
// which throws; that is why no return follows the loop.
std::string region_code() {
  std::string region;
  try {
    region = settings::read_region();
  } catch (const std::exception&) {
    raise_exception(std::string(wrong_region_message));
  }
  for (const auto& [name, code] : settings::region_params()) {
    if (name == region) return code;
  }
  raise_exception(std::string(wrong_region_message));
}

// Fills in every placeholder, not only the first: with the code "abc", "x.{code}.y" becomes
// "x.abc.y". A pattern without a placeholder comes back unchanged.
std::string host_for(std::string pattern, const std::string& code) {
  constexpr std::string_view placeholder = "{code}";
  for (auto at = pattern.find(placeholder); at != std::string::npos; at = pattern.find(placeholder, at)) {
    pattern.replace(at, placeholder.size(), code);
    // The search goes on behind the inserted code, so inserted text is never searched again and
    // the loop must end.
    at += code.size();
  }
  return pattern;
}

// Tests `condition` at once and then every polling interval until it gives a value;
// a missing or stale element only means "not yet".
template <typename Condition>
auto wait_for(Condition condition, std::chrono::milliseconds timeout, std::string_view what) {
  // Fixed before the first test, so the time the condition itself takes counts towards the limit.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    try {
      // Asks whether the optional holds a value, not what the value is: an optional holding false
      // would end the wait too.
      if (auto result = condition()) return *result;
    } catch (const WebDriverError& error) {
      // Other errors, such as a closed window, will not mend by waiting and go to the caller at
      // once.
      if (error.code() != WebDriverErrorCode::stale_element_reference &&
          error.code() != WebDriverErrorCode::no_such_element)
        throw;
    }
    const auto now = std::chrono::steady_clock::now();
    // Checked only after a test, so even a limit of zero tests the condition once.
    if (now >= deadline) throw WaitTimeout(std::string(what), timeout);
    // The last sleep is cut to the time left: 4950 ms into a 5000 ms limit it lasts 50 ms, not
    // 100, and one more test follows at the deadline.
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(polling_interval, deadline - now));
  }
}

// Uses find_els because no match is then an empty list instead of an error.
std::optional<Element> first_match_if(const Session& driver, std::string_view selector, bool needs_enabled) {
  auto matches = find_els(driver, selector);
  if (matches.empty() || !matches.front().is_displayed()) return std::nullopt;
  if (needs_enabled && !matches.front().is_enabled()) return std::nullopt;
  return matches.front();
}

}  // namespace

std::map<std::string, std::string> urls() {
  const auto code = region_code();
  const auto& settings = settings::build_settings();
  return {
      {"업무포털 메인", "https://" + host_for(settings.portal_host, code) + "/bpm_man_mn00_001.do"},
      {"에듀파인", "http://" + host_for(settings.edufine_host, code) + "/"},
      {"나이스",
       "https://" + host_for(settings.neis_host, code) + "/cmc_fcm_lg01_000.do?data=" + settings.neis_token},
  };
}

Element find_el(const Session& driver, std::string_view selector) { return driver.find_element(selector); }

std::vector<Element> find_els(const Session& driver, std::string_view selector) {
  return driver.find_elements(selector);
}

std::vector<Element> find_displayed_els(const Session& driver, std::string_view selector) {
  auto matches = find_els(driver, selector);
  std::erase_if(matches, [](const Element& element) { return !element.is_displayed(); });
  return matches;
}

Element wait_el_visible(const Session& driver, std::string_view selector, std::string_view meaning,
                        std::chrono::milliseconds timeout) {
  return wait_for([&] { return first_match_if(driver, selector, false); }, timeout, meaning);
}

Element wait_el_click(const Session& driver, std::string_view selector, std::string_view meaning,
                      std::chrono::milliseconds timeout) {
  return wait_for([&] { return first_match_if(driver, selector, true); }, timeout, meaning);
}

std::vector<Element> wait_els(const Session& driver, std::string_view selector, std::string_view meaning,
                              std::chrono::milliseconds timeout) {
  return wait_for(
      [&]() -> std::optional<std::vector<Element>> {
        auto matches = find_displayed_els(driver, selector);
        if (matches.empty()) return std::nullopt;
        return matches;
      },
      timeout, meaning);
}

Element wait_el_until(const std::function<std::optional<Element>()>& condition, std::string_view meaning,
                      std::chrono::milliseconds timeout) {
  return wait_for(condition, timeout, meaning);
}

bool wait_until_url(const Session& driver, std::string_view url, std::string_view meaning,
                    std::chrono::milliseconds timeout) {
  // Gives nullopt, not false, while the address differs, so the function returns true or throws.
  return wait_for([&] { return driver.current_url() == url ? std::optional<bool>(true) : std::nullopt; },
                  timeout, meaning);
}

// The two clicks have default_wait_limit each; only the last wait, during which the teacher enters
// the password, has login_wait_limit. Nothing here types the password.
void login(const Session& driver) {
  wait_el_click(driver, "button.elec-log-btn", "업무포털의 인증서 로그인 버튼").click();
  wait_el_click(driver, "input.kc-pw-box", "인증서 암호 입력칸").click();
  // The map from urls() is a temporary that lives until this whole statement ends, so the view of
  // its address stays valid throughout the wait.
  wait_until_url(driver, urls().at("업무포털 메인"), "인증서 로그인을 마친 업무포털 메인 화면",
                 login_wait_limit);
}

// Tabs opened since the driver last listed them (by the teacher, or by a page) are
// listed with the new one in no fixed order: the new tab is the one that was not there
// before, and no tab that was is navigated away.
void open_url(const Session& driver, std::string_view url) {
  // Must be listed before the script runs; otherwise the new tab could count as an old one and the
  // wait would run out.
  const auto before = driver.window_handles();
  driver.execute_script(scripts::kOpenTab);
  const auto opened = wait_for(
      [&]() -> std::optional<std::string> {
        for (const auto& handle : driver.window_handles()) {
          // With A and B open before and C, A, B listed now, C is the new tab.
          if (std::ranges::find(before, handle) == before.end()) return handle;
        }
        return std::nullopt;
      },
      default_wait_limit, "브라우저의 새 탭");
  // navigate loads into the current tab, so without switching first it would replace the page the
  // session was on.
  driver.switch_to_window(opened);
  driver.navigate(url);
}

// The search itself moves the current tab, and it stops on the first match.
void switch_tab(const Session& driver, std::string_view tab_title) {
  for (const auto& handle : driver.window_handles()) {
    driver.switch_to_window(handle);
    if (driver.title().find(tab_title) != std::string::npos) return;
  }
  // at() throws std::out_of_range for a title that is not a key of urls(), so such a title works
  // only while a matching tab is open.
  open_url(driver, urls().at(std::string(tab_title)));
}

}  // namespace tamrivo::browser
