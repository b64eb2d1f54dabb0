/*
 * Runs other programs through posix_spawn, without a shell. Each start goes through spawn_quiet,
 * and the callers differ in what follows: capturing reads a pipe and then waits under one
 * deadline, a detached start leaves the wait to a background thread, and ChildProcess keeps the id
 * to poll and end the child. An ended child stays a zombie until waitpid collects it; after that
 * its id may belong to another process, so it must not be signalled again.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tamrivo::platform {
namespace {

std::vector<char*> argument_vector(const std::string& program, std::vector<std::string>& storage,
                                   const std::vector<std::string>& arguments) {
  storage.clear();
  storage.push_back(program);
  storage.insert(storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into `storage`, so they are taken only after it has its final size, and the
  // caller must keep it alive and unchanged until the spawn.
  for (auto& argument : storage) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return argv;
}

// Spawns with standard input and error on /dev/null, and standard output on
// `output_fd` (/dev/null when -1); returns the child's id.
pid_t spawn_quiet(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                  bool new_session, int output_fd = -1) {
  std::vector<std::string> storage;
  const std::string program = executable.string();
  auto argv = argument_vector(program, storage, arguments);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (output_fd >= 0) {
    // The duplicate on standard output does not inherit close-on-exec, so it survives in the child
    // while the original pipe descriptors close.
    posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A session of its own cuts the child off from the terminal, so a hang-up or Ctrl-C there does
  // not reach it.
  if (new_session) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

  pid_t child = 0;
  const int result = posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so strerror gets `result` and not errno.
  if (result != 0) {
    throw std::runtime_error("프로그램을 실행할 수 없습니다: " + program + " (" + std::strerror(result) +
                             ")");
  }
  return child;
}

// Closes the descriptor when the scope ends.
struct FileDescriptor {
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) close(fd);
  }
};

// Reads all of `fd` until end of file; false when the deadline passes or more than
// `max_bytes` arrive.
bool read_all_until(int fd, std::chrono::steady_clock::time_point deadline, std::size_t max_bytes,
                    std::string& output) {
  char buffer[4096];
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The cast drops fractions: with 0.9 ms left the count is 0 and the deadline counts as passed.
    if (left.count() <= 0) return false;
    pollfd waiting{fd, POLLIN, 0};
    const int ready = poll(&waiting, 1, static_cast<int>(left.count()));
    // A signal only interrupted the wait; the next round works out the remaining time anew.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t count = read(fd, buffer, sizeof(buffer));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return true;
    // Checked before appending, so `output` never grows past the limit; exactly `max_bytes` is
    // still accepted.
    if (output.size() + static_cast<std::size_t>(count) > max_bytes) return false;
    output.append(buffer, static_cast<std::size_t>(count));
  }
}

// The child's wait status once it has ended; kills it when the deadline passes first.
std::optional<int> wait_until(pid_t child, std::chrono::steady_clock::time_point deadline) {
  int status = 0;
  while (true) {
    const pid_t result = waitpid(child, &status, WNOHANG);
    if (result == child) return status;
    if (result < 0 && errno != EINTR) return std::nullopt;
    // Tested after waitpid, so a child that has already ended still yields its status when the
    // deadline is past.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(child, SIGKILL);
  // SIGKILL cannot be caught, so this blocking wait is short; it collects the killed child.
  waitpid(child, nullptr, 0);
  return std::nullopt;
}

}  // namespace

std::string run_and_capture_output(const std::filesystem::path& executable,
                                   const std::vector<std::string>& arguments,
                                   std::chrono::milliseconds time_limit, std::size_t max_bytes) {
  int pipe_fds[2];
  // Close-on-exec keeps both pipe ends out of programs started at the same time from other
  // threads, which could otherwise hold the pipe open.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("프로그램 출력을 받을 수 없습니다.");
  FileDescriptor reading{pipe_fds[0]};
  pid_t child = 0;
  {
    // This scope closes the parent's copy of the writing end, also when the spawn throws. While it
    // stayed open, the reading would never see the end of file.
    FileDescriptor writing{pipe_fds[1]};
    child = spawn_quiet(executable, arguments, false, writing.fd);
  }
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  std::string output;
  const bool complete = read_all_until(reading.fd, deadline, max_bytes, output);
  // After incomplete reading the deadline is now, so a child still running is killed at once
  // instead of using up its time.
  const auto status = wait_until(child, complete ? deadline : std::chrono::steady_clock::now());
  const std::string program = executable.string();
  if (!complete || !status) {
    throw std::runtime_error("프로그램의 실행 결과를 제때 받을 수 없습니다: " + program);
  }
  // A child ended by a signal has no exit status, so WIFEXITED comes first.
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    throw std::runtime_error("프로그램이 오류로 끝났습니다: " + program);
  }
  return output;
}

void start_detached_process(const std::filesystem::path& executable,
                            const std::vector<std::string>& arguments) {
  const pid_t child = spawn_quiet(executable, arguments, true);
  // Reap it in the background so that it never lingers as a zombie.
  std::thread([child] { waitpid(child, nullptr, 0); }).detach();
}

// _exit skips the atexit handlers and leaves buffered stdio output unwritten.
void exit_process_now(int status) { _exit(status); }

struct ChildProcess::Handle {
  pid_t id = -1;
  // Set once the child has been collected; from then on `id` must not be passed to kill or
  // waitpid.
  bool reaped = false;
};

ChildProcess::ChildProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments)
    : handle_(std::make_unique<Handle>()) {
  handle_->id = spawn_quiet(executable, arguments, false);
}

ChildProcess::~ChildProcess() { terminate(); }

bool ChildProcess::running() {
  if (handle_->reaped) return false;
  int status = 0;
  const pid_t result = waitpid(handle_->id, &status, WNOHANG);
  // 0 means the child has not ended. Its id means it was collected just now, and an error also
  // counts as no longer running.
  if (result == 0) return true;
  handle_->reaped = true;
  return false;
}

void ChildProcess::terminate() {
  if (!running()) return;
  kill(handle_->id, SIGTERM);
  // Gives the child up to 50 × 20 ms, about one second, to end by itself; running() also collects
  // it as soon as it does.
  for (int attempt = 0; attempt < 50 && running(); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (running()) {
    kill(handle_->id, SIGKILL);
    waitpid(handle_->id, nullptr, 0);
    handle_->reaped = true;
  }
}

}  // namespace tamrivo::platform
