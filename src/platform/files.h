#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace tamrivo::platform {

// Gives `from` the name `to` in one step, replacing an existing `to`.
// Throws std::filesystem::filesystem_error (also when `to` is held open elsewhere;
// on Windows only once a handle held on either file has not let go for about a second).
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Deletes `path` only when it is a regular file; never a folder. Swallows every
// failure and tells whether the file is gone now.
bool delete_regular_file(const std::filesystem::path& path) noexcept;

// Opens `path` for reading bytes, whatever characters its name holds; null when it
// cannot be opened. The caller closes it with std::fclose.
std::FILE* open_for_reading(const std::filesystem::path& path) noexcept;

}  // namespace tamrivo::platform
