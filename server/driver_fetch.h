#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "server/file_store.h"
#include "server/log.h"
#include "server/versions.h"

namespace tamrivo::server {

// Fills drivers/<version>/ from an upstream address (GET <base><version>) the first time a
// version is asked for and missing. Each version is tried once per run of the server,
// so clients asking for a version the upstream lacks cause no further requests there.
class DriverFetcher {
 public:
  DriverFetcher(std::string base_url, std::filesystem::path drivers, const Log& log)
      : base_url_(std::move(base_url)), drivers_(std::move(drivers)), log_(log) {}

  bool enabled() const { return !base_url_.empty(); }
  // The stored driver after a fetch, or nothing.
  std::optional<StoredFile> fetch_once(const Version& version);

 private:
  std::optional<StoredFile> fetch(const std::string& version);

  std::string base_url_;
  std::filesystem::path drivers_;
  const Log& log_;
  std::mutex mutex_;
  std::set<std::string> tried_;
};

}  // namespace tamrivo::server
