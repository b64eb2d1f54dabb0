#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/llm/chat_completions.h"
#include "core/llm/json_answer.h"

namespace tamrivo::llm {

inline constexpr int MAX_TOKENS = 2048;
inline constexpr int TEMPERATURE = 1;

// A reply that lacks what the program reads (first choice, message, text content,
// usage). The message is Korean.
class ModelReplyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Counts from the reply's usage; an entry is empty when the reply lacks that count.
struct TokenUsage {
  std::optional<std::int64_t> input_tokens;
  std::optional<std::int64_t> output_tokens;
  std::optional<std::int64_t> total_tokens;
  bool operator==(const TokenUsage&) const = default;
};

// What one exchange gives: the answer, the reply's id (empty when absent), the usage,
// and why the model stopped (the first choice's finish_reason, empty when absent).
struct ModelResult {
  ModelBody body;
  std::string request_id;
  TokenUsage token_usage;
  std::string finish_reason;
};

// The finish_reason of an answer cut off at max_tokens.
inline constexpr const char* cut_at_token_limit = "length";

// Named options of one call, handed on to _do_invoke.
using InvokeOptions = nlohmann::json;

// The shape of one exchange with a language model: build the request, perform it,
// read the reply. A client belongs to one thread and serves one call at a time.
class ModelClient {
 public:
  virtual ~ModelClient() = default;

  // Another client with the same key and address and no reply yet, for another
  // thread: calls side by side without asking the service server again.
  virtual std::unique_ptr<ModelClient> clone() const = 0;

  // One exchange. A failed call writes its text and a line break to standard output
  // and is rethrown, leaving response() as it was; a reply that cannot be read is
  // thrown without a line.
  ModelResult invoke(const std::string& system_prompt, const std::string& user_text,
                     const InvokeOptions& options = {});

  const std::string& model_id() const { return model_id_; }
  // The members of the last successful reply; empty before the first.
  const nlohmann::json& response() const { return response_; }

 protected:
  // Step 1 of invoke: the request's members other than "model".
  virtual nlohmann::json _build_payload(const std::string& system_prompt, const std::string& user_text) = 0;
  // Step 2: sends the request and returns the reply's members.
  virtual nlohmann::json _do_invoke(const nlohmann::json& payload, const InvokeOptions& options) = 0;

 public:
  // Step 3: reads response() into the result of an exchange.
  virtual ModelResult parse_response() = 0;

 protected:
  ModelClient() = default;
  ModelClient(const ModelClient&) = default;
  ModelClient& operator=(const ModelClient&) = default;

  std::string model_id_;
  nlohmann::json response_ = nlohmann::json::object();
  // A flag that another thread may set to end the call in progress (ModelCallError).
  const std::atomic<bool>* cancelled_ = nullptr;
};

// The client for the hosted Solar Pro2 model.
class SolarClient : public ModelClient {
 public:
  // Asks the service server for the key and base address (key/api); a failure there
  // is thrown and no client is made. `timeouts` limit each model call.
  // `cancelled`, set from another thread, ends that request or a call in progress.
  explicit SolarClient(http::Timeouts timeouts = chat_timeouts, const std::atomic<bool>* cancelled = nullptr);
  std::unique_ptr<ModelClient> clone() const override;

 protected:
  nlohmann::json _build_payload(const std::string& system_prompt, const std::string& user_text) override;
  // Options are not used by this client.
  nlohmann::json _do_invoke(const nlohmann::json& payload, const InvokeOptions& options) override;

 public:
  ModelResult parse_response() override;

 private:
  ModelBody _get_body() const;
  TokenUsage _get_token_usage() const;

  ChatCompletionsClient client_;
};

// A new client, asking the service server again; the one place that picks the model.
// `cancelled`, set from another thread, ends the key request or a call in progress.
std::unique_ptr<ModelClient> get_model_client(const std::atomic<bool>* cancelled = nullptr);

}  // namespace tamrivo::llm
