#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/xlsx/read_budget.h"
#include "core/xlsx/shared_strings.h"
#include "core/xlsx/workbook.h"

namespace tamrivo::workbook::detail {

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

}  // namespace tamrivo::workbook::detail
