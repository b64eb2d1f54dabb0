/*
 * Turns a per-minute allowance into a spacing between hits and asks the shared store for a slot,
 * answering a refusal with the seconds to wait.
 */
#include "server/rate_limit.h"

#include <algorithm>

namespace tamrivo::server {

namespace {
constexpr std::int64_t microseconds_per_minute = 60'000'000;
constexpr std::int64_t microseconds_per_second = 1'000'000;
}  // namespace

RateLimiter::Verdict RateLimiter::hit(const std::string& key, std::int64_t now) {
  const std::int64_t now_us = now * microseconds_per_second;
  const std::int64_t interval = std::max<std::int64_t>(1, microseconds_per_minute / per_minute_);
  // Once a minute on this server, counters that are full again are dropped.
  if (swept_minute_.exchange(now / 60) != now / 60) store_.forget_rates_before(now_us);
  if (store_.take_rate_slot(key, now_us, interval, microseconds_per_minute)) return {};
  // The wait lasts until one more interval fits within a minute from now. At 60 per minute, a next
  // free time 60 s ahead gives 60 + 1 - 60 = 1 s.
  const std::int64_t wait = store_.rate_next_free(key) + interval - microseconds_per_minute - now_us;
  return {false, std::max<std::int64_t>(1, (wait + microseconds_per_second - 1) / microseconds_per_second)};
}

}  // namespace tamrivo::server
