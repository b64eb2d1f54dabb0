// The XML of a sheet and of a shared string table straight from the fuzzer, past
// the zip layer whose checksums would otherwise stop most mutations: each read whole
// and from a stream, which must give the same cells and items; and the same XML read
// through a small window, which must read as the whole text does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "../unit/xlsx/xml_transcript.h"
#include "core/xlsx/shared_strings.h"
#include "core/xlsx/sheet_parser.h"
#include "core/xlsx/workbook.h"
#include "core/xlsx/xml_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tamrivo::xlsx;
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  // A shared string table read whole (in pieces, as plain items where they are) and
  // from a stream in one pass must hold the same items, or both fail.
  tamrivo::test::PiecewiseSource strings_source(xml, size % 7 + 1);
  if (tamrivo::test::strings_transcript([&](auto& budget) {
        return detail::parse_shared_strings(xml, "xl/sharedStrings.xml", budget);
      }) != tamrivo::test::strings_transcript([&](auto& budget) {
        return detail::parse_shared_strings(strings_source, "xl/sharedStrings.xml", budget);
      }))
    std::abort();
  static const detail::SharedStrings strings{nullptr, {"가", "", "  ", "#기준"}};
  static const std::vector<bool> date_styles = {false, true, false};
  // Read whole, the rows go in pieces and as plain markup where they are; read from a
  // stream, in one pass by XmlStream or in pieces. All must give the same cells or fail.
  for (const bool date1904 : {false, true}) {
    detail::ReadBudget budgets[3];
    const std::string in_one_pass =
        tamrivo::test::sheet_in_one_pass({strings, budgets[0], date_styles, date1904}, xml, size % 5 + 1);
    if (tamrivo::test::sheet_whole({strings, budgets[1], date_styles, date1904}, xml) != in_one_pass ||
        tamrivo::test::sheet_streamed_in_pieces({strings, budgets[2], date_styles, date1904}, xml,
                                                size % 3 + 1) != in_one_pass)
      std::abort();
  }
  detail::XmlStream whole(xml, "part");
  tamrivo::test::PiecewiseSource source(xml, size % 7 + 1);
  detail::XmlStream windowed(source, "part", size % 13 + 1);
  if (tamrivo::test::transcript(whole) != tamrivo::test::transcript(windowed)) std::abort();
  return 0;
}
