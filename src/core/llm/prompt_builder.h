#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tamrivo::llm {

// Student number text → note text, in the order of the notes table.
using NoteEntries = std::vector<std::pair<std::string, std::string>>;

// The instructions for writing 행동특성및종합의견 in the register of `school_level`
// ("유치원", "초등학교", "중학교" or "고등학교"), inserted unchanged. It ends in a line of
// blanks that the user text follows directly.
std::string build_haengteuk_system_prompt(const std::string& school_level = "초등학교");

// One batch as the model reads it: "{", one line ` 번호: "특성"` per student, joined by
// ",\n", then "}". Notes go in unchanged, quotes and line breaks included.
std::string build_haengteuk_user_text(const NoteEntries& batch);

// Consecutive runs of `batch_size` entries in order; only the last may be shorter.
// An empty mapping gives no batches. Throws std::invalid_argument for a size of 0.
std::vector<NoteEntries> split_full_dict_into_batch(const NoteEntries& full_dict, std::size_t batch_size = 4);

}  // namespace tamrivo::llm
