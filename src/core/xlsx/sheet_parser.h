#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/xlsx/read_budget.h"
#include "core/xlsx/shared_strings.h"
#include "core/xlsx/workbook.h"
#include "core/xlsx/xml_stream.h"

namespace tamrivo::xlsx::detail {

struct SheetContext {
  const SharedStrings& shared_strings;
  ReadBudget& budget;
  const std::vector<bool>& date_styles;  // by cell style index
  bool date1904 = false;
};

// Reads the cells of one worksheet part, a large one in pieces of whole rows on
// several threads with the same result as one pass. Cells that hold no value
// (formatting only) are skipped at once, so a sheet full of them stays fast. What
// the sheet holds is counted against the context's budget.
Sheet parse_sheet(std::string_view xml, const std::string& part, const SheetContext& context);
// The same in one pass from a stream, never holding the part whole; `stated_size`
// is what the archive says it holds, a hint.
Sheet parse_sheet(XmlSource& source, std::size_t stated_size, const std::string& part,
                  const SheetContext& context);
// The same from a stream in pieces of whole rows on several threads, as they are
// unpacked; nothing when the part must be read again in one pass, which gives the
// verdict (a piece failed, rows without numbers, no end to the rows).
std::optional<Sheet> parse_sheet_in_pieces(XmlSource& source, std::size_t stated_size,
                                           const std::string& part, const SheetContext& context);

}  // namespace tamrivo::xlsx::detail
