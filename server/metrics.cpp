/*
 * Keeps running totals in maps behind one mutex and prints them as Prometheus text. The count
 * methods add to them, and prometheus_text holds the same mutex while formatting, so its output is
 * one consistent snapshot and counting waits meanwhile.
 */
#include "server/metrics.h"

#include <sstream>

namespace tamrivo::server {

void Metrics::count_request(const std::string& route, int status, double seconds) {
  std::lock_guard lock(mutex_);
  // A new pair of route and status starts from a zeroed Timing. Two requests of 0.1 and 0.3
  // seconds give count 2 and seconds 0.4, from which a reader derives the mean of 0.2.
  auto& timing = requests_[{route, status}];
  ++timing.count;
  timing.seconds += seconds;
}

void Metrics::count_upstream_call(int status, double seconds) {
  std::lock_guard lock(mutex_);
  auto& timing = upstream_[status];
  ++timing.count;
  timing.seconds += seconds;
}

void Metrics::count_event(const std::string& name) {
  std::lock_guard lock(mutex_);
  ++events_[name];
}

std::string Metrics::prometheus_text() const {
  std::lock_guard lock(mutex_);
  std::ostringstream text;
  text << "# TYPE tamrivo_requests_total counter\n# TYPE tamrivo_request_seconds_total counter\n";
  for (const auto& [key, timing] : requests_) {
    // Values go between the quotes unescaped, so a route must not contain a quote, backslash or
    // line break; the same holds for event names below.
    const auto labels = "{route=\"" + key.first + "\",status=\"" + std::to_string(key.second) + "\"}";
    text << "tamrivo_requests_total" << labels << ' ' << timing.count << '\n';
    text << "tamrivo_request_seconds_total" << labels << ' ' << timing.seconds << '\n';
  }
  text << "# TYPE tamrivo_upstream_calls_total counter\n# TYPE tamrivo_upstream_seconds_total counter\n";
  for (const auto& [status, timing] : upstream_) {
    const auto labels = "{status=\"" + std::to_string(status) + "\"}";
    text << "tamrivo_upstream_calls_total" << labels << ' ' << timing.count << '\n';
    text << "tamrivo_upstream_seconds_total" << labels << ' ' << timing.seconds << '\n';
  }
  text << "# TYPE tamrivo_events_total counter\n";
  for (const auto& [name, count] : events_) {
    text << "tamrivo_events_total{event=\"" << name << "\"} " << count << '\n';
  }
  return text.str();
}

}  // namespace tamrivo::server
