/*
 * Renames, deletes and opens files through the standard library; of the three, only the rename
 * throws.
 */
#include "platform/files.h"

namespace tamrivo::platform {

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::rename(from, to);
}

bool delete_regular_file(const std::filesystem::path& path) noexcept {
  std::error_code error;
  // symlink_status looks at the link itself, so a symbolic link is not a regular file here and
  // stays.
  const auto status = std::filesystem::symlink_status(path, error);
  if (error || status.type() == std::filesystem::file_type::not_found) return true;
  if (status.type() != std::filesystem::file_type::regular) return false;
  return std::filesystem::remove(path, error) && !error;
}

std::FILE* open_for_reading(const std::filesystem::path& path) noexcept {
  return std::fopen(path.c_str(), "rb");
}

}  // namespace tamrivo::platform
