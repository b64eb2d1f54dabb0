#pragma once

#include <chrono>
#include <stdexcept>
#include <string>

namespace tamrivo {

// A failure the teacher has already been shown in an "오류" box (raise_exception).
class UserError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A W3C WebDriver error: `code` is the protocol's error code ("no such element",
// "timeout", "no such window", ...), what() the driver's message text.
class WebDriverError : public std::runtime_error {
 public:
  WebDriverError(std::string code, const std::string& message)
      : std::runtime_error(message), code_(std::move(code)) {}
  const std::string& code() const noexcept { return code_; }

 private:
  std::string code_;
};

// A wait of the page helpers that ran out: WebDriver error "timeout", with what was
// waited for in the teacher's words and how long.
class WaitTimeout : public WebDriverError {
 public:
  WaitTimeout(std::string awaited, std::chrono::milliseconds limit)
      : WebDriverError("timeout",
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
