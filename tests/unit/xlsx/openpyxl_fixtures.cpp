/*
 * Writes a JSON layout of the wanted workbooks into the target folder, has a Python script turn it
 * into .xlsx files there and then deletes the layout.
 */
#include "openpyxl_fixtures.h"

#include <cstdlib>
#include <stdexcept>

#include "support/temp_home.h"

namespace tamrivo::test {

void write_with_openpyxl(const std::filesystem::path& folder, const nlohmann::json& books) {
  const auto layout = folder / "openpyxl-books.json";
  write_file(layout, books.dump());
  const std::string command =
      "/usr/bin/python3 '" TAMRIVO_OPENPYXL_WRITER "' '" + layout.string() + "' '" + folder.string() + "'";
  // Throws before the layout is removed, so after a failure it is still in the folder for a look
  // at what was asked for.
  if (std::system(command.c_str()) != 0) throw std::runtime_error("openpyxl failed: " + command);
  std::filesystem::remove(layout);
}

nlohmann::json one_sheet(const nlohmann::json& rows, const std::string& title) {
  return {{"sheets", nlohmann::json::array({{{"title", title}, {"rows", rows}}})}};
}

}  // namespace tamrivo::test
