#include "platform/shell.h"

#include "platform/process.h"
#include "platform/search_path_posix.h"

namespace tamrivo::platform {
namespace {

#ifdef __APPLE__
constexpr const char* opener = "open";
#else
constexpr const char* opener = "xdg-open";
#endif

// Waits for nothing: the opener may run for long (with no desktop running it may run
// the application itself until it is closed). Only a failure to start it is told.
std::optional<std::string> start_opener(const std::string& argument) {
  const auto program = find_on_path(opener);
  if (!program) return std::string(opener) + " 명령을 찾을 수 없습니다.";
  try {
    start_detached_process(*program, {argument});
  } catch (const std::exception& error) {
    return std::string(error.what());
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> open_with_associated_application(const std::filesystem::path& file) {
  return start_opener(file.string());
}

std::optional<std::string> open_in_default_browser(const std::string& url) { return start_opener(url); }

}  // namespace tamrivo::platform
