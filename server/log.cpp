/*
 * Turns an event into one JSON object and hands it as a single line to the sink. The three public
 * methods differ only in the level they pass to write, which adds the time and merges in the
 * caller's fields. The default sink locks a mutex per line; a custom sink must do its own locking
 * if threads share the log.
 */
#include "server/log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace tamrivo::server {
namespace {

std::string utc_now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  const auto length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(millis));
  return text;
}

void write_to_stderr(const std::string& line) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::fputs(line.c_str(), stderr);
  std::fputc('\n', stderr);
}

}  // namespace

Log::Log(LogSink sink) : sink_(sink ? std::move(sink) : LogSink(write_to_stderr)) {}

void Log::info(std::string_view event, nlohmann::json fields) const {
  write("info", event, std::move(fields));
}
void Log::warning(std::string_view event, nlohmann::json fields) const {
  write("warning", event, std::move(fields));
}
void Log::error(std::string_view event, nlohmann::json fields) const {
  write("error", event, std::move(fields));
}

void Log::write(std::string_view level, std::string_view event, nlohmann::json fields) const {
  nlohmann::json line = {{"time", utc_now()}, {"level", level}, {"event", event}};
  // update overwrites equal keys, so a field named time, level or event replaces the standard one.
  line.update(fields);
  // The replace handler turns invalid UTF-8 into U+FFFD, where the default would throw out of the
  // logging call.
  sink_(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace tamrivo::server
