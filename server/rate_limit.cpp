#include "server/rate_limit.h"

namespace tamrivo::server {

namespace {
constexpr std::int64_t window_seconds = 60;
}

RateLimiter::Verdict RateLimiter::hit(const std::string& key, std::int64_t now) {
  const std::int64_t window = now - now % window_seconds;
  // The first hit of a new window on this server drops the counters of older ones.
  if (swept_window_.exchange(window) != window) store_.forget_windows_before(window - window_seconds);
  const std::int64_t hits = store_.count_hit(key, window);
  return {hits <= limit_, window + window_seconds - now};
}

}  // namespace tamrivo::server
