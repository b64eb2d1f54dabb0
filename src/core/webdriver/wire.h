#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tamrivo::webdriver {

// The member name under which W3C WebDriver passes element references.
inline constexpr const char* element_key = "element-6066-11e4-a52e-4f735466cecf";

// The HTTP side of WebDriver: one command is one request to the driver service, and
// its reply {"value": ...} gives the value or the error.
class Wire {
 public:
  // `base_url` is what command paths are appended to, e.g.
  // "http://127.0.0.1:PORT/session/ID".
  explicit Wire(std::string base_url);

  nlohmann::json get(std::string_view path) const;
  nlohmann::json post(std::string_view path, const nlohmann::json& body) const;
  nlohmann::json remove(std::string_view path) const;

 private:
  nlohmann::json command(std::string method, std::string_view path, const nlohmann::json* body) const;

  std::string base_url_;
};

// The "value" of a W3C reply; a reply with a status other than 200 throws the
// WebDriverError that it carries, and one that is not a W3C reply at all throws
// "unknown error".
nlohmann::json reply_value(long status, std::string_view body);

// The element id of a W3C element reference.
std::string element_id(const nlohmann::json& reference);

}  // namespace tamrivo::webdriver
