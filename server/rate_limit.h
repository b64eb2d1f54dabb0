#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "server/store.h"

namespace tamrivo::server {

// Hits per key in fixed windows of one minute, counted in the store so that every
// server sharing it enforces one limit.
class RateLimiter {
 public:
  RateLimiter(Store& store, int per_minute) : store_(store), limit_(per_minute) {}

  struct Verdict {
    bool allowed = true;
    std::int64_t retry_after = 0;  // seconds until the window ends
  };
  Verdict hit(const std::string& key, std::int64_t now);

 private:
  Store& store_;
  int limit_;
  std::atomic<std::int64_t> swept_window_{0};
};

}  // namespace tamrivo::server
