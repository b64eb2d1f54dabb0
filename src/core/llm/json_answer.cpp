#include "core/llm/json_answer.h"

#include <optional>

#include "core/text_util.h"

namespace tamrivo::llm {
namespace {

constexpr std::string_view fence = "```";
constexpr std::string_view json_fence = "```json";

// Where the white space (or nothing) that starts at `from` ends.
std::size_t after_blanks(std::string_view text, std::size_t from) {
  return from + leading_blank_length(text.substr(from));
}

// The last "}" that is followed by optional white space and a fence.
std::optional<std::size_t> last_closing_brace(std::string_view text) {
  for (std::size_t at = text.size(); at-- > 0;) {
    if (text[at] == '}' && text.substr(after_blanks(text, at + 1)).starts_with(fence)) return at;
  }
  return std::nullopt;
}

// The "{" that opens the block of the earliest fence followed by white space and "{".
std::optional<std::size_t> first_opening_brace(std::string_view text) {
  for (auto at = text.find(json_fence); at != std::string_view::npos; at = text.find(json_fence, at + 1)) {
    const auto brace = after_blanks(text, at + json_fence.size());
    if (brace < text.size() && text[brace] == '{') return brace;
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
