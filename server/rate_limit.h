#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "server/store.h"

namespace tamrivo::server {

// So many hits per minute per key, evenly refilled: a key may use its whole minute's
// allowance at once and then one more hit each sixtieth of it, so no boundary between
// minutes lets twice the allowance through. Counted in the store, so that every server
// sharing it enforces one limit.
class RateLimiter {
 public:
  RateLimiter(Store& store, int per_minute) : store_(store), per_minute_(per_minute) {}

  struct Verdict {
    bool allowed = true;
    std::int64_t retry_after = 0;  // whole seconds until the next hit would be taken
  };
  Verdict hit(const std::string& key, std::int64_t now);

 private:
  Store& store_;
  int per_minute_;
  std::atomic<std::int64_t> swept_minute_{0};
};

}  // namespace tamrivo::server
