#include "core/xlsx/xml_pieces.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

namespace tamrivo::workbook::detail {
namespace {

constexpr std::size_t max_pieces = 8;

}  // namespace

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
  // A failure on a worker (out of memory, say) must not end the program: it is kept
  // and passed on here once every worker is done.
  std::vector<std::exception_ptr> failures(count);
  const auto read_guarded = [&](std::size_t k) {
    try {
      read(k);
    } catch (...) {
      failures[k] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> workers;
    for (std::size_t k = 1; k < count; ++k) {
      try {
        workers.emplace_back(read_guarded, k);
      } catch (const std::system_error&) {
        read_guarded(k);  // no thread to be had: read it here
      }
    }
    if (count > 0) read_guarded(0);
  }
  for (const auto& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

}  // namespace tamrivo::workbook::detail
