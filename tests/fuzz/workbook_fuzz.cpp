// Whole .xlsx files: the zip container, the package structure, styles, shared
// strings and every sheet. Any outcome but WorkbookError or a workbook is a fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/xlsx/workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    tamrivo::workbook::read_workbook_bytes(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const tamrivo::workbook::WorkbookError&) {
  }
  return 0;
}
