#include "platform/shell.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "platform/process.h"

namespace tamrivo::platform {
namespace {

#ifdef __APPLE__
constexpr const char* opener = "/usr/bin/open";
#else
constexpr const char* opener = "xdg-open";
#endif

std::filesystem::path find_on_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    const std::size_t end = folders.find(':', start);
    const std::string folder = folders.substr(start, end - start);
    const std::filesystem::path candidate = std::filesystem::path(folder.empty() ? "." : folder) / name;
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

// Runs the opener with one argument and waits for the opener itself to exit.
std::optional<std::string> run_opener(const std::string& argument) {
  const auto program = find_on_path(opener);
  if (program.empty()) return std::string(opener) + " 명령을 찾을 수 없습니다.";
  try {
    ChildProcess child(program, {argument});
    while (child.running()) {
      usleep(20'000);
    }
  } catch (const std::exception& error) {
    return std::string(error.what());
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> open_with_associated_application(const std::filesystem::path& file) {
  return run_opener(file.string());
}

std::optional<std::string> open_in_default_browser(const std::string& url) { return run_opener(url); }

}  // namespace tamrivo::platform
