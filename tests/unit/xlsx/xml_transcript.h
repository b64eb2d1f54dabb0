#pragma once

// What an XmlStream reads from a text, for comparing the ways it can be read.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "core/xlsx/shared_strings.h"
#include "core/xlsx/sheet_parser.h"
#include "core/xlsx/workbook.h"
#include "core/xlsx/xml_stream.h"

namespace tamrivo::test {

// Hands out a text in pieces of at most `step` bytes.
class PiecewiseSource : public xlsx::detail::XmlSource {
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

// All that `source` gives, read `step` bytes at a time.
inline std::string read_all(xlsx::detail::XmlSource& source, std::size_t step) {
  std::string bytes(step, '\0');
  std::string all;
  for (std::size_t count; (count = source.read(bytes.data(), bytes.size())) != 0;)
    all.append(bytes, 0, count);
  return all;
}

// Every event with its name, depth, attributes and text, or at the end "failed".
inline std::string transcript(xlsx::detail::XmlStream& stream) {
  using Event = xlsx::detail::XmlStream::Event;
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
  } catch (const xlsx::WorkbookError&) {
    lines += "failed";
  }
  return lines;
}

// The items of a shared string table, each after its length, or "failed".
inline std::string strings_transcript(auto read) {
  std::string lines;
  try {
    xlsx::detail::ReadBudget budget;
    for (const auto item : read(budget).items) lines += std::to_string(item.size()) + ":" + std::string(item);
  } catch (const xlsx::WorkbookError&) {
    lines += "failed";
  }
  return lines;
}

// Every cell of a sheet with its place, type and value, or "failed".
inline std::string sheet_transcript(const xlsx::detail::SheetContext& context, auto read) {
  std::string lines;
  try {
    const xlsx::Sheet sheet = read(context);
    for (std::size_t r = 0; r < sheet.row_count(); ++r) {
      for (const auto& placed : sheet.row(r).cells) {
        char number[32];
        const auto end = std::to_chars(number, number + sizeof number, placed.cell.number).ptr;
        lines += std::to_string(placed.row) + "," + std::to_string(placed.column) + " " +
                 std::to_string(static_cast<int>(placed.cell.type)) + " " + std::string(number, end) + " " +
                 std::string(placed.cell.text) + "\n";
      }
    }
  } catch (const xlsx::WorkbookError&) {
    lines += "failed";
  }
  return lines;
}

// A sheet's XML read whole (its rows in pieces, as plain markup where they are),
// read from a stream in one pass by XmlStream, and from a stream in pieces: all
// must agree.
inline std::string sheet_whole(const xlsx::detail::SheetContext& context, std::string_view xml) {
  return sheet_transcript(context, [&](const auto& c) { return xlsx::detail::parse_sheet(xml, "s", c); });
}
inline std::string sheet_in_one_pass(const xlsx::detail::SheetContext& context, std::string_view xml,
                                     std::size_t step) {
  return sheet_transcript(context, [&](const auto& c) {
    PiecewiseSource source(xml, step);
    return xlsx::detail::parse_sheet(source, xml.size(), "s", c);
  });
}

// The same from a stream in pieces as it comes, or, where the pieces cannot make it,
// read again in one pass.
inline std::string sheet_streamed_in_pieces(const xlsx::detail::SheetContext& context, std::string_view xml,
                                            std::size_t step) {
  return sheet_transcript(context, [&](const auto& c) {
    PiecewiseSource source(xml, step);
    if (auto sheet = xlsx::detail::parse_sheet_in_pieces(source, xml.size(), "s", c))
      return std::move(*sheet);
    PiecewiseSource again(xml, step);
    return xlsx::detail::parse_sheet(again, xml.size(), "s", c);
  });
}

}  // namespace tamrivo::test
