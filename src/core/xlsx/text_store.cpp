#include "core/xlsx/text_store.h"

#include <cstring>

namespace tamrivo::workbook::detail {
namespace {

constexpr std::size_t block_size = 1u << 16;

}  // namespace

std::string_view TextStore::keep(std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > block_size / 4) {
    // A long text gets a block of its own, so that no room is left unused.
    auto& block = blocks_.emplace_back(std::make_unique_for_overwrite<char[]>(text.size()));
    std::memcpy(block.get(), text.data(), text.size());
    return {block.get(), text.size()};
  }
  if (text.size() > left_) {
    free_ = blocks_.emplace_back(std::make_unique_for_overwrite<char[]>(block_size)).get();
    left_ = block_size;
  }
  std::memcpy(free_, text.data(), text.size());
  const std::string_view kept(free_, text.size());
  free_ += text.size();
  left_ -= text.size();
  return kept;
}

}  // namespace tamrivo::workbook::detail
