/*
 * Puts a small shell script named xdg-open on the process's PATH; it appends its first argument to
 * a log, one line per call, which is read back as the list of opened paths.
 */
#include "support/fake_opener.h"

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "support/temp_home.h"

namespace tamrivo::test {

FakeOpener::FakeOpener(const std::filesystem::path& folder, Kind kind) : log_(folder / "opened") {
  const auto bin = folder / "bin";
  std::filesystem::create_directories(bin);
  const char* path = std::getenv("PATH");
  // Used when PATH is unset; the destructor then sets this value.
  previous_path_ = path != nullptr ? path : "/usr/bin:/bin";
  if (kind == Kind::missing) {
    setenv("PATH", bin.c_str(), 1);
    return;
  }
  write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log_.string() + "'\n");
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  setenv("PATH", (bin.string() + ":" + previous_path_).c_str(), 1);
}

FakeOpener::~FakeOpener() { setenv("PATH", previous_path_.c_str(), 1); }

std::vector<std::string> FakeOpener::opened() const {
  std::vector<std::string> paths;
  // The script creates the log on its first call, so no file means nothing has been opened.
  if (!std::filesystem::exists(log_)) return paths;
  std::istringstream lines(read_file(log_));
  for (std::string line; std::getline(lines, line);) paths.push_back(line);
  return paths;
}

std::vector<std::string> FakeOpener::wait_for_opened(std::size_t count) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  auto paths = opened();
  // At the deadline the shorter list is returned without an error, so callers have to check its
  // size.
  while (paths.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    paths = opened();
  }
  return paths;
}

void FakeOpener::forget() { std::filesystem::remove(log_); }

}  // namespace tamrivo::test
