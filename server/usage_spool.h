#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>

#include "server/store.h"

namespace tamrivo::server {

// Usage records the database did not take, kept in a local file (one JSON object per
// line, each written through to the disk) until it takes them, so that no answered call
// goes unrecorded while the database is away.
class UsageSpool {
 public:
  explicit UsageSpool(std::filesystem::path file) : file_(std::move(file)) {}

  // Throws std::runtime_error when the file cannot be written.
  void add(const UsageRecord& record);

  struct Replayed {
    std::size_t written = 0;
    std::size_t left = 0;        // kept for the next time: the store refused them
    std::size_t unreadable = 0;  // dropped: not a record (a line cut short by a crash)
  };
  // Writes the kept records into the store, oldest first, until it refuses one.
  Replayed replay(Store& store);

  bool empty();

 private:
  std::filesystem::path replaying_file() const { return file_.string() + ".replaying"; }
  void append_lines(const std::filesystem::path& file, const std::string& lines);

  std::filesystem::path file_;
  std::mutex mutex_;
  std::mutex replay_mutex_;
};

}  // namespace tamrivo::server
