/*
 * Replaces xdg-open for the lifetime of one object: a shell script in a bin folder appends its
 * first argument as a line to a log, and PATH is changed so that this script is found first.
 * Reading the log gives the openings; polling it covers a script still running. The destructor
 * restores PATH, so nested objects must go in reverse order.
 */
#include "stub_opener.h"

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "support/temp_home.h"

namespace tamrivo::test {

StubOpener::StubOpener(const std::filesystem::path& folder) : log_(folder / "opened.txt") {
  const auto script = folder / "bin" / "xdg-open";
  write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log_.string() + "'\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  previous_path_ = path != nullptr ? path : "/usr/bin:/bin";
  setenv("PATH", ((folder / "bin").string() + ":" + previous_path_).c_str(), 1);
}

StubOpener::~StubOpener() { setenv("PATH", previous_path_.c_str(), 1); }

std::vector<std::string> StubOpener::opened() const {
  std::vector<std::string> paths;
  // The script creates the log on its first call, so no file means no openings.
  if (!std::filesystem::exists(log_)) return paths;
  std::istringstream lines(read_file(log_));
  for (std::string line; std::getline(lines, line);) paths.push_back(line);
  return paths;
}

std::vector<std::string> StubOpener::wait_for_opened(std::size_t count) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  auto paths = opened();
  while (paths.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    paths = opened();
  }
  return paths;
}

void StubOpener::forget() { std::filesystem::remove(log_); }

}  // namespace tamrivo::test
