#include "core/update/update_check.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "core/http/service_server.h"
#include "core/settings/build_settings.h"
#include "core/update/old_version.h"
#include "platform/files.h"
#include "platform/text.h"

namespace tamrivo::update {
namespace {

enum class Outcome { stay, announce, hand_over };

// A fresh folder inside the working folder that receives the download, so that the
// new executable gets its name in the working folder only once it is complete and
// verified. Removed with whatever is still in it.
class StagingFolder {
 public:
  explicit StagingFolder(const std::filesystem::path& parent) {
    std::random_device random;
    for (int attempt = 0; attempt < 10 && path_.empty(); ++attempt) {
      auto candidate = parent / (".tamrivo-update-" + std::to_string(random()));
      if (std::filesystem::create_directory(candidate)) path_ = std::move(candidate);
    }
    if (path_.empty()) throw std::runtime_error("no folder for the download");
  }
  ~StagingFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Also true for two spellings of one file (links, "..", letter case on Windows).
bool is_same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using ReadFile = std::unique_ptr<std::FILE, FileCloser>;

ReadFile open_read(const std::filesystem::path& path) { return ReadFile(platform::open_for_reading(path)); }

// Whether two files hold the same bytes; false when either cannot be read.
bool same_content(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  const auto size = std::filesystem::file_size(a, error);
  if (error || std::filesystem::file_size(b, error) != size || error) return false;
  const ReadFile first = open_read(a);
  const ReadFile second = open_read(b);
  if (!first || !second) return false;
  std::vector<char> one(65536);
  std::vector<char> other(one.size());
  for (;;) {
    const auto count = std::fread(one.data(), 1, one.size(), first.get());
    if (std::fread(other.data(), 1, count, second.get()) != count) return false;
    if (!std::equal(one.begin(), one.begin() + static_cast<std::ptrdiff_t>(count), other.begin()))
      return false;
    if (count < one.size()) return std::ferror(first.get()) == 0 && std::feof(first.get()) != 0;
  }
}

// What the server answered, fetched while the update window comes up: with
// replace_executable the newer executable in its staging folder, if there is one;
// with announce_only whether a newer version exists.
struct ServerReply {
  std::unique_ptr<StagingFolder> staging;
  std::optional<std::filesystem::path> file;
  bool newer_exists = false;
};

// The newer program itself: a success status other than 204 with a usable file name.
bool is_program_file_answer(const http::ResponseHead& head) {
  if (head.status == 204 || head.status < 200 || head.status > 299) return false;
  try {
    http::file_name_from_content_disposition(head.header("Content-Disposition"));
    return true;
  } catch (const http::ServiceAnswerError&) {
    return false;
  }
}

// What the asking thread needs, its own copy: the check may return before it ends.
struct PendingCheck {
  std::string current_version;
  UpdateFlow flow;
  http::Timeouts timeouts;
  std::uint64_t max_download_bytes;
  std::filesystem::path running_executable;
  std::atomic<bool> cancelled{false};
  UpdateCheckProgress progress;
  // Set before progress.answered(), read after it.
  std::optional<ServerReply> reply;
};

// Asks without reading the body; only a real file answer means a newer version exists.
bool newer_version_exists(const PendingCheck& check) {
  auto request = http::Request::get(http::service_url(http::update_path(check.current_version)));
  request.timeouts = check.timeouts;
  request.cancelled = &check.cancelled;
  bool offered = false;
  http::fetch_streamed(request,
                       [&offered](const http::ResponseHead& head) {
                         offered = is_program_file_answer(head);
                         return false;
                       },
                       {});
  return offered;
}

// Only talks to the server and writes into a fresh folder of its own, so it may run
// beside the window and the deletion of the old version.
ServerReply fetch_reply(PendingCheck& check) {
  ServerReply reply;
  if (check.flow == UpdateFlow::announce_only) {
    reply.newer_exists = newer_version_exists(check);
    return reply;
  }
  // Without its own path the running version could neither be protected from the
  // download nor be deleted by the new one.
  if (check.running_executable.empty()) return reply;
  reply.staging = std::make_unique<StagingFolder>(std::filesystem::current_path());
  const auto is_file_answer = [&check](const http::ResponseHead& head) {
    if (is_program_file_answer(head)) check.progress.set_downloading();
    return head.status != 204;
  };
  reply.file =
      http::download_file_answer(http::update_path(check.current_version), reply.staging->path(),
                                 is_file_answer, check.max_download_bytes, check.timeouts, &check.cancelled)
          .file;
  return reply;
}

// Asks on a thread of its own that holds its own share of the check; a failure leaves
// no reply.
std::shared_ptr<PendingCheck> start_asking(const std::string& current_version, const UpdateOptions& options) {
  auto check = std::make_shared<PendingCheck>();
  check->current_version = current_version;
  check->flow = options.flow;
  check->timeouts = options.timeouts;
  check->max_download_bytes = options.max_download_bytes;
  check->running_executable = options.running_executable;
  std::thread([check] {
    try {
      check->reply = fetch_reply(*check);
    } catch (...) {
      check->reply.reset();
    }
    check->progress.set_answered();
  }).detach();
  return check;
}

// A running executable cannot be overwritten but can be renamed: it steps aside
// within its folder, and the new version deletes it under that name.
std::filesystem::path step_aside(const std::filesystem::path& running_executable) {
  std::random_device random;
  auto aside = running_executable;
  aside += ".old-" + std::to_string(random());
  std::filesystem::rename(running_executable, aside);
  return aside;
}

// Puts the verified download in place and starts it. A new version of the running
// executable's own name takes its place; when that or the start fails, the running
// version gets its name back.
Outcome hand_over(const std::filesystem::path& download, const std::filesystem::path& target,
                  const UpdateOptions& options) {
  const bool same_name = is_same_file(target, options.running_executable);
  const auto old_executable = same_name ? step_aside(options.running_executable) : options.running_executable;
  try {
    platform::replace_file(download, target);
    options.hooks.start_process(target, {delete_old_switch, platform::path_to_utf8(old_executable)});
  } catch (...) {
    if (same_name) platform::replace_file(old_executable, options.running_executable);
    throw;
  }
  return Outcome::hand_over;
}

Outcome replace_executable(const ServerReply& reply, const UpdateOptions& options) {
  if (!reply.file) return Outcome::stay;
  // The running version offered to itself: starting it would start it again and again.
  if (same_content(*reply.file, options.running_executable)) return Outcome::stay;
  if (!options.hooks.verify(*reply.file, settings::build_settings().update_publisher).trusted)
    return Outcome::stay;
  return hand_over(*reply.file, reply.staging->path().parent_path() / reply.file->filename(), options);
}

// Every failure (server unreachable or slow, no file in the answer, a file that cannot
// be written, verified or started) leaves the running version in charge.
Outcome act_on_reply(PendingCheck& check, const UpdateOptions& options) noexcept {
  try {
    if (!check.reply) return Outcome::stay;
    const ServerReply reply = std::move(*check.reply);
    check.reply.reset();
    if (options.flow == UpdateFlow::announce_only)
      return reply.newer_exists ? Outcome::announce : Outcome::stay;
    return replace_executable(reply, options);
  } catch (...) {
    return Outcome::stay;
  }
}

}  // namespace

bool UpdateCheckProgress::answered() const {
  std::lock_guard lock(mutex_);
  return answered_;
}

void UpdateCheckProgress::wait() const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return answered_; });
}

void UpdateCheckProgress::set_answered() {
  {
    std::lock_guard lock(mutex_);
    answered_ = true;
  }
  changed_.notify_all();
}

void check_update(const std::string& current_version, const std::vector<std::string>& arguments,
                  const UpdateOptions& options) {
  const auto& hooks = options.hooks;
  // The server is asked while the window comes up and the old version is deleted;
  // what its answer leads to happens here, in the same order as ever.
  const auto check = start_asking(current_version, options);
  hooks.show_window();
  delete_old_version(arguments);
  if (!hooks.wait_for_answer(check->progress)) {
    check->cancelled = true;
    hooks.close_window();
    return;
  }
  const Outcome outcome = act_on_reply(*check, options);
  if (outcome == Outcome::hand_over) {
    hooks.exit_process(0);
    return;
  }
  hooks.close_window();
  if (outcome == Outcome::announce) hooks.show_info(update_notice_title, update_notice_text);
}

}  // namespace tamrivo::update
