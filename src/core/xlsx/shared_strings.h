#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tamrivo::workbook::detail {

// The shared string table: one entry per <si>, also an empty one, each the text of
// its runs joined, phonetic runs (<rPh>) left out and _xHHHH_ escapes decoded.
std::vector<std::string> parse_shared_strings(std::string_view xml, const std::string& part);

}  // namespace tamrivo::workbook::detail
