/*
 * Converts dotted version text to a list of numbers and back, and orders such lists. Parsing cuts
 * the text at each dot and hands every piece to one digit parser, whose refusal fails the whole
 * text; the two named parsers differ only in how many parts they allow.
 */
#include "server/versions.h"

#include <algorithm>

namespace tamrivo::server {
namespace {

// Nine digits reach at most 999999999, which fits 32 bits; ten could pass 4294967295 and wrap, so
// parse_part needs no overflow check.
constexpr std::size_t max_part_digits = 9;

std::optional<std::uint32_t> parse_part(std::string_view digits) {
  if (digits.empty() || digits.size() > max_part_digits) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text, std::size_t min_parts, std::size_t max_parts) {
  Version version;
  while (true) {
    const auto dot = text.find('.');
    // Without a dot, substr takes the whole rest. "5." leaves an empty last piece, which
    // parse_part refuses.
    const auto part = parse_part(text.substr(0, dot));
    if (!part || version.size() == max_parts) return std::nullopt;
    version.push_back(*part);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  if (version.size() < min_parts) return std::nullopt;
  return version;
}

std::optional<Version> parse_program_version(std::string_view text) { return parse_version(text, 1, 4); }

std::optional<Version> parse_edge_version(std::string_view text) { return parse_version(text, 4, 4); }

std::strong_ordering compare_versions(const Version& a, const Version& b) {
  const std::size_t parts = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < parts; ++i) {
    const std::uint32_t left = i < a.size() ? a[i] : 0;
    const std::uint32_t right = i < b.size() ? b[i] : 0;
    if (left != right) return left <=> right;
  }
  return std::strong_ordering::equal;
}

std::string version_text(const Version& version) {
  std::string text;
  for (const auto part : version) {
    if (!text.empty()) text += '.';
    text += std::to_string(part);
  }
  return text;
}

}  // namespace tamrivo::server
