#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/http/http_client.h"

namespace tamrivo::llm {

// A call to the model interface that failed: no connection, time-out, an error
// status (refused key, unknown model) or a reply that is not a JSON object. The
// message is Korean and never holds the key.
class ModelCallError : public std::runtime_error {
 public:
  explicit ModelCallError(const std::string& message, bool transient = false,
                          std::optional<std::chrono::seconds> retry_after = std::nullopt, long status = 0)
      : std::runtime_error(message), transient_(transient), retry_after_(retry_after), status_(status) {}
  // Worth asking again: no or a dropped connection, a time-out, 429 or a 5xx status.
  bool transient() const { return transient_; }
  // The wait that the interface asked for (Retry-After in seconds), when it did.
  std::optional<std::chrono::seconds> retry_after() const { return retry_after_; }
  // The interface's HTTP status; 0 when it gave none.
  long status() const { return status_; }
  // 429 or 503: the interface has more calls than it takes right now.
  bool asks_for_fewer_calls() const { return status_ == 429 || status_ == 503; }

 private:
  bool transient_;
  std::optional<std::chrono::seconds> retry_after_;
  long status_;
};

// Time limits of one model call; an answer of 2048 tokens can take a while.
inline constexpr http::Timeouts chat_timeouts{std::chrono::seconds(10), std::chrono::minutes(3)};

// The connection to an OpenAI-compatible chat-completions interface. It holds the
// key in memory only and sends it as a bearer token, nowhere else.
class ChatCompletionsClient {
 public:
  // `base_url` with or without a trailing "/". It must be https (plain http only to
  // this computer), so the key never travels in the clear; otherwise ModelCallError.
  ChatCompletionsClient(std::string api_key, const std::string& base_url,
                        http::Timeouts timeouts = chat_timeouts);

  // POSTs `request` to chat/completions below the base address; returns the reply.
  // Redirects are not followed: the notes go to the checked address or nowhere. When
  // `cancelled` is set meanwhile, the call ends with ModelCallError.
  nlohmann::json create(const nlohmann::json& request, const std::atomic<bool>* cancelled = nullptr) const;

 private:
  std::string error_text(const http::Response& response) const;

  std::string api_key_;
  std::string url_;
  http::Timeouts timeouts_;
};

}  // namespace tamrivo::llm
