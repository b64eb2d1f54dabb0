/*
 * Builds real .xlsx files for tests by handing a JSON description of the sheets to a Python script
 * that runs openpyxl. The script and its JSON input go into a temporary directory, and the target
 * path is passed on as the second argument. date_cell and chart_sheet produce the two special
 * forms the script branches on: an object with a date key, and the chart flag.
 */
#include "criteria_workbook.h"

#include <cstdlib>
#include <stdexcept>

#include "support/temp_home.h"

namespace tamrivo::test {
namespace {

// The default sheet is removed first, so only the described sheets remain. Null values are skipped
// but still advance the column: a row of null and "#기준" fills B1 alone.
constexpr const char* writer_script = R"(import datetime, json, sys
import openpyxl
with open(sys.argv[1], encoding="utf-8") as source:
    sheets = json.load(source)
book = openpyxl.Workbook()
book.remove(book.active)
for sheet in sheets:
    if sheet["chart"]:
        book.create_chartsheet(sheet["name"])
        continue
    page = book.create_sheet(sheet["name"])
    for r, row in enumerate(sheet["rows"], 1):
        for c, value in enumerate(row, 1):
            if isinstance(value, dict):
                value = datetime.date.fromisoformat(value["date"])
            if value is not None:
                page.cell(r, c, value)
book.save(sys.argv[2])
)";

}  // namespace

void write_criteria_workbook(const std::filesystem::path& path, const std::vector<CriteriaSheet>& sheets) {
  nlohmann::json description = nlohmann::json::array();
  for (const auto& sheet : sheets)
    description.push_back({{"name", sheet.name}, {"rows", sheet.rows}, {"chart", sheet.chart}});
  TempDir work;
  write_file(work / "write.py", writer_script);
  write_file(work / "sheets.json", description.dump());
  const std::string command = "/usr/bin/python3 '" + (work / "write.py").string() + "' '" +
                              (work / "sheets.json").string() + "' '" + path.string() + "'";
  if (std::system(command.c_str()) != 0)
    throw std::runtime_error("openpyxl could not write " + path.string());
}

nlohmann::json date_cell(const std::string& iso_date) { return nlohmann::json::object({{"date", iso_date}}); }

CriteriaSheet chart_sheet(std::string name) { return {std::move(name), {}, true}; }

CriteriaSheet column_a(std::string name, const std::vector<std::string>& texts) {
  CriteriaSheet sheet{std::move(name), {}};
  for (const auto& text : texts) sheet.rows.push_back({text});
  return sheet;
}

}  // namespace tamrivo::test
