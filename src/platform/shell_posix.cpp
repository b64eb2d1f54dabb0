#include "platform/shell.h"

#include <unistd.h>

#include "platform/process.h"
#include "platform/search_path_posix.h"

namespace tamrivo::platform {
namespace {

#ifdef __APPLE__
constexpr const char* opener = "open";
#else
constexpr const char* opener = "xdg-open";
#endif

std::optional<std::string> missing_opener() { return std::string(opener) + " 명령을 찾을 수 없습니다."; }

}  // namespace

// Waits for the opener itself (not for the application it starts) and ignores its
// exit status.
std::optional<std::string> open_with_associated_application(const std::filesystem::path& file) {
  const auto program = find_on_path(opener);
  if (!program) return missing_opener();
  try {
    ChildProcess child(*program, {file.string()});
    while (child.running()) usleep(20'000);
  } catch (const std::exception& error) {
    return std::string(error.what());
  }
  return std::nullopt;
}

// Waits for nothing: with no desktop running, the opener may run the browser itself
// until it is closed.
std::optional<std::string> open_in_default_browser(const std::string& url) {
  const auto program = find_on_path(opener);
  if (!program) return missing_opener();
  try {
    start_detached_process(*program, {url});
  } catch (const std::exception& error) {
    return std::string(error.what());
  }
  return std::nullopt;
}

}  // namespace tamrivo::platform
