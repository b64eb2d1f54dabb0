#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tamrivo::platform {

// Starts an executable directly (never through a command interpreter) with the
// given arguments and does not wait for it. Throws std::runtime_error on failure.
void start_detached_process(const std::filesystem::path& executable,
                            const std::vector<std::string>& arguments);

// Ends the running process at once: no destructors, no clean-up.
[[noreturn]] void exit_process_now(int status);

// A child process the program owns, such as the local WebDriver service. Its
// standard input is closed and its output discarded. Ending the owner object
// terminates the child.
class ChildProcess {
 public:
  ChildProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool running();
  void terminate();

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

}  // namespace tamrivo::platform
