#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>

namespace tamrivo::test {

// Writes workbooks into `folder` with Python's openpyxl, a writer other than our
// own: `books` maps file names to {"sheets": [{"title", "rows"}], "epoch1904"}; see
// openpyxl_writer.py for the cell forms. Throws when Python fails.
void write_with_openpyxl(const std::filesystem::path& folder, const nlohmann::json& books);

// One sheet of rows as a book for write_with_openpyxl.
nlohmann::json one_sheet(const nlohmann::json& rows, const std::string& title = "Sheet1");

}  // namespace tamrivo::test
