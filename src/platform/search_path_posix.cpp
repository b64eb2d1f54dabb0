/*
 * Turns a bare program name into a full path by trying PATH's folders from left to right; the
 * first regular file the process may execute wins, and an unset PATH gives nothing.
 */
#include "platform/search_path_posix.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace tamrivo::platform {

bool is_executable_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

std::optional<std::filesystem::path> find_on_path(const std::string& name) {
  const char* search_path = std::getenv("PATH");
  if (search_path == nullptr) return std::nullopt;
  const std::string folders = search_path;
  std::size_t start = 0;
  while (start <= folders.size()) {
    // A missing ':' gives npos, which min cuts to the string's size, so the last entry is tried
    // too; start then becomes size + 1 and ends the loop.
    const auto end = std::min(folders.find(':', start), folders.size());
    const auto folder = folders.substr(start, end - start);
    if (!folder.empty() && folder.front() == '/' &&
        is_executable_file(std::filesystem::path(folder) / name)) {
      return std::filesystem::path(folder) / name;
    }
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace tamrivo::platform
