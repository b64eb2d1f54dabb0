#include "server/usage_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace tamrivo::server {
namespace {

namespace fs = std::filesystem;

nlohmann::json optional_number(const std::optional<std::int64_t>& number) {
  return number ? nlohmann::json(*number) : nlohmann::json(nullptr);
}

std::optional<std::int64_t> number_or_nothing(const nlohmann::json& value) {
  if (!value.is_number_integer()) return std::nullopt;
  return value.get<std::int64_t>();
}

std::string line_of(const UsageRecord& record) {
  return nlohmann::json{{"time", record.time},
                        {"token_id", record.token_id},
                        {"status", record.status},
                        {"prompt_tokens", optional_number(record.prompt_tokens)},
                        {"completion_tokens", optional_number(record.completion_tokens)},
                        {"total_tokens", optional_number(record.total_tokens)},
                        {"call_id", record.call_id},
                        {"pending", record.pending}}
             .dump() +
         "\n";
}

std::optional<UsageRecord> record_of(const std::string& line) {
  const auto value = nlohmann::json::parse(line, nullptr, false);
  if (!value.is_object() || !value.value("time", nlohmann::json()).is_number_integer() ||
      !value.value("token_id", nlohmann::json()).is_string() ||
      !value.value("status", nlohmann::json()).is_number_integer() ||
      !value.value("call_id", nlohmann::json()).is_string() ||
      !value.value("pending", nlohmann::json()).is_boolean())
    return std::nullopt;
  return UsageRecord{value["time"].get<std::int64_t>(),
                     value["token_id"].get<std::string>(),
                     value["status"].get<int>(),
                     number_or_nothing(value.value("prompt_tokens", nlohmann::json())),
                     number_or_nothing(value.value("completion_tokens", nlohmann::json())),
                     number_or_nothing(value.value("total_tokens", nlohmann::json())),
                     value["call_id"].get<std::string>(),
                     value["pending"].get<bool>()};
}

std::string read_all(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  std::ostringstream text;
  text << stream.rdbuf();
  return text.str();
}

}  // namespace

void UsageSpool::append_lines(const fs::path& file, const std::string& lines) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot open the usage spool " + file.string());
  const bool written =
      ::write(fd, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size()) && ::fdatasync(fd) == 0;
  ::close(fd);
  if (!written) throw std::runtime_error("cannot write the usage spool " + file.string());
}

void UsageSpool::add(const UsageRecord& record) {
  std::lock_guard lock(mutex_);
  append_lines(file_, line_of(record));
}

bool UsageSpool::empty() {
  std::lock_guard lock(mutex_);
  std::error_code error;
  return !fs::exists(file_, error) && !fs::exists(replaying_file(), error);
}

UsageSpool::Replayed UsageSpool::replay(Store& store) {
  std::lock_guard replaying(replay_mutex_);
  {
    // What came since the last time joins what a replay cut short left.
    std::lock_guard lock(mutex_);
    std::error_code error;
    if (fs::exists(file_, error)) {
      append_lines(replaying_file(), read_all(file_));
      fs::remove(file_);
    }
  }
  Replayed replayed;
  std::istringstream lines(read_all(replaying_file()));
  std::string rest;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    if (replayed.left > 0) {
      rest += line + "\n";
      ++replayed.left;
      continue;
    }
    const auto record = record_of(line);
    if (!record) {
      ++replayed.unreadable;
      continue;
    }
    try {
      store.record_usage(*record);
      ++replayed.written;
    } catch (const StoreError&) {
      rest += line + "\n";
      ++replayed.left;
    }
  }
  std::lock_guard lock(mutex_);
  if (!rest.empty()) append_lines(file_, rest);
  std::error_code ignored;
  fs::remove(replaying_file(), ignored);
  return replayed;
}

}  // namespace tamrivo::server
