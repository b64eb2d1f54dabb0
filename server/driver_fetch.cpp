/*
 * Fetches a missing driver from upstream once for all who ask for it meanwhile. find answers from
 * the disk when it can; otherwise it leaves a waiter under the version, and the first waiter also
 * posts run_fetch to the pool. That downloads into a staging folder, renames it into place and
 * wakes the waiters, each on its own executor. mutex_ guards the waiters and the failure times and
 * is not held during a download or a wake-up.
 */
#include "server/driver_fetch.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fstream>
#include <memory>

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
  explicit StagingFolder(const fs::path& drivers) : path_(drivers / (".fetch-" + random_hex(8))) {
    fs::create_directories(path_);
  }
  // After a successful rename nothing is left under this path; after a failure this removes the
  // partial file. The error_code overload does not throw for file-system errors.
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
  // The name comes from the upstream and becomes part of a path.
  if (!is_safe_file_name(name)) throw std::runtime_error("unusable driver file name");
  return name;
}

}  // namespace

DriverFetcher::DriverFetcher(std::string base_url, std::filesystem::path drivers, const Log& log, Clock clock)
    : base_url_(std::move(base_url)), drivers_(std::move(drivers)), log_(log), clock_(std::move(clock)) {}

// The posted fetches use the members through `this`, so they must end first.
DriverFetcher::~DriverFetcher() { finish(); }

boost::asio::awaitable<std::optional<StoredFile>> DriverFetcher::find(const Version& version) {
  if (auto stored = stored_driver(drivers_, version)) co_return stored;
  const std::string text = version_text(version);
  const auto wait_for_fetch = [this, text](auto handler) {
    // The handler can only be moved; the waiter list holds copies of its owner.
    auto owned = std::make_shared<decltype(handler)>(std::move(handler));
    const auto wake = [owned](std::optional<StoredFile> found) {
      const auto executor = boost::asio::get_associated_executor(*owned);
      // Posted, so the coroutine resumes on its own executor and not on the fetching thread, nor
      // inside this initiation when the fetch is refused.
      boost::asio::post(
          executor, [owned, found = std::move(found)]() mutable { std::move (*owned)(std::move(found)); });
    };
    if (!join_fetch(text, wake)) wake(std::nullopt);
  };
  // Named, not temporaries of the awaiting expression: GCC 12 destroys those twice.
  auto found = co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>,
                                                    void(std::optional<StoredFile>)>(
      wait_for_fetch, boost::asio::use_awaitable);
  co_return found;
}

bool DriverFetcher::join_fetch(const std::string& version, Waiter waiter) {
  std::lock_guard lock(mutex_);
  // Joining comes before the checks below: it starts nothing, so neither limit applies.
  if (const auto running = waiting_.find(version); running != waiting_.end()) {
    running->second.push_back(std::move(waiter));
    return true;
  }
  // With retry_after 600, a failure at 1000 blocks the version up to 1599; at 1600 it is due
  // again.
  if (const auto failed = failed_at_.find(version);
      failed != failed_at_.end() && clock_() - failed->second < retry_after)
    return false;
  if (waiting_.size() >= max_waiting_versions) return false;
  waiting_[version].push_back(std::move(waiter));
  boost::asio::post(fetchers_, [this, version] { run_fetch(version); });
  return true;
}

void DriverFetcher::run_fetch(const std::string& version) {
  // Looked up again, as an earlier fetch may have stored it after find looked and before the
  // waiter was added.
  std::optional<StoredFile> found = stored_driver(drivers_, *parse_edge_version(version));
  if (!found) {
    try {
      found = fetch(version);
    } catch (const std::exception& error) {
      log_.warning("driver_fetch_failed", {{"version", version}, {"reason", error.what()}});
    }
  }
  std::vector<Waiter> waiters;
  {
    std::lock_guard lock(mutex_);
    // Taking the waiters and recording the outcome under one lock means that a later caller either
    // starts anew or sees the failure.
    waiters = std::move(waiting_[version]);
    waiting_.erase(version);
    if (found) {
      failed_at_.erase(version);
    } else {
      // Versions asked for at random must not pile up.
      const auto now = clock_();
      std::erase_if(failed_at_, [now](const auto& entry) { return now - entry.second >= retry_after; });
      failed_at_[version] = now;
    }
  }
  for (auto& waiter : waiters) waiter(found);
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
        if (received > max_driver_bytes) throw std::runtime_error("driver larger than 64 MiB");
        file.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      });
  if (head.status != 200) {
    // Counts as a failure in run_fetch, so the version rests for 600 seconds as well.
    log_.info("driver_not_upstream", {{"version", version}, {"status", head.status}});
    return std::nullopt;
  }
  // Closing flushes the rest, so a full disk shows in the check that follows.
  file.close();
  if (!file || received == 0) throw std::runtime_error("the driver could not be stored");
  // Until this step nobody finds an unfinished driver under the version. It throws when a folder
  // with something in it already has that name.
  fs::rename(staging.path(), drivers_ / version);
  log_.info("driver_fetched", {{"version", version}, {"file", name}, {"bytes", received}});
  return stored_driver(drivers_, *parse_edge_version(version));
}

}  // namespace tamrivo::server
