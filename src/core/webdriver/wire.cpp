#include "core/webdriver/wire.h"

#include <chrono>

#include "core/errors.h"
#include "core/http/http_client.h"

namespace tamrivo::webdriver {
namespace {

// Longer than anything the driver itself may wait for: a page load may take up to
// the W3C default of 300 s before the driver answers.
constexpr http::Timeouts command_timeouts{std::chrono::seconds(5), std::chrono::seconds(330)};

// Driver replies are small; page texts and script results stay far below this.
constexpr std::size_t max_reply_bytes = 64 * 1024 * 1024;

std::string text_member(const nlohmann::json& object, const char* name) {
  const auto member = object.find(name);
  return member != object.end() && member->is_string() ? member->get<std::string>() : std::string();
}

[[noreturn]] void throw_unreachable(const std::string& detail) {
  throw WebDriverError(WebDriverErrorCode::disconnected,
                       "disconnected: the WebDriver service does not answer (" + detail + ")");
}

}  // namespace

Wire::Wire(std::string base_url) : base_url_(std::move(base_url)) {}

nlohmann::json Wire::get(std::string_view path) const { return command("GET", path, nullptr); }

nlohmann::json Wire::post(std::string_view path, const nlohmann::json& body) const {
  return command("POST", path, &body);
}

nlohmann::json Wire::remove(std::string_view path) const { return command("DELETE", path, nullptr); }

nlohmann::json Wire::command(std::string method, std::string_view path, const nlohmann::json* body) const {
  http::Request request;
  request.method = std::move(method);
  request.url = base_url_ + std::string(path);
  request.timeouts = command_timeouts;
  request.direct = true;
  if (body != nullptr) {
    request.body = body->dump();
    request.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  }
  http::Response response;
  try {
    response = http::fetch(request, max_reply_bytes);
  } catch (const http::HttpError& error) {
    throw_unreachable(error.what());
  }
  return reply_value(response.status, response.body);
}

nlohmann::json reply_value(long status, std::string_view body) {
  const auto reply = nlohmann::json::parse(body, nullptr, false);
  if (!reply.is_object() || !reply.contains("value")) {
    throw WebDriverError(WebDriverErrorCode::unknown_error,
                         "unknown error: not a WebDriver reply (HTTP status " + std::to_string(status) + ")");
  }
  const auto& value = reply["value"];
  // Errors come with an error status; a script's result may well hold an "error" member.
  if (status != 200) {
    const auto code = text_member(value, "error");
    throw WebDriverError(code.empty() ? WebDriverErrorCode::unknown_error : webdriver_error_code(code),
                         text_member(value, "message"));
  }
  return value;
}

std::string element_id(const nlohmann::json& reference) {
  if (reference.is_object()) {
    auto id = text_member(reference, element_key);
    if (!id.empty()) return id;
  }
  throw WebDriverError(WebDriverErrorCode::unknown_error,
                       "unknown error: the driver gave no element reference");
}

}  // namespace tamrivo::webdriver
