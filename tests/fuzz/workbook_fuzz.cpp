// Whole .xlsx files: the zip container, the package structure, styles, shared
// strings and every sheet. Any outcome but WorkbookError or a workbook is a fault.
// A sheet drained row by row, as the student table takes it, must give the rows it
// gives by index.
// The usual parts are also unpacked whole and as a stream: where both read a part,
// they must give the same bytes. (A damaged archive may fail one way only: a stream
// can end at the part's true end where the sizes stated around it lie.)
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "../unit/xlsx/xml_transcript.h"
#include "core/xlsx/workbook.h"
#include "core/xlsx/xlsx_archive.h"

namespace {

using tamrivo::xlsx::WorkbookError;
using tamrivo::xlsx::detail::XlsxArchive;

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

using Transcript = std::vector<std::tuple<std::uint32_t, std::uint32_t, int, std::string, std::uint64_t>>;

void write_down(const tamrivo::xlsx::SheetRow& row, Transcript& transcript) {
  for (const auto& placed : row.cells) {
    transcript.emplace_back(row.number, placed.column, static_cast<int>(placed.cell.type),
                            std::string(placed.cell.text),
                            std::bit_cast<std::uint64_t>(placed.cell.number));  // NaN equals itself
  }
}

void drain_each(tamrivo::xlsx::Workbook workbook) {
  for (auto& sheet : workbook.sheets) {
    Transcript by_index;
    for (std::size_t index = 0; index < sheet.row_count(); ++index) write_down(sheet.row(index), by_index);
    Transcript drained;
    std::move(sheet).drain([&](const tamrivo::xlsx::SheetRow& row) { write_down(row, drained); });
    if (drained != by_index || sheet.row_count() != 0) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    drain_each(tamrivo::xlsx::read_workbook_bytes(bytes));
  } catch (const WorkbookError&) {
  }
  unpack_both_ways(bytes);
  return 0;
}
