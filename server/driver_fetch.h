#pragma once

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/file_store.h"
#include "server/log.h"
#include "server/versions.h"

namespace tamrivo::server {

// Fills drivers/<version>/ from an upstream address (GET <base><version>) when a version
// is asked for and missing. One fetch per version at a time (who asks meanwhile waits
// for it), a few versions at once on threads of their own, so no connection or event
// loop waits on the distribution. A version the upstream lacked or failed to give is
// asked for again only after `retry_after` seconds.
class DriverFetcher {
 public:
  using Clock = std::function<std::int64_t()>;
  static constexpr std::size_t parallel_fetches = 4;
  // More versions than this waiting for a fetch: the next ones are not fetched.
  static constexpr std::size_t max_waiting_versions = 64;
  static constexpr std::int64_t retry_after = 600;

  DriverFetcher(std::string base_url, std::filesystem::path drivers, const Log& log, Clock clock);
  ~DriverFetcher();
  DriverFetcher(const DriverFetcher&) = delete;
  DriverFetcher& operator=(const DriverFetcher&) = delete;

  bool enabled() const { return !base_url_.empty(); }
  // Waits for the fetches running or queued.
  void finish() { fetchers_.join(); }
  // The stored driver, fetched first when missing and due; nothing when there is none.
  boost::asio::awaitable<std::optional<StoredFile>> find(const Version& version);

 private:
  using Waiter = std::function<void(std::optional<StoredFile>)>;
  // Starts the fetch or joins the one running; false when it is not due or too many wait.
  bool join_fetch(const std::string& version, Waiter waiter);
  void run_fetch(const std::string& version);
  std::optional<StoredFile> fetch(const std::string& version);

  std::string base_url_;
  std::filesystem::path drivers_;
  const Log& log_;
  Clock clock_;
  std::mutex mutex_;
  std::map<std::string, std::vector<Waiter>> waiting_;
  std::map<std::string, std::int64_t> failed_at_;
  boost::asio::thread_pool fetchers_{parallel_fetches};
};

}  // namespace tamrivo::server
