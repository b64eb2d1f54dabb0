#include "core/llm/json_answer.h"

#include <optional>

#include "core/text_util.h"

namespace tamrivo::llm {
namespace {

constexpr std::string_view fence = "```";
constexpr std::string_view json_fence = "```json";

// True when only white space (or nothing) stands between `from` and `to`.
bool blank_between(std::string_view text, std::size_t from, std::size_t to) {
  return is_blank(text.substr(from, to - from));
}

// The last "}" that is followed by optional white space and a fence.
std::optional<std::size_t> last_closing_brace(std::string_view text) {
  for (std::size_t end = text.size(); end > 0; --end) {
    const std::size_t at = end - 1;
    if (text[at] != '}') continue;
    const auto next_fence = text.find(fence, end);
    if (next_fence != std::string_view::npos && blank_between(text, end, next_fence)) return at;
  }
  return std::nullopt;
}

// The "{" that opens the block of the earliest fence followed by white space and "{".
std::optional<std::size_t> first_opening_brace(std::string_view text) {
  for (auto at = text.find(json_fence); at != std::string_view::npos; at = text.find(json_fence, at + 1)) {
    const auto content = at + json_fence.size();
    const auto brace = text.find('{', content);
    if (brace != std::string_view::npos && blank_between(text, content, brace)) return brace;
  }
  return std::nullopt;
}

std::string json_candidate(std::string_view text) {
  const auto open = first_opening_brace(text);
  const auto close = last_closing_brace(text);
  if (open && close && *close > *open) return std::string(text.substr(*open, *close - *open + 1));
  return strip(text);
}

}  // namespace

ModelBody strip_json_format_to_dict(std::string_view text) {
  std::string candidate = json_candidate(text);
  auto parsed = nlohmann::json::parse(candidate, nullptr, false);
  if (parsed.is_discarded()) return candidate;
  return parsed;
}

}  // namespace tamrivo::llm
