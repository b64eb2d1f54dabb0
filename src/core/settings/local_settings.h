#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamrivo::settings {

// The text of a file the teacher may edit: UTF-8 (with or without a byte-order mark);
// a file in the legacy code page (Notepad's ANSI) is converted. Bytes that are neither
// come back as they are.
std::string decode_setting_text(std::string bytes);

// Region name → region code, in the order of the region dialog.
const std::vector<std::pair<std::string, std::string>>& region_params();

// The program's home folder, the cache of browser drivers in it, and the region file.
std::filesystem::path HOME_DIR();
std::filesystem::path driver_folder();
std::filesystem::path region_file();

// Removes the file in which older versions kept the certificate password in plain
// text. Never fails and never shows anything.
void delete_legacy_password_file() noexcept;

// The region file's text with white space trimmed, for the browser addresses;
// raise_exception with "지역 교육청 정보가 없습니다. 설정해주세요." when the file is missing.
std::string read_region();

// The region name for the main window; on the first start shows the "오류" box about
// the missing region and creates the region file with "서울".
std::string get_region();

// Writes `region` unchanged (no trimming, no line break) into the region file, creating
// its folder; a failed write keeps the old file. Throws std::runtime_error with a
// Korean message on failure.
void save_region(const std::string& region);

// The region dialog's initial choice: the region file's trimmed text, or "서울".
std::string initial_region_choice();

// The file of the folders last used in the file dialogs, one "kind<TAB>folder" a line.
std::filesystem::path folders_file();

// The folder last used for files of `kind` ("notes", "criteria", …), or an empty path.
std::filesystem::path remembered_folder(std::string_view kind);

// Remembers `folder` for `kind`, replacing the file whole as the region file is. A
// failure only loses the memory: the dialog that asked has done its work.
void remember_folder(std::string_view kind, const std::filesystem::path& folder) noexcept;

}  // namespace tamrivo::settings
