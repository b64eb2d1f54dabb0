/*
 * Runs one exchange with the model: invoke() builds the payload, sends it, stores the reply in
 * response_ and has parse_response() read that member. SolarClient supplies these steps on top of
 * a ChatCompletionsClient, whose key and address it fetches once at construction. Clones copy that
 * connection and the pointer to the cancel flag, so setting the one flag ends the calls of them
 * all.
 */
#include "core/llm/model_client.h"

#include <iostream>

#include "core/http/service_server.h"

namespace tamrivo::llm {
namespace {

ChatCompletionsClient client_from_service_server(http::Timeouts timeouts,
                                                 const std::atomic<bool>* cancelled) {
  // The key request runs under its own time limits; `timeouts` applies only to the model calls
  // made later.
  auto [api_key, endpoint] = http::get_api_key(http::key_timeouts, cancelled);
  return ChatCompletionsClient(std::move(api_key), endpoint, timeouts);
}

// Null counts as missing. The result refers into `value`, which must outlive it.
const nlohmann::json& required_member(const nlohmann::json& value, const char* name) {
  if (!value.is_object() || !value.contains(name) || value[name].is_null()) {
    throw ModelReplyError(std::string("AI 응답에 ") + name + " 항목이 없습니다.");
  }
  return value[name];
}

std::string text_or_empty(const nlohmann::json& value, const char* name) {
  if (!value.is_object()) return {};
  const auto member = value.find(name);
  return member != value.end() && member->is_string() ? member->get<std::string>() : std::string();
}

// A count that is not an integer, such as 12.0 or "12", is treated like an absent one.
std::optional<std::int64_t> count_of(const nlohmann::json& usage, const char* name) {
  if (!usage.contains(name) || !usage[name].is_number_integer()) return std::nullopt;
  return usage[name].get<std::int64_t>();
}

}  // namespace

ModelResult ModelClient::invoke(const std::string& system_prompt, const std::string& user_text,
                                const InvokeOptions& options) {
  const nlohmann::json payload = _build_payload(system_prompt, user_text);
  nlohmann::json reply;
  try {
    reply = _do_invoke(payload, options);
  } catch (const std::exception& error) {
    std::cout << error.what() << '\n' << std::flush;
    throw;
  }
  // Stored before it is read, so after a ModelReplyError response() holds the reply that could not
  // be read, not the previous one.
  response_ = std::move(reply);
  return parse_response();
}

SolarClient::SolarClient(http::Timeouts timeouts, const std::atomic<bool>* cancelled)
    : client_(client_from_service_server(timeouts, cancelled)) {
  model_id_ = "solar-pro2";
  cancelled_ = cancelled;
}

std::unique_ptr<ModelClient> SolarClient::clone() const {
  auto copy = std::make_unique<SolarClient>(*this);
  copy->response_ = nlohmann::json::object();
  return copy;
}

nlohmann::json SolarClient::_build_payload(const std::string& system_prompt, const std::string& user_text) {
  // Both texts go joined into a single system message with nothing put between them; the
  // separation has to come from the end of the system prompt.
  const nlohmann::json part = {{"type", "text"}, {"text", system_prompt + user_text}};
  const nlohmann::json message = {{"role", "system"}, {"content", nlohmann::json::array({part})}};
  return {{"max_tokens", MAX_TOKENS},
          {"temperature", TEMPERATURE},
          {"messages", nlohmann::json::array({message})},
          {"response_format", nlohmann::json::object()}};
}

nlohmann::json SolarClient::_do_invoke(const nlohmann::json& payload, const InvokeOptions&) {
  nlohmann::json request = payload;
  request["model"] = model_id_;
  return client_.create(request, cancelled_);
}

// The order matters: _get_body() throws unless "choices" is a non-empty array, so the at(0) below
// finds an entry. The usage is checked before the result is built, so a reply without it fails
// even when its answer was readable.
ModelResult SolarClient::parse_response() {
  ModelBody body = _get_body();
  std::string request_id = text_or_empty(response_, "id");
  TokenUsage usage = _get_token_usage();
  return {std::move(body), std::move(request_id), usage,
          text_or_empty(response_.at("choices").at(0), "finish_reason")};
}

ModelBody SolarClient::_get_body() const {
  const auto& choices = required_member(response_, "choices");
  if (!choices.is_array() || choices.empty()) throw ModelReplyError("AI 응답에 답변이 없습니다.");
  const auto& content = required_member(required_member(choices.front(), "message"), "content");
  if (!content.is_string()) throw ModelReplyError("AI 응답의 답변이 글이 아닙니다.");
  // An answer that is not JSON is no error here; the body then holds its text, and the caller must
  // check which of the two it got.
  return strip_json_format_to_dict(content.get<std::string>());
}

// The usage object itself is required, but a single count may be missing and is then left empty.
TokenUsage SolarClient::_get_token_usage() const {
  const auto& usage = required_member(response_, "usage");
  if (!usage.is_object()) throw ModelReplyError("AI 응답의 usage 항목을 읽을 수 없습니다.");
  return {count_of(usage, "prompt_tokens"), count_of(usage, "completion_tokens"),
          count_of(usage, "total_tokens")};
}

std::unique_ptr<ModelClient> get_model_client(const std::atomic<bool>* cancelled) {
  return std::make_unique<SolarClient>(chat_timeouts, cancelled);
}

}  // namespace tamrivo::llm
