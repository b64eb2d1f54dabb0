#include "core/llm/json_answer.h"

#include <optional>

#include "core/text_util.h"

namespace tamrivo::llm {
namespace {

constexpr std::string_view fence = "```";
constexpr std::string_view json_fence = "```json";

// Bytes of the UTF-8 character that `lead` starts (1 for a stray byte).
std::size_t character_length(char lead) {
  const auto byte = static_cast<unsigned char>(lead);
  return byte < 0x80             ? 1
         : (byte & 0xE0) == 0xC0 ? 2
         : (byte & 0xF0) == 0xE0 ? 3
         : (byte & 0xF8) == 0xF0 ? 4
                                 : 1;
}

// Where the white space (or nothing) that starts at `from` ends. Each character is
// looked at once, so a long answer is read in one pass.
std::size_t after_blanks(std::string_view text, std::size_t from) {
  while (from < text.size()) {
    const std::size_t length = character_length(text[from]);
    if (!is_blank(text.substr(from, length))) break;
    from += length;
  }
  return from;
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
