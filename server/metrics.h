#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace tamrivo::server {

// Counters for operators, served in the Prometheus text format.
class Metrics {
 public:
  // One answered request of the route (a fixed name, never the raw path).
  void count_request(const std::string& route, int status, double seconds);
  // One call to the model interface and how long it took.
  void count_upstream_call(int status, double seconds);
  void count_event(const std::string& name);

  std::string prometheus_text() const;

 private:
  struct Timing {
    std::uint64_t count = 0;
    double seconds = 0;
  };
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, int>, Timing> requests_;
  std::map<int, Timing> upstream_;
  std::map<std::string, std::uint64_t> events_;
};

}  // namespace tamrivo::server
