/*
 * Does the file work with Win32 calls and wide paths, so names outside the ANSI code page work
 * too.
 */
#include <windows.h>

#include <system_error>

#include "platform/files.h"
#include "platform/text_win.h"

namespace tamrivo::platform {

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return;
  // Read before anything else runs, since a later system call may overwrite the thread's last
  // error.
  const auto code = static_cast<int>(GetLastError());
  throw std::filesystem::filesystem_error("파일을 바꿀 수 없습니다", from, to, {code, win::error_category()});
}

bool delete_regular_file(const std::filesystem::path& path) noexcept {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    // A missing file and a missing parent folder both count as gone; another error, such as denied
    // access, does not.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  return DeleteFileW(path.c_str()) != 0;
}

std::FILE* open_for_reading(const std::filesystem::path& path) noexcept {
  return _wfopen(path.c_str(), L"rb");
}

}  // namespace tamrivo::platform
