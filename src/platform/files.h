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

// Whether a file can be saved at `path` the way workbooks are: a new file written
// beside it, then renamed over it.
enum class SavePlace {
  writable,
  // The folder is missing or does not let this user create files.
  folder_refuses,
  // The file is there but cannot be replaced: another program holds it open (Excel
  // does), or it is read-only.
  file_held,
};
// Creates and removes a probe file in the folder; changes nothing else.
SavePlace check_save_place(const std::filesystem::path& path) noexcept;

}  // namespace tamrivo::platform
