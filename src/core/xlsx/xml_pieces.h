#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace tamrivo::workbook::detail {

// Large parts are read in pieces of whole elements on several threads. A piece
// starts at a start tag of the element that repeats: outside comments, CDATA and
// processing instructions (a piece with one fails to read) a "<" is always markup,
// so the cut is exact. What lies around the repeated elements is checked apart.
constexpr std::size_t min_piece_size = 1u << 20;

// The threads a part may be read on.
std::size_t piece_threads();

// Whether a start tag <name ...>, <name> or <name/> begins at xml[at].
bool is_tag_at(std::string_view xml, std::size_t at, std::string_view name);

// `area` in up to `count` pieces of about equal size, each after the first
// beginning at a <name> tag.
std::vector<std::string_view> cut_at_tags(std::string_view area, std::string_view name, std::size_t count);

// read(k) for every k below `count`, each on a thread of its own where one is to
// be had; returns when all are done.
void read_in_parallel(std::size_t count, const std::function<void(std::size_t)>& read);

}  // namespace tamrivo::workbook::detail
