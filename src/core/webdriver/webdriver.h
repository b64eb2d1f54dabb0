#pragma once

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"

namespace tamrivo::webdriver {

// Keys for send_keys: W3C WebDriver code points of the Private Use Area, in UTF-8.
inline constexpr std::string_view key_tab = "\xEE\x80\x84";     // U+E004
inline constexpr std::string_view key_return = "\xEE\x80\x86";  // U+E006
inline constexpr std::string_view key_escape = "\xEE\x80\x8C";  // U+E00C

// Every failure of a call below is a WebDriverError. Its code is the driver's W3C
// error code, read once from the reply (WebDriverErrorCode::no_such_element for "no
// such element", ..., other for codes the program does not tell apart); a driver
// service that no longer answers gives WebDriverErrorCode::disconnected and a text
// that contains "disconnected".

class Wire;
class DriverService;

// An element of the page, valid while the page keeps it ("stale element reference"
// afterwards).
class Element {
 public:
  Element(std::shared_ptr<const Wire> wire, std::string id);

  const std::string& id() const { return id_; }
  // The W3C element reference, for passing the element to execute_script.
  nlohmann::json reference() const;

  void click() const;
  // Types `text` into the element; it may hold key_tab, key_return, key_escape.
  void send_keys(std::string_view text) const;
  void clear() const;
  std::string text() const;
  // The HTML attribute, nothing when the element has none.
  std::optional<std::string> attribute(std::string_view name) const;
  // The DOM property as JSON (null when it does not exist).
  nlohmann::json property(std::string_view name) const;
  bool is_displayed() const;
  bool is_enabled() const;

  // Look-ups by CSS selector below this element, at once, without waiting.
  Element find_element(std::string_view css_selector) const;
  std::vector<Element> find_elements(std::string_view css_selector) const;

 private:
  std::string path(std::string_view command) const;

  std::shared_ptr<const Wire> wire_;
  std::string id_;
};

// One browser session through a local driver service (msedgedriver, chromedriver)
// that the session starts and owns.
class Session {
 public:
  // Starts `driver_executable` directly (no command interpreter) on a free loopback
  // port, waits until its /status answers ready, and opens a new session with
  // `capabilities` (the "capabilities" member of New Session).
  static std::unique_ptr<Session> start(const std::filesystem::path& driver_executable,
                                        const nlohmann::json& capabilities);
  // Stops the driver service; the browser is left running.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::string& id() const { return id_; }
  // The capabilities the driver reported for the new session (browserVersion, ...).
  const nlohmann::json& capabilities() const { return capabilities_; }

  void navigate(std::string_view url) const;
  std::string title() const;
  std::string current_url() const;

  std::string window_handle() const;
  std::vector<std::string> window_handles() const;
  void switch_to_window(std::string_view handle) const;
  void maximize_window() const;
  // Closes the current tab (the last one ends the browser).
  void close_window() const;

  // Runs `script` as the body of a function in the current tab; `arguments` is a JSON
  // array. Returns the script's result as JSON.
  nlohmann::json execute_script(std::string_view script,
                                const nlohmann::json& arguments = nlohmann::json::array()) const;
  // The element of a W3C element reference, as a script returns one.
  Element element(const nlohmann::json& reference) const;

  // Puts `text` into the focused element as one input, the way an input method commits
  // composed text (DevTools Input.insertText through the driver's pass-through,
  // goog/cdp/execute or ms/cdp/execute); the page sees its usual input events. Returns
  // false without sending anything when insertion is off for this session, and turns
  // it off when the driver has no such pass-through or refuses the command.
  bool insert_text(std::string_view text) const;
  // Runs `script` as execute_script does, but through the same pass-through (DevTools
  // Runtime.evaluate), which costs the driver fewer steps, and gives its result back
  // by value: elements cannot be in it. Nothing when the driver has no such
  // pass-through or refuses the command, which turns insertion off as well. A script
  // that throws fails with a WebDriverError whose text starts "javascript error".
  std::optional<nlohmann::json> execute_script_by_value(std::string_view script,
                                                        const nlohmann::json& arguments) const;
  // Presses and releases one key (such as key_tab) in the element that has the focus.
  void press_key(std::string_view key) const;
  // Turns insertion off (or on again) for this session, e.g. when a page has shown
  // that it ignores inserted text.
  void allow_text_insertion(bool allowed) const;
  bool text_insertion_allowed() const { return insertion_allowed_; }

  // Look-ups by CSS selector in the current document, at once, without waiting.
  Element find_element(std::string_view css_selector) const;
  std::vector<Element> find_elements(std::string_view css_selector) const;
  // The element that has the keyboard focus.
  Element active_element() const;

  // Ends the session, which closes the browser.
  void quit() const;

 private:
  Session(std::unique_ptr<DriverService> service, std::shared_ptr<const Wire> wire, std::string id,
          nlohmann::json capabilities);

  // The reply of a DevTools command through the driver's pass-through; nothing, and
  // insertion off, when the driver has none or refuses the command.
  std::optional<nlohmann::json> pass_through(std::string_view command, const nlohmann::json& params) const;

  std::unique_ptr<DriverService> service_;
  std::shared_ptr<const Wire> wire_;
  std::string id_;
  nlohmann::json capabilities_;
  mutable bool insertion_allowed_ = true;
};

}  // namespace tamrivo::webdriver
