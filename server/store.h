#pragma once

#include <chrono>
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

// One proxied model call, for the maker's accounting: no prompt, no answer. It is
// written as pending before the call goes upstream and finished after it.
struct UsageRecord {
  std::int64_t time = 0;  // seconds since the epoch, when the call began
  std::string token_id;
  int status = 0;  // the upstream's status, or the proxy's own when the upstream failed
  std::optional<std::int64_t> prompt_tokens;
  std::optional<std::int64_t> completion_tokens;
  std::optional<std::int64_t> total_tokens;
  std::string call_id;  // 32 hex digits; what ties the finished record to the pending one
  bool pending = false;
};

// The server's shared state: usage, revoked tokens and rate-limit counters. Safe to
// call from many threads; servers that share one database share all of it. Every
// call gives up with StoreError after the store's time limit.
class Store {
 public:
  virtual ~Store() = default;

  // Writes the record under its call id: a pending one is added (or left as it is), a
  // finished one replaces it. Writing the same record twice changes nothing.
  virtual void record_usage(const UsageRecord& record) = 0;
  virtual void revoke(const std::string& token_id, std::int64_t now) = 0;
  virtual bool is_revoked(const std::string& token_id) = 0;
  // Rate limits as a cell rate (times in microseconds): the counter `key` holds when it
  // is next free. A hit is taken when max(next free, now) + interval lies at most `burst`
  // after now, and then moves it on by `interval`; false when the hit is refused.
  virtual bool take_rate_slot(const std::string& key, std::int64_t now, std::int64_t interval,
                              std::int64_t burst) = 0;
  // When the counter is next free (0 for an unknown one).
  virtual std::int64_t rate_next_free(const std::string& key) = 0;
  // Drops counters that are free again by `now`: they are the same as none.
  virtual void forget_rates_before(std::int64_t now) = 0;
  // The records from `since` on, oldest first.
  virtual std::vector<UsageRecord> usage_since(std::int64_t since) = 0;
  // Throws StoreError when the database cannot answer.
  virtual void check() = 0;
};

inline constexpr std::chrono::milliseconds default_store_time_limit{1500};

// SQLite in `file`, made with its schema when missing.
std::unique_ptr<Store> open_sqlite_store(const std::filesystem::path& file,
                                         std::chrono::milliseconds time_limit = default_store_time_limit);
// PostgreSQL at a "postgresql://" connection address. Connects when first needed, and
// again after a failure, so the server can start before the database; the schema is
// made on the first connection.
std::unique_ptr<Store> open_postgres_store(const std::string& address, std::size_t connections,
                                           std::chrono::milliseconds time_limit = default_store_time_limit);

// The schema, the same text for both engines: the tables, then (after each engine has
// added the columns older versions lacked) the indexes.
extern const char* const store_schema;
extern const char* const store_indexes;

}  // namespace tamrivo::server
