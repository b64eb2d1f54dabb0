#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tamrivo::platform {

// All text inside the program is UTF-8; these convert at the file-system seam,
// where Windows would otherwise apply the ANSI code page.
std::filesystem::path path_from_utf8(std::string_view utf8);
std::string path_to_utf8(const std::filesystem::path& path);

bool is_valid_utf8(std::string_view bytes);

// Text written by older versions in the system's legacy code page (949 on Korean
// Windows), converted to UTF-8; nothing where the system has no such code page.
std::optional<std::string> legacy_codepage_to_utf8(std::string_view bytes);

}  // namespace tamrivo::platform
