#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamrivo::server {

// A version as whole numbers, most significant first.
using Version = std::vector<std::uint32_t>;

// "5.3.3" or "120.0.210.91": between `min_parts` and `max_parts` parts of 1 to 9 decimal
// digits, joined by ".". Anything else (signs, blanks, empty parts, "..") gives nothing.
std::optional<Version> parse_version(std::string_view text, std::size_t min_parts, std::size_t max_parts);

// Program versions: one to four parts.
std::optional<Version> parse_program_version(std::string_view text);
// Edge versions: exactly four parts.
std::optional<Version> parse_edge_version(std::string_view text);

// Part by part as numbers; a missing part counts as 0, so 5.3 equals 5.3.0.
std::strong_ordering compare_versions(const Version& a, const Version& b);

// The parts joined by "." without leading zeros.
std::string version_text(const Version& version);

}  // namespace tamrivo::server
