#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <variant>

namespace tamrivo::llm {

// The model's answer: its parsed JSON value (normally an object from student number
// text to comment text), or the candidate text itself when that does not parse.
using ModelBody = std::variant<nlohmann::json, std::string>;

// Takes the JSON out of a model's answer text. The candidate is the first fenced
// block: the earliest "```json" followed by optional white space and a "{", running
// from that "{" to the last "}" of the whole text that is followed by optional white
// space and "```"; without such a block it is the whole text, trimmed. A member name
// that occurs twice in one object keeps its last value.
ModelBody strip_json_format_to_dict(std::string_view text);

}  // namespace tamrivo::llm
