#pragma once

// What an XmlStream reads from a text, for comparing the ways it can be read.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "core/xlsx/workbook.h"
#include "core/xlsx/xml_stream.h"

namespace tamrivo::test {

// Hands out a text in pieces of at most `step` bytes.
class PiecewiseSource : public workbook::detail::XmlSource {
 public:
  PiecewiseSource(std::string_view text, std::size_t step) : text_(text), step_(step) {}

  std::size_t read(char* out, std::size_t room) override {
    const std::size_t count = std::min({room, step_, text_.size()});
    std::memcpy(out, text_.data(), count);
    text_.remove_prefix(count);
    return count;
  }

 private:
  std::string_view text_;
  std::size_t step_;
};

// Every event with its name, depth, attributes and text, or at the end "failed".
inline std::string transcript(workbook::detail::XmlStream& stream) {
  using Event = workbook::detail::XmlStream::Event;
  std::string lines;
  try {
    for (auto event = stream.next(); event != Event::done; event = stream.next()) {
      lines += std::to_string(static_cast<int>(event)) + " " + std::to_string(stream.depth());
      if (event != Event::text) lines += " " + std::string(stream.name());
      if (event == Event::start) {
        stream.for_each_attribute([&](std::string_view name, std::string_view value) {
          lines += " " + std::string(name) + "=" + std::string(value);
        });
      } else if (event == Event::text) {
        stream.append_text(lines += " ");
      }
      lines += "\n";
    }
  } catch (const workbook::WorkbookError&) {
    lines += "failed";
  }
  return lines;
}

}  // namespace tamrivo::test
