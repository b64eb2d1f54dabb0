#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/http/http_client.h"
#include "core/http/service_server.h"
#include "core/interaction.h"
#include "platform/executables.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/verify.h"

namespace tamrivo::update {

// How this system takes a newer version of the program.
enum class UpdateFlow {
  // Download the newer executable, verify it, start it and end the running process.
  replace_executable,
  // The server's executables are Windows programs, and other systems update through
  // their package manager: only tell the teacher that a newer version exists, when
  // the server answers with the program's file (a usable Content-Disposition name).
  announce_only,
};

// The server's executables run here only on Windows.
inline UpdateFlow native_update_flow() {
  return platform::runs_windows_executables() ? UpdateFlow::replace_executable : UpdateFlow::announce_only;
}

// The teacher waits at start-up: a server that is slow to answer must not hold the
// program back for long, while the download itself may take minutes.
inline constexpr http::Timeouts update_timeouts{std::chrono::seconds(5), std::chrono::minutes(10),
                                                std::chrono::seconds(15)};

inline constexpr const char* update_notice_title = "업데이트 안내";
inline constexpr const char* update_notice_text =
    "새 버전의 Tamrivo 프로그램이 나왔습니다.\n패키지 관리자로 업데이트해주세요.\n\n"
    "지금은 현재 버전으로 계속 실행합니다.";

// How far the server's answer has come, set by the thread that asks and watched by
// the one that waits.
class UpdateCheckProgress {
 public:
  // The answer is complete, or the asking failed: the check can go on.
  bool answered() const;
  // The server answered with the newer program, and it is being downloaded.
  bool downloading() const { return downloading_; }
  // Blocks until answered().
  void wait() const;

  void set_downloading() { downloading_ = true; }
  void set_answered();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool answered_ = false;
  std::atomic<bool> downloading_{false};
};

// Everything the update check does to the world outside the core. The defaults are
// the real ones; the window hooks do nothing unless the GUI passes its own.
struct UpdateHooks {
  std::function<void()> show_window = [] {};
  std::function<void()> close_window = [] {};
  // Waits, on the thread of the check, until progress.answered(); false when the
  // teacher chose to go on without the answer. The default only waits.
  std::function<bool(const UpdateCheckProgress& progress)> wait_for_answer =
      [](const UpdateCheckProgress& progress) {
        progress.wait();
        return true;
      };
  std::function<platform::VerificationResult(const std::filesystem::path& file, std::string_view publisher)>
      verify = platform::verify_executable;
  std::function<void(const std::filesystem::path& executable, const std::vector<std::string>& arguments)>
      start_process = platform::start_detached_process;
  std::function<void(int status)> exit_process = platform::exit_process_now;
  std::function<void(const std::string& title, const std::string& text)> show_info =
      [](const std::string& title, const std::string& text) { interaction().show_info(title, text); };
};

struct UpdateOptions {
  UpdateFlow flow = native_update_flow();
  http::Timeouts timeouts = update_timeouts;
  // A longer download is stopped and deleted.
  std::uint64_t max_download_bytes = http::max_program_bytes;
  std::filesystem::path running_executable = platform::executable_path();
  UpdateHooks hooks;
};

// Shows the update window, handles "--delete-old" in `arguments` (the command line
// after the program name, in UTF-8) and asks the service server for a version newer
// than `current_version`. When it has started the newer version it ends the process
// (options.hooks.exit_process(0)) and never returns; otherwise it closes the window
// and returns, also after every failure, so that start-up goes on. When the teacher
// goes on without the answer (wait_for_answer gives false), the asking is cancelled
// and left to end on its own thread; nothing it brings is used.
void check_update(const std::string& current_version, const std::vector<std::string>& arguments,
                  const UpdateOptions& options = {});

}  // namespace tamrivo::update
