/*
 * Splits XML at start tags and runs a reader over the pieces on several threads. The calling
 * thread takes piece 0 itself.
 */
#include "core/xlsx/xml_pieces.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace tamrivo::workbook::detail {
namespace {

constexpr std::size_t max_pieces = 8;

}  // namespace

// hardware_concurrency may be 0 when unknown; cut_at_tags then still gives one piece.
std::size_t piece_threads() { return std::min<std::size_t>(max_pieces, std::thread::hardware_concurrency()); }

bool is_tag_at(std::string_view xml, std::size_t at, std::string_view name) {
  const std::size_t after = at + 1 + name.size();
  if (xml.substr(at, 1) != "<" || xml.substr(at + 1, name.size()) != name || after >= xml.size())
    return false;
  const char next = xml[after];
  return next == ' ' || next == '>' || next == '/' || next == '\t' || next == '\n' || next == '\r';
}

std::vector<std::string_view> cut_at_tags(std::string_view area, std::string_view name, std::size_t count) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t k = 1; k < count; ++k) {
    // Starting past the last cut keeps the same tag from being found twice, so one long element
    // may leave fewer pieces than asked for.
    std::size_t cut = std::max(start + 1, area.size() / count * k);
    while ((cut = area.find('<', cut)) != std::string_view::npos && !is_tag_at(area, cut, name)) ++cut;
    if (cut == std::string_view::npos) break;
    pieces.push_back(area.substr(start, cut - start));
    start = cut;
  }
  pieces.push_back(area.substr(start));
  return pieces;
}

void read_in_parallel(std::size_t count, const std::function<void(std::size_t)>& read) {
  std::vector<std::jthread> workers;
  for (std::size_t k = 1; k < count; ++k) {
    try {
      workers.emplace_back(read, k);
    } catch (const std::system_error&) {
      read(k);  // no thread to be had: read it here
    }
  }
  // Leaving the function destroys the jthreads, which joins them. An exception escaping read on a
  // worker would end the process.
  if (count > 0) read(0);
}

}  // namespace tamrivo::workbook::detail
