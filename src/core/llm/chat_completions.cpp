/*
 * Posts one JSON request to a chat-completions address and reports transport failures, refusals
 * and unreadable replies as ModelCallError. The constructor checks the address, so no client
 * exists for a refused one. create() then sorts what comes back in a fixed order: a transport
 * failure, a status outside 200 to 299, a body that is not a JSON object, and last the parsed
 * reply. The error carries the transient flag, the status and the requested wait for a caller that
 * may ask again, while error_text() builds the message and masks the key in it.
 */
#include "core/llm/chat_completions.h"

#include <cctype>
#include <string_view>

#include "core/settings/build_settings.h"

namespace tamrivo::llm {
namespace {

// Counted in bytes, not characters: a Hangul syllable takes three in UTF-8, so about 100 of them
// fit. The "..." of a shortened text comes on top.
constexpr std::size_t max_detail_bytes = 300;

// An empty port is refused, so "localhost:" does not pass; the range of the number is not checked.
bool is_port(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// https, or plain http to this computer: the host part names the loopback exactly, so
// that "http://127.0.0.1:1@elsewhere/" (a user name in front of another host) is refused.
bool is_allowed_address(std::string_view url) {
  if (url.starts_with("https://")) return true;
  constexpr std::string_view http = "http://";
  if (!url.starts_with(http)) return false;
  std::string_view authority = url.substr(http.size());
  authority = authority.substr(0, authority.find_first_of("/?#"));
  for (const std::string_view host : {"127.0.0.1", "localhost", "[::1]"}) {
    if (authority == host) return true;
    if (authority.starts_with(host) && authority.substr(host.size(), 1) == ":" &&
        is_port(authority.substr(host.size() + 1))) {
      return true;
    }
  }
  return false;
}

std::string chat_url(const std::string& base_url) {
  return base_url.ends_with('/') ? base_url + "chat/completions" : base_url + "/chat/completions";
}

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 character.
std::string shortened(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // text[end] is the first byte to be dropped. If it continues a character, the cut moves back to
  // that character's first byte: with limit 300 and a three-byte character starting at 299, the
  // cut falls at 299.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end) + "...";
}

std::string lower_ascii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Every occurrence of `part` in any letter case ("Bearer KEY" as well as "bearer key").
void replace_all_ignoring_case(std::string& text, const std::string& part, std::string_view with) {
  // find() matches an empty needle at every position, so the loop below would not end.
  if (part.empty()) return;
  const std::string needle = lower_ascii(part);
  std::string folded = lower_ascii(text);
  // The search runs in the lowercase copy and the same replacement is made in both strings.
  // Lowercasing byte by byte keeps the length, so a position found in one holds for the other.
  // Continuing behind the replacement keeps it from being matched again.
  for (auto at = folded.find(needle); at != std::string::npos; at = folded.find(needle, at + with.size())) {
    text.replace(at, part.size(), with);
    folded.replace(at, part.size(), with);
  }
}

bool is_transient_status(long status) { return status == 429 || (status >= 500 && status <= 599); }

// Retry-After as a whole number of seconds; its date form is not used.
std::optional<std::chrono::seconds> retry_after_of(const http::Response& response) {
  const auto value = response.header("Retry-After");
  // At most nine digits, so the largest value, 999999999, fits a 32-bit long and stol cannot
  // throw.
  if (!value || value->empty() || value->size() > 9 ||
      value->find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::chrono::seconds(std::stol(*value));
}

// The interface's own explanation, {"error": {"message": ...}}, when it gives one.
std::string interface_message(const std::string& body) {
  // Parsing without exceptions gives a discarded value for a body such as an HTML page; it is no
  // object, so the result is empty and the message shows the status alone.
  const auto reply = nlohmann::json::parse(body, nullptr, false);
  if (!reply.is_object() || !reply.contains("error")) return {};
  const auto& error = reply["error"];
  if (error.is_string()) return error.get<std::string>();
  if (error.is_object() && error.contains("message") && error["message"].is_string()) {
    return error["message"].get<std::string>();
  }
  return {};
}

// What the teacher can do about a refusal; nothing for refusals that only support can read.
std::string refusal_advice(long status) {
  const std::string& support = settings::build_settings().support_email;
  if (status == 401)
    return "사용 권한이 확인되지 않았습니다. 잠시 후 다시 시도해 주시고, 계속되면 " + support +
           "로 알려 주세요.";
  if (status == 403) return "학교 방화벽이나 프록시가 AI 서버를 막고 있지 않은지 확인해 주세요.";
  if (status == 413) return "보낸 내용이 너무 깁니다. 학생별 특성을 조금 줄여서 다시 시도해 주세요.";
  if (status == 429) return "요청이 몰려 있습니다. 잠시 후 다시 시도해 주세요.";
  if (status >= 500 && status <= 599)
    return "서버에 일시적인 문제가 있을 수 있으니 잠시 후 다시 시도해 주세요.";
  return {};
}

}  // namespace

ChatCompletionsClient::ChatCompletionsClient(std::string api_key, const std::string& base_url,
                                             http::Timeouts timeouts)
    : api_key_(std::move(api_key)), url_(chat_url(base_url)), timeouts_(timeouts) {
  if (!is_allowed_address(base_url)) throw ModelCallError("AI 서버 주소가 안전한 https 주소가 아닙니다.");
}

nlohmann::json ChatCompletionsClient::create(const nlohmann::json& request,
                                             const std::atomic<bool>* cancelled) const {
  auto post = http::Request::post(
      url_, request.dump(), {{"Authorization", "Bearer " + api_key_}, {"Content-Type", "application/json"}});
  post.timeouts = timeouts_;
  post.follow_redirects = false;
  post.cancelled = cancelled;
  http::Response response;
  try {
    response = http::fetch(post);
  } catch (const http::HttpError& error) {
    // No status is passed on, so it stays 0 and asks_for_fewer_calls() is false for a lost
    // connection, even when the failure is transient.
    throw ModelCallError(std::string("AI 서버에 요청하지 못했습니다. ") + error.what(), error.transient());
  }
  // A redirect ends here too, as a 3xx that is not transient, because it is not followed.
  if (response.status < 200 || response.status >= 300) {
    throw ModelCallError(error_text(response), is_transient_status(response.status), retry_after_of(response),
                         response.status);
  }
  auto reply = nlohmann::json::parse(response.body, nullptr, false);
  if (!reply.is_object()) throw ModelCallError("AI 서버의 응답을 읽을 수 없습니다.");
  return reply;
}

std::string ChatCompletionsClient::error_text(const http::Response& response) const {
  std::string text = "AI 서버가 요청을 처리하지 않았습니다.";
  if (const std::string advice = refusal_advice(response.status); !advice.empty()) text += " " + advice;
  text += " (HTTP " + std::to_string(response.status);
  std::string detail = interface_message(response.body);
  // Masked before shortening: a key that straddles the cut would no longer match, and its first
  // part would stay in the message.
  replace_all_ignoring_case(detail, api_key_, "***");
  if (!detail.empty()) text += ": " + shortened(detail, max_detail_bytes);
  return text + ")";
}

}  // namespace tamrivo::llm
