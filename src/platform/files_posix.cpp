#include "platform/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <string>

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

// POSIX lets a file be renamed over whoever holds it open, and over a read-only file
// too: only the folder decides.
SavePlace check_save_place(const std::filesystem::path& path) noexcept {
  try {
    const auto folder = std::filesystem::absolute(path).parent_path();
    std::random_device random;
    const auto probe = folder / (".tamrivo-probe-" + std::to_string(random()));
    const int file = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file < 0) return SavePlace::folder_refuses;
    ::close(file);
    ::unlink(probe.c_str());
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return SavePlace::file_held;
    return SavePlace::writable;
  } catch (...) {
    return SavePlace::folder_refuses;
  }
}

}  // namespace tamrivo::platform
