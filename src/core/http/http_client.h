#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamrivo::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Bodies are handed to sinks in chunks of at most this many bytes.
inline constexpr std::size_t chunk_size = 8192;

struct Timeouts {
  std::chrono::milliseconds connect{10'000};
  // Whole call, from connecting to the last body byte.
  std::chrono::milliseconds total{60'000};
  // From the start of the call until the server's status line; zero leaves only `total`.
  std::chrono::milliseconds first_answer{0};
};

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;
  Timeouts timeouts;
  // Connect directly, never through a proxy: for local services such as the WebDriver
  // driver on 127.0.0.1, which a school's proxy cannot reach.
  bool direct = false;
  // Follow redirects (at most 5, http and https only). Off, a redirect is the answer.
  bool follow_redirects = true;
  // Set from another thread, it ends the call within about a second with HttpError.
  const std::atomic<bool>* cancelled = nullptr;

  static Request get(std::string url) {
    Request request;
    request.url = std::move(url);
    return request;
  }
  static Request post(std::string url, std::string body, Headers headers = {}) {
    Request request;
    request.method = "POST";
    request.url = std::move(url);
    request.body = std::move(body);
    request.headers = std::move(headers);
    return request;
  }
};

struct ResponseHead {
  long status = 0;
  Headers headers;  // in arrival order, names as sent
  // The last value of a header, its name compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

struct Response : ResponseHead {
  std::string body;
};

// Transport failures: unreachable host, time-out, TLS failure, a body over its limit.
class HttpError : public std::runtime_error {
 public:
  explicit HttpError(const std::string& message, bool transient = false)
      : std::runtime_error(message), transient_(transient) {}
  // A failure that may pass by itself: no connection, a dropped connection, a time-out.
  bool transient() const { return transient_; }

 private:
  bool transient_;
};

// Called once the status and headers are known; return false to leave the body unread.
using HeadHandler = std::function<bool(const ResponseHead&)>;
// Receives the body in order, in chunks of at most chunk_size bytes.
using BodySink = std::function<void(std::string_view chunk)>;

// Makes every later call verify HTTPS against the operating system's certificate
// store (Windows: the system's trusted roots, revocation best effort) and honour the
// system's proxy settings. Called once at start, before any connection.
void use_system_certificate_store();

// The teacher's words for a transfer that libcurl ended with `curl_code`: what went
// wrong and what to check, then the library's own `detail` in brackets for support.
std::string describe_transfer_failure(int curl_code, std::string_view detail);

// Blocking call with the body streamed to `sink`. An exception thrown by a handler
// or sink ends the transfer and is passed on unchanged.
ResponseHead fetch_streamed(const Request& request, const HeadHandler& on_head, const BodySink& sink);

// Blocking call with the whole body in memory, at most `max_body_bytes` of it.
Response fetch(const Request& request, std::size_t max_body_bytes = 16 * 1024 * 1024);

}  // namespace tamrivo::http
