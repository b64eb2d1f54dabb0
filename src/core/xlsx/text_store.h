#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace tamrivo::workbook::detail {

// Texts held in blocks that never move, so that views into them stay valid as more
// texts come.
class TextStore {
 public:
  std::string_view keep(std::string_view text);

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  std::size_t left_ = 0;
};

}  // namespace tamrivo::workbook::detail
