#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tamrivo::server {

// The database could not be reached or refused a statement.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One proxied model call, for the maker's accounting: no prompt, no answer.
struct UsageRecord {
  std::int64_t time = 0;  // seconds since the epoch
  std::string token_id;
  int status = 0;  // the upstream's status, or the proxy's own when the upstream failed
  std::optional<std::int64_t> prompt_tokens;
  std::optional<std::int64_t> completion_tokens;
  std::optional<std::int64_t> total_tokens;
};

// The server's shared state: usage, revoked tokens and rate-limit counters. Safe to
// call from many threads; servers that share one database share all of it.
class Store {
 public:
  virtual ~Store() = default;

  virtual void record_usage(const UsageRecord& record) = 0;
  virtual void revoke(const std::string& token_id, std::int64_t now) = 0;
  virtual bool is_revoked(const std::string& token_id) = 0;
  // Adds one hit to the counter `key` of the window that starts at `window_start` and
  // returns the hits counted so far in that window.
  virtual std::int64_t count_hit(const std::string& key, std::int64_t window_start) = 0;
  // Drops the counters of windows that started before `window_start`.
  virtual void forget_windows_before(std::int64_t window_start) = 0;
  // The records from `since` on, oldest first.
  virtual std::vector<UsageRecord> usage_since(std::int64_t since) = 0;
  // Throws StoreError when the database cannot answer.
  virtual void check() = 0;
};

// SQLite in `file`, made with its schema when missing.
std::unique_ptr<Store> open_sqlite_store(const std::filesystem::path& file);
// PostgreSQL at a "postgresql://" connection address; the schema is made when missing.
std::unique_ptr<Store> open_postgres_store(const std::string& address, std::size_t connections);

// The schema, the same text for both engines.
extern const char* const store_schema;

}  // namespace tamrivo::server
