/*
 * Builds the program's places under the user's home folder, which is looked up again on each call,
 * and finds the running executable through /proc.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace tamrivo::platform {
namespace {

std::filesystem::path user_home() {
  // An empty HOME counts as unset; otherwise the places would become relative to the working
  // directory.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return std::filesystem::temp_directory_path();
}

}  // namespace

std::filesystem::path home_dir() { return user_home() / "Tamrivo"; }

std::filesystem::path legacy_password_file() { return user_home() / "GPKI" / "password.txt"; }

std::filesystem::path browser_profile_dir() {
  return user_home() / ".local" / "share" / "Tamrivo" / "TamrivoProfile";
}

std::filesystem::path executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  // Without a readable /proc link the result is an empty path, not an exception.
  return error ? std::filesystem::path() : path;
}

}  // namespace tamrivo::platform
