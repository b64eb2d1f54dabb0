/*
 * Downloads a missing Edge driver into a staging folder below the drivers folder and publishes it
 * by renaming that folder to the version's name, so a half-written file never appears under
 * drivers/<version>. fetch_once holds one mutex across the lookup, the tried check and the
 * download, so callers arriving together queue, and the later ones find the stored file.
 * Exceptions from the download end there as a log warning and an empty result.
 */
#include "server/driver_fetch.h"

#include <fstream>

#include "core/http/service_server.h"
#include "server/tokens.h"

namespace tamrivo::server {
namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t max_driver_bytes = 64 * 1024 * 1024;
constexpr const char* default_driver_name = "msedgedriver.exe";

// A folder that becomes drivers/<version> only once the file in it is complete.
class StagingFolder {
 public:
  // The random suffix keeps a folder left behind by a killed process from colliding with this one.
  explicit StagingFolder(const fs::path& drivers) : path_(drivers / (".fetch-" + random_hex(8))) {
    fs::create_directories(path_);
  }
  // After a successful rename the path is gone and there is nothing to remove; on other ways out
  // this deletes the partial download.
  ~StagingFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string driver_name(const http::ResponseHead& head) {
  if (!head.header("Content-Disposition")) return default_driver_name;
  const auto name = http::file_name_from_content_disposition(head.header("Content-Disposition"));
  // The name comes from the upstream's answer and is joined to the staging path, so it must be a
  // single plain path component.
  if (!is_safe_file_name(name)) throw std::runtime_error("unusable driver file name");
  return name;
}

}  // namespace

std::optional<StoredFile> DriverFetcher::fetch_once(const Version& version) {
  const std::string text = version_text(version);
  std::lock_guard lock(mutex_);
  if (auto stored = stored_driver(drivers_, version)) return stored;
  // The version is entered before the download, so a failed attempt counts too. The stored file is
  // looked up first, so a driver placed there by hand is still found.
  if (!tried_.insert(text).second) return std::nullopt;
  try {
    return fetch(text);
  } catch (const std::exception& error) {
    log_.warning("driver_fetch_failed", {{"version", text}, {"reason", error.what()}});
    return std::nullopt;
  }
}

std::optional<StoredFile> DriverFetcher::fetch(const std::string& version) {
  fs::create_directories(drivers_);
  const StagingFolder staging(drivers_);
  std::string name;
  std::ofstream file;
  std::uintmax_t received = 0;
  auto request = http::Request::get(base_url_ + version);
  request.timeouts = {std::chrono::seconds(10), std::chrono::minutes(5)};
  const auto head = http::fetch_streamed(
      request,
      [&](const http::ResponseHead& answer) {
        if (answer.status != 200) return false;
        name = driver_name(answer);
        file.open(staging.path() / name, std::ios::binary);
        return static_cast<bool>(file);
      },
      [&](std::string_view chunk) {
        received += chunk.size();
        // Exactly 67108864 bytes pass; one more throws before its chunk is written.
        if (received > max_driver_bytes) throw std::runtime_error("driver larger than 64 MiB");
        file.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      });
  if (head.status != 200) {
    log_.info("driver_not_upstream", {{"version", version}, {"status", head.status}});
    return std::nullopt;
  }
  // Closing flushes buffered bytes, so a full disk shows in the stream state before the folder
  // gets its final name.
  file.close();
  if (!file || received == 0) throw std::runtime_error("the driver could not be stored");
  fs::rename(staging.path(), drivers_ / version);
  log_.info("driver_fetched", {{"version", version}, {"file", name}, {"bytes", received}});
  return stored_driver(drivers_, *parse_edge_version(version));
}

}  // namespace tamrivo::server
