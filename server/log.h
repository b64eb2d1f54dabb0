#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <string_view>

namespace tamrivo::server {

// One JSON object per line: {"time": ISO 8601 UTC, "level", "event", fields...}. Callers
// pass only what an operator may read: never a key, a token or a request body.
using LogSink = std::function<void(const std::string& line)>;

class Log {
 public:
  // Standard error by default.
  explicit Log(LogSink sink = {});

  void info(std::string_view event, nlohmann::json fields = nlohmann::json::object()) const;
  void warning(std::string_view event, nlohmann::json fields = nlohmann::json::object()) const;
  void error(std::string_view event, nlohmann::json fields = nlohmann::json::object()) const;

 private:
  void write(std::string_view level, std::string_view event, nlohmann::json fields) const;

  LogSink sink_;
};

}  // namespace tamrivo::server
