#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tamrivo::test {

// Parts of an .xlsx package written by hand, for what other writers rarely produce.
using Parts = std::map<std::string, std::string>;

// A workbook whose sheets (name, <sheetData> content) are listed in this tab order
// but stored in parts numbered backwards, so that part names do not give the order.
Parts package(const std::vector<std::pair<std::string, std::string>>& sheets,
              const std::string& shared_strings = "", const std::string& styles = "", bool date1904 = false);

// With `encrypted_part`, that part is encrypted (so it cannot be read without a password).
void write_zip(const std::filesystem::path& path, const Parts& parts, const std::string& encrypted_part = "");

// <sst> with these <si> contents.
std::string shared_strings(const std::vector<std::string>& items);
// <styleSheet> with these custom formats (id, code) and cell styles (number format ids).
std::string styles(const std::vector<std::pair<int, std::string>>& formats,
                   const std::vector<int>& cell_formats);

}  // namespace tamrivo::test
