#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamrivo {

// Region name → region code, in the order of the region dialog.
const std::vector<std::pair<std::string, std::string>>& region_params();

// The local paths by key: "home", "drivers", "region", "password".
std::filesystem::path filepath(std::string_view key);
std::filesystem::path HOME_DIR();

// Removes the file in which older versions kept the certificate password in plain
// text. Never fails and never shows anything.
void delete_legacy_password_file() noexcept;

// The setting file's text with white space trimmed; raise_exception with
// "지역 교육청 정보가 없습니다. 설정해주세요." when the file is missing.
std::string get_content_from_file(std::string_view content_type);

// The region name for the main window; on the first start shows the "오류" box about
// the missing region and creates the region file with "서울".
std::string get_region();

// Writes `content` unchanged (no trimming, no line break) into the setting file,
// creating its folder. Throws std::runtime_error with a Korean message on failure.
void write_content_to_file(const std::string& content, std::string_view content_type);

// The region dialog's initial choice: the region file's trimmed text, or "서울".
std::string initial_region_choice();

}  // namespace tamrivo
