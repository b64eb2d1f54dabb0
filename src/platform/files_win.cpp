#include <windows.h>

#include <random>
#include <string>
#include <system_error>

#include "platform/files.h"
#include "platform/text_win.h"

namespace tamrivo::platform {

namespace {

// A virus scanner or the search indexer opens a file just written for a moment, and a
// move meanwhile is refused as if another program held it: such a refusal is tried
// again for about a second before it counts.
constexpr int kMoveTries = 20;
constexpr DWORD kPauseBetweenTriesMs = 50;

bool held_by_another_handle(DWORD code) {
  return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

}  // namespace

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  for (int attempt = 1;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return;
    const DWORD code = GetLastError();
    if (attempt == kMoveTries || !held_by_another_handle(code)) {
      throw std::filesystem::filesystem_error("파일을 바꿀 수 없습니다", from, to,
                                              {static_cast<int>(code), win::error_category()});
    }
    Sleep(kPauseBetweenTriesMs);
  }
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

SavePlace check_save_place(const std::filesystem::path& path) noexcept {
  try {
    const auto folder = std::filesystem::absolute(path).parent_path();
    std::random_device random;
    const auto probe = folder / (L".tamrivo-probe-" + std::to_wstring(random()));
    const HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return SavePlace::folder_refuses;
    CloseHandle(file);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return SavePlace::writable;
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) return SavePlace::file_held;
    // Renaming over a file needs delete access to it, which a program that opened it
    // without sharing deletion (Excel) refuses.
    const HANDLE existing =
        CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (existing == INVALID_HANDLE_VALUE) return SavePlace::file_held;
    CloseHandle(existing);
    return SavePlace::writable;
  } catch (...) {
    return SavePlace::folder_refuses;
  }
}

}  // namespace tamrivo::platform
