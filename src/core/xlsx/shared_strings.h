#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/xlsx/read_budget.h"
#include "core/xlsx/text_store.h"
#include "core/xlsx/xml_stream.h"

namespace tamrivo::xlsx::detail {

// The shared string table: one entry per <si>, also an empty one, each the text of
// its runs joined, phonetic runs (<rPh>) left out and _xHHHH_ escapes decoded. Cells
// view these texts; `texts` holds them.
struct SharedStrings {
  std::shared_ptr<const void> texts;
  std::vector<std::string_view> items;
};

SharedStrings parse_shared_strings(std::string_view xml, const std::string& part, ReadBudget& budget);
SharedStrings parse_shared_strings(XmlSource& source, const std::string& part, ReadBudget& budget);
// The same from a stream in pieces of whole items on several threads, as they are
// unpacked; nothing when the table must be read again in one pass, which gives the
// verdict.
std::optional<SharedStrings> parse_shared_strings_in_pieces(XmlSource& source, const std::string& part,
                                                            ReadBudget& budget);

}  // namespace tamrivo::xlsx::detail
