#pragma once

#include <string>
#include <vector>

#include "core/xlsx/xlsx_archive.h"

namespace tamrivo::xlsx::detail {

struct SheetEntry {
  std::string name;
  std::string part;  // e.g. "xl/worksheets/sheet1.xml"
};

// The structure of a workbook: its worksheets in tab order (as workbook.xml lists
// them, found through its relationships, whatever the part files are called), the
// shared strings and styles parts (empty when absent) and the date system.
struct Package {
  std::vector<SheetEntry> sheets;
  std::string shared_strings_part;
  std::string styles_part;
  bool date1904 = false;
};

Package read_package(XlsxArchive& archive);

// For each cell style (the s attribute of a cell), whether its number format shows
// a date or a time.
std::vector<bool> read_date_styles(XlsxArchive& archive, const std::string& styles_part);

}  // namespace tamrivo::xlsx::detail
