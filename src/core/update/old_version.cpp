#include "core/update/old_version.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/files.h"
#include "platform/text.h"

namespace tamrivo::update {
namespace {

// The old version starts this one and ends at once; until its process is gone the
// system may still hold its executable, so a failed delete is tried again for up to
// ten seconds (a loaded machine took more than two to end the old process).
constexpr int delete_attempts = 100;
constexpr std::chrono::milliseconds between_attempts{100};

bool still_a_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error));
}

}  // namespace

void delete_old_version(const std::vector<std::string>& arguments) noexcept {
  if (arguments.size() < 2 || arguments[0] != delete_old_switch || arguments[1].empty()) return;
  try {
    const auto old_executable = platform::path_from_utf8(arguments[1]);
    for (int attempt = 1; !platform::delete_regular_file(old_executable) && attempt < delete_attempts &&
                          still_a_file(old_executable);
         ++attempt) {
      std::this_thread::sleep_for(between_attempts);
    }
  } catch (...) {
    // A path the system cannot even represent names nothing to delete.
  }
}

}  // namespace tamrivo::update
