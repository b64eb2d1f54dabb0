// Whole .xlsx files: the zip container, the package structure, styles, shared
// strings and every sheet. Any outcome but WorkbookError or a workbook is a fault.
// The usual parts are also unpacked whole and as a stream: where both read a part,
// they must give the same bytes. (A damaged archive may fail one way only: a stream
// can end at the part's true end where the sizes stated around it lie.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "../unit/xlsx/xml_transcript.h"
#include "core/xlsx/workbook.h"
#include "core/xlsx/xlsx_archive.h"

namespace {

using tamrivo::workbook::WorkbookError;
using tamrivo::workbook::detail::XlsxArchive;

constexpr std::size_t part_limit = 64u << 20;

std::optional<std::string> whole(XlsxArchive& archive, std::string_view part) {
  try {
    return archive.read(part, part_limit);
  } catch (const WorkbookError&) {
    return std::nullopt;
  }
}

std::optional<std::string> streamed(XlsxArchive& archive, std::string_view part) {
  try {
    auto stream = archive.stream(part, part_limit);
    return tamrivo::test::read_all(stream, 4096);
  } catch (const WorkbookError&) {
    return std::nullopt;
  }
}

void unpack_both_ways(std::string_view bytes) {
  try {
    auto archive = XlsxArchive::open_bytes(bytes);
    for (const char* part : {"[Content_Types].xml", "xl/workbook.xml", "xl/styles.xml",
                             "xl/sharedStrings.xml", "xl/worksheets/sheet1.xml"}) {
      const auto at_once = whole(archive, part);
      const auto as_stream = streamed(archive, part);
      if (at_once && as_stream && *at_once != *as_stream) std::abort();
    }
  } catch (const WorkbookError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    tamrivo::workbook::read_workbook_bytes(bytes);
  } catch (const WorkbookError&) {
  }
  unpack_both_ways(bytes);
  return 0;
}
