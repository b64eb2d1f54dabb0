#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tamrivo::platform {

// Starts an executable directly (never through a command interpreter) with the
// given arguments and does not wait for it. Throws std::runtime_error on failure.
void start_detached_process(const std::filesystem::path& executable,
                            const std::vector<std::string>& arguments);

// Runs an executable directly (never through a command interpreter) with standard
// input and error closed, waits at most `time_limit` for it to end and returns what it
// wrote to standard output (at most `max_bytes`; more is an error). Throws
// std::runtime_error when it cannot be started, runs too long (it is killed then),
// writes too much or ends with a status other than 0.
std::string run_and_capture_output(const std::filesystem::path& executable,
                                   const std::vector<std::string>& arguments,
                                   std::chrono::milliseconds time_limit, std::size_t max_bytes = 64 * 1024);

// The program's own command line after its name, in UTF-8 (argc and argv of main).
// On Windows it is read from the wide command line, since argv holds the ANSI code
// page there.
std::vector<std::string> program_arguments(int argc, char** argv);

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
