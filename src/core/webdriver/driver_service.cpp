/*
 * Starts a browser driver process on a free loopback port and holds the constructor until the
 * driver reports itself ready. It polls /status, so a constructed DriverService has a url_ that
 * has already answered. A failed launch, an early end of the driver and a timeout all become a
 * session_not_created error.
 */
#include "core/webdriver/driver_service.h"

#include <chrono>
#include <thread>

#include "core/errors.h"
#include "core/http/http_client.h"
#include "core/webdriver/wire.h"
#include "platform/network.h"
#include "platform/text.h"

namespace tamrivo::webdriver {
namespace {

using namespace std::chrono_literals;

constexpr auto ready_limit = 30s;
constexpr auto ready_polling = 50ms;
constexpr http::Timeouts status_timeouts{1s, 2s};

[[noreturn]] void throw_not_started(const std::filesystem::path& executable, const std::string& why) {
  throw WebDriverError(
      WebDriverErrorCode::session_not_created,
      "session not created: cannot start " + platform::path_to_utf8(executable) + " (" + why + ")");
}

bool answers_ready(const std::string& url) {
  auto request = http::Request::get(url + "/status");
  request.timeouts = status_timeouts;
  request.direct = true;
  try {
    const auto response = http::fetch(request);
    // A driver that answers without a true "ready" counts the same as one that does not answer
    // yet: the caller polls again.
    const auto value = reply_value(response.status, response.body);
    return value.is_object() && value.value("ready", false);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

DriverService::DriverService(const std::filesystem::path& executable) {
  int port = 0;
  try {
    port = platform::free_loopback_port();
    process_ = std::make_unique<platform::ChildProcess>(
        executable, std::vector<std::string>{"--port=" + std::to_string(port)});
  } catch (const std::exception& error) {
    throw_not_started(executable, error.what());
  }
  url_ = "http://127.0.0.1:" + std::to_string(port);
  // The steady clock keeps the limit independent of changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + ready_limit;
  while (!answers_ready(url_)) {
    // Checked after each failed poll, so a driver that ended at once is reported without waiting
    // out the 30 seconds.
    if (!process_->running()) throw_not_started(executable, "the driver ended");
    if (std::chrono::steady_clock::now() >= deadline) throw_not_started(executable, "no answer from /status");
    std::this_thread::sleep_for(ready_polling);
  }
}

}  // namespace tamrivo::webdriver
