#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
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
  for (auto& argument : storage) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return argv;
}

// Spawns with standard input and output on /dev/null; returns the child's id.
pid_t spawn_quiet(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                  bool new_session) {
  std::vector<std::string> storage;
  const std::string program = executable.string();
  auto argv = argument_vector(program, storage, arguments);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (new_session) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

  pid_t child = 0;
  const int result = posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0) {
    throw std::runtime_error("프로그램을 실행할 수 없습니다: " + program + " (" + std::strerror(result) + ")");
  }
  return child;
}

}  // namespace

void start_detached_process(const std::filesystem::path& executable,
                            const std::vector<std::string>& arguments) {
  const pid_t child = spawn_quiet(executable, arguments, true);
  // Reap it in the background so that it never lingers as a zombie.
  std::thread([child] { waitpid(child, nullptr, 0); }).detach();
}

void exit_process_now(int status) { _exit(status); }

struct ChildProcess::Handle {
  pid_t id = -1;
  bool reaped = false;
};

ChildProcess::ChildProcess(const std::filesystem::path& executable,
                           const std::vector<std::string>& arguments)
    : handle_(std::make_unique<Handle>()) {
  handle_->id = spawn_quiet(executable, arguments, false);
}

ChildProcess::~ChildProcess() { terminate(); }

bool ChildProcess::running() {
  if (handle_->reaped) return false;
  int status = 0;
  const pid_t result = waitpid(handle_->id, &status, WNOHANG);
  if (result == 0) return true;
  handle_->reaped = true;
  return false;
}

void ChildProcess::terminate() {
  if (!running()) return;
  kill(handle_->id, SIGTERM);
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
