#include "core/update/update_check.h"

#include <random>
#include <stdexcept>
#include <system_error>

#include "core/http/service_server.h"
#include "core/settings/build_settings.h"
#include "core/update/old_version.h"
#include "platform/files.h"
#include "platform/text.h"

namespace tamrivo {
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

Outcome replace_executable(const std::string& current_version, const UpdateOptions& options) {
  // Without its own path the running version could neither be protected from the
  // download nor be deleted by the new one.
  if (options.running_executable.empty()) return Outcome::stay;
  const auto folder = std::filesystem::current_path();
  const StagingFolder staging(folder);
  const auto answer = http::download_latest_update(current_version, staging.path(), options.timeouts,
                                                   options.max_download_bytes);
  if (!answer.file) return Outcome::stay;

  const auto target = folder / answer.file->filename();
  if (is_same_file(target, options.running_executable)) return Outcome::stay;
  if (!options.hooks.verify(*answer.file, build_settings().update_publisher).trusted) return Outcome::stay;
  platform::replace_file(*answer.file, target);
  options.hooks.start_process(target,
                              {delete_old_switch, platform::path_to_utf8(options.running_executable)});
  return Outcome::hand_over;
}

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

// Asks without reading the body; only a real file answer means a newer version exists.
Outcome announce_only(const std::string& current_version, const UpdateOptions& options) {
  auto request = http::Request::get(http::service_url(http::update_path(current_version)));
  request.timeouts = options.timeouts;
  bool offered = false;
  http::fetch_streamed(request,
                       [&offered](const http::ResponseHead& head) {
                         offered = is_program_file_answer(head);
                         return false;
                       },
                       {});
  return offered ? Outcome::announce : Outcome::stay;
}

// Every failure (server unreachable or slow, no file in the answer, a file that cannot
// be written, verified or started) leaves the running version in charge.
Outcome ask_server(const std::string& current_version, const UpdateOptions& options) noexcept {
  try {
    return options.flow == UpdateFlow::replace_executable ? replace_executable(current_version, options)
                                                          : announce_only(current_version, options);
  } catch (...) {
    return Outcome::stay;
  }
}

}  // namespace

void check_update(const std::string& current_version, const std::vector<std::string>& arguments,
                  const UpdateOptions& options) {
  const auto& hooks = options.hooks;
  hooks.show_window();
  delete_old_version(arguments);
  const Outcome outcome = ask_server(current_version, options);
  if (outcome == Outcome::hand_over) {
    hooks.exit_process(0);
    return;
  }
  hooks.close_window();
  if (outcome == Outcome::announce) hooks.show_info(update_notice_title, update_notice_text);
}

}  // namespace tamrivo
