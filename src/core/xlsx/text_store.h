#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace tamrivo::xlsx::detail {

// Texts held in blocks that never move, so that views into them stay valid as more
// texts come. The blocks lie apart from the heap: their pages are taken as they are
// written and go back to the system with the store, whichever thread filled it,
// instead of staying in that thread's heap for the next read.
class TextStore {
 public:
  std::string_view keep(std::string_view text);

 private:
  struct Unmap {
    std::size_t size;
    void operator()(char* block) const;
  };
  using Block = std::unique_ptr<char[], Unmap>;
  static Block map(std::size_t size);

  std::vector<Block> blocks_;
  char* free_ = nullptr;
  std::size_t left_ = 0;
};

}  // namespace tamrivo::xlsx::detail
