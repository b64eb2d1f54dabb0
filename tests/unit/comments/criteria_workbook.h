#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tamrivo::test {

// One worksheet of a criteria workbook: rows of cells, where a cell is a text, a
// number, a truth value, null (no cell) or {"date": "YYYY-MM-DD"}; or a chart sheet.
struct CriteriaSheet {
  std::string name;
  std::vector<std::vector<nlohmann::json>> rows;
  bool chart = false;
};

// Writes the sheets in this tab order with openpyxl, the way a spreadsheet program
// other than ours would.
void write_criteria_workbook(const std::filesystem::path& path, const std::vector<CriteriaSheet>& sheets);

// A date cell, e.g. date_cell("2024-03-04").
nlohmann::json date_cell(const std::string& iso_date);

// A chart sheet, which holds no cells.
CriteriaSheet chart_sheet(std::string name);

// A sheet with one column-A text per row.
CriteriaSheet column_a(std::string name, const std::vector<std::string>& texts);

}  // namespace tamrivo::test
