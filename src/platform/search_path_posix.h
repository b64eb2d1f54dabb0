#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tamrivo::platform {

// An executable file `name` in an absolute folder of PATH, in PATH's order. Relative
// entries are passed over: they would let the current folder decide which program runs.
std::optional<std::filesystem::path> find_on_path(const std::string& name);

bool is_executable_file(const std::filesystem::path& path);

}  // namespace tamrivo::platform
