#include "core/xlsx/text_store.h"

#include <cstring>

#include "platform/memory.h"

namespace tamrivo::xlsx::detail {
namespace {

// Room no page of which is taken before it is written, so a block can be large.
constexpr std::size_t block_size = 1u << 20;

}  // namespace

void TextStore::Unmap::operator()(char* block) const { platform::unmap_pages(block, size); }

TextStore::Block TextStore::map(std::size_t size) {
  return Block(static_cast<char*>(platform::map_pages(size)), Unmap{size});
}

std::string_view TextStore::keep(std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > block_size / 4) {
    // A long text gets a block of its own, so that no room is left unused.
    const auto& block = blocks_.emplace_back(map(text.size()));
    std::memcpy(block.get(), text.data(), text.size());
    return {block.get(), text.size()};
  }
  if (text.size() > left_) {
    free_ = blocks_.emplace_back(map(block_size)).get();
    left_ = block_size;
  }
  std::memcpy(free_, text.data(), text.size());
  const std::string_view kept(free_, text.size());
  free_ += text.size();
  left_ -= text.size();
  return kept;
}

}  // namespace tamrivo::xlsx::detail
