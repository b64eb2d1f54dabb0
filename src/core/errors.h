#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace tamrivo {

// A failure the teacher has already been shown in an "오류" box (raise_exception).
class UserError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The WebDriver errors the program tells apart: W3C error codes, and "disconnected"
// for a driver service that no longer answers. Every other code is `other`.
enum class WebDriverErrorCode {
  element_click_intercepted,
  invalid_session_id,
  no_such_element,
  no_such_window,
  session_not_created,
  stale_element_reference,
  timeout,
  unknown_command,
  unknown_error,
  disconnected,
  other,
};

inline constexpr std::pair<WebDriverErrorCode, std::string_view> webdriver_error_texts[] = {
    {WebDriverErrorCode::element_click_intercepted, "element click intercepted"},
    {WebDriverErrorCode::invalid_session_id, "invalid session id"},
    {WebDriverErrorCode::no_such_element, "no such element"},
    {WebDriverErrorCode::no_such_window, "no such window"},
    {WebDriverErrorCode::session_not_created, "session not created"},
    {WebDriverErrorCode::stale_element_reference, "stale element reference"},
    {WebDriverErrorCode::timeout, "timeout"},
    {WebDriverErrorCode::unknown_command, "unknown command"},
    {WebDriverErrorCode::unknown_error, "unknown error"},
    {WebDriverErrorCode::disconnected, "disconnected"},
};

// The code's W3C text ("no such element"); "other" for other.
constexpr std::string_view w3c_text(WebDriverErrorCode code) {
  for (const auto& [known, text] : webdriver_error_texts) {
    if (known == code) return text;
  }
  return "other";
}

// The code of a W3C error text as a driver sends it.
constexpr WebDriverErrorCode webdriver_error_code(std::string_view text) {
  for (const auto& [code, known] : webdriver_error_texts) {
    if (known == text) return code;
  }
  return WebDriverErrorCode::other;
}

// A WebDriver error: its code, and what() the driver's message text.
class WebDriverError : public std::runtime_error {
 public:
  WebDriverError(WebDriverErrorCode code, const std::string& message)
      : std::runtime_error(message), code_(code) {}
  WebDriverErrorCode code() const noexcept { return code_; }

 private:
  WebDriverErrorCode code_;
};

// A wait of the page helpers that ran out: WebDriver error "timeout", with what was
// waited for in the teacher's words and how long.
class WaitTimeout : public WebDriverError {
 public:
  WaitTimeout(std::string awaited, std::chrono::milliseconds limit)
      : WebDriverError(WebDriverErrorCode::timeout,
                       "timeout: waited " + std::to_string(limit.count()) + " ms in vain for " + awaited),
        awaited_(std::move(awaited)),
        limit_(limit) {}
  const std::string& awaited() const noexcept { return awaited_; }
  std::chrono::milliseconds limit() const noexcept { return limit_; }

 private:
  std::string awaited_;
  std::chrono::milliseconds limit_;
};

}  // namespace tamrivo
