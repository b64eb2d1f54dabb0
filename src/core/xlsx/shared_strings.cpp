#include "core/xlsx/shared_strings.h"

#include "core/xlsx/read_errors.h"
#include "core/xlsx/workbook.h"
#include "core/xlsx/xlsx_text.h"
#include "core/xlsx/xml_stream.h"

namespace tamrivo::workbook::detail {
namespace {

constexpr std::size_t max_shared_strings = 2'000'000;

SharedStrings read_items(XmlStream& stream, ReadBudget& budget) {
  auto texts = std::make_shared<TextStore>();
  std::vector<std::string_view> strings;
  BudgetMeter meter(budget);
  std::string current;
  bool in_item = false;
  bool in_text = false;
  std::size_t phonetic_depth = 0;  // depth of the open <rPh>, 0 outside one
  for (auto event = stream.next(); event != XmlStream::Event::done; event = stream.next()) {
    if (event == XmlStream::Event::text) {
      if (in_text) stream.append_text(current);
    } else if (event == XmlStream::Event::start) {
      if (stream.name() == "si") {
        in_item = true;
        current.clear();
      } else if (stream.name() == "rPh" && phonetic_depth == 0) {
        phonetic_depth = stream.depth();
      } else if (stream.name() == "t") {
        in_text = in_item && phonetic_depth == 0;
      }
    } else if (stream.name() == "t") {
      in_text = false;
    } else if (stream.name() == "rPh" && stream.depth() + 1 == phonetic_depth) {
      phonetic_depth = 0;
    } else if (stream.name() == "si" && in_item) {
      if (strings.size() >= max_shared_strings) throw WorkbookError(too_large_message());
      const std::string_view text =
          has_escapes(current) ? texts->keep(decode_escapes(current)) : texts->keep(current);
      meter.count(text.size() + sizeof(std::string_view));
      strings.push_back(text);
      current.clear();
      in_item = false;
    }
  }
  meter.flush();
  return {std::move(texts), std::move(strings)};
}

}  // namespace

SharedStrings parse_shared_strings(std::string_view xml, const std::string& part, ReadBudget& budget) {
  XmlStream stream(xml, part);
  return read_items(stream, budget);
}

SharedStrings parse_shared_strings(XmlSource& source, const std::string& part, ReadBudget& budget) {
  XmlStream stream(source, part);
  return read_items(stream, budget);
}

}  // namespace tamrivo::workbook::detail
