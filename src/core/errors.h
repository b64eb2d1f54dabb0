#pragma once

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

}  // namespace tamrivo
