#include <sqlite3.h>

#include <chrono>
#include <mutex>
#include <variant>
#include <vector>

#include "server/store.h"
#include "server/store_statements.h"

namespace tamrivo::server {
namespace {

using Value = std::variant<std::monostate, std::int64_t, std::string>;

Value optional_value(const std::optional<std::int64_t>& number) {
  return number ? Value(*number) : Value(std::monostate{});
}

// Asks for the type first because sqlite3_column_int64 turns NULL into 0, which would make an
// unreported count look like a count of zero.
std::optional<std::int64_t> optional_column(sqlite3_stmt* statement, int column) {
  if (sqlite3_column_type(statement, column) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_int64(statement, column);
}

std::string text_column(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return text != nullptr ? text : "";
}

// One connection, one statement at a time: SQLite writes one at a time anyway, and
// every statement here touches a single row.
class SqliteStore : public Store {
 public:
  SqliteStore(const std::filesystem::path& file, std::chrono::milliseconds time_limit)
      : time_limit_(time_limit) {
    // NOMUTEX switches off SQLite's own locking of the connection, so later use of db_ has to
    // happen under mutex_.
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      // Even a failed open usually leaves a handle that holds the message, so the text is copied
      // before the handle is closed.
      const std::string reason = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw StoreError("cannot open the SQLite database " + file.string() + ": " + reason);
    }
    sqlite3_busy_timeout(db_, static_cast<int>(time_limit_.count()));
    execute_script("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
    execute_script(store_schema);
    // CREATE TABLE IF NOT EXISTS leaves an existing table as it is, so missing columns are added
    // here, before the unique index that names call_id.
    add_missing_usage_columns();
    execute_script(store_indexes);
  }
  ~SqliteStore() override {
    // sqlite3_close refuses a connection that still has prepared statements, so they are finalized
    // first.
    for (auto& [text, statement] : prepared_) sqlite3_finalize(statement);
    sqlite3_close(db_);
  }
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

  void record_usage(const UsageRecord& record) override {
    // The order follows $1 to $8. An empty call id is stored as NULL, since a unique index lets
    // many NULLs stand side by side but would take two empty texts for the same call.
    run(statements::record_usage,
        {record.time, record.token_id, std::int64_t{record.status}, optional_value(record.prompt_tokens),
         optional_value(record.completion_tokens), optional_value(record.total_tokens),
         record.call_id.empty() ? Value() : Value(record.call_id), std::int64_t{record.pending ? 1 : 0}});
  }
  void revoke(const std::string& token_id, std::int64_t now) override {
    run(statements::revoke, {token_id, now});
  }
  bool is_revoked(const std::string& token_id) override {
    return run(statements::is_revoked, {token_id}).has_value();
  }
  bool take_rate_slot(const std::string& key, std::int64_t now, std::int64_t interval,
                      std::int64_t burst) override {
    // Test and update are one statement, so servers sharing the file cannot both take one slot.
    // With interval 100, burst 300 and now 1000, a new key moves to 1100, then 1200, then 1300; a
    // fourth hit would need 1400, 400 ahead, so no row comes back and the answer is false.
    return run(statements::take_rate_slot, {key, now, interval, burst}).has_value();
  }
  std::int64_t rate_next_free(const std::string& key) override {
    return run(statements::rate_next_free, {key}).value_or(0);
  }
  void forget_rates_before(std::int64_t now) override { run(statements::forget_rates, {now}); }
  std::vector<UsageRecord> usage_since(std::int64_t since) override {
    const auto lock = locked();
    sqlite3_stmt* statement = prepared(statements::usage_since);
    sqlite3_reset(statement);
    bind(statement, 1, since);
    std::vector<UsageRecord> records;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
      records.push_back({sqlite3_column_int64(statement, 0), text_column(statement, 1),
                         sqlite3_column_int(statement, 2), optional_column(statement, 3),
                         optional_column(statement, 4), optional_column(statement, 5),
                         text_column(statement, 6), sqlite3_column_int(statement, 7) != 0});
    }
    sqlite3_reset(statement);
    if (step != SQLITE_DONE) fail("SQLite statement failed");
    return records;
  }
  void check() override { run(statements::check, {}); }

 private:
  // Call with the lock held: another thread's statement would replace the connection's last
  // message.
  [[noreturn]] void fail(const char* what) const {
    throw StoreError(std::string(what) + ": " + sqlite3_errmsg(db_));
  }

  void execute_script(const char* script) {
    if (sqlite3_exec(db_, script, nullptr, nullptr, nullptr) != SQLITE_OK) fail("SQLite refused the schema");
  }

  // Files made by earlier versions of the server have no call ids.
  void add_missing_usage_columns() {
    sqlite3_stmt* probe = nullptr;
    // Preparing compiles without running, so an unknown column shows up as an error here. On
    // failure probe stays null, which sqlite3_finalize accepts.
    const bool present = sqlite3_prepare_v2(db_, "SELECT call_id, pending FROM usage_records", -1, &probe,
                                            nullptr) == SQLITE_OK;
    sqlite3_finalize(probe);
    if (!present) {
      execute_script(
          "ALTER TABLE usage_records ADD COLUMN call_id TEXT; "
          "ALTER TABLE usage_records ADD COLUMN pending INTEGER NOT NULL DEFAULT 0;");
    }
  }

  // The store's one connection, waited for at most the time limit.
  std::unique_lock<std::timed_mutex> locked() {
    std::unique_lock lock(mutex_, time_limit_);
    if (!lock.owns_lock()) throw StoreError("SQLite: busy beyond the time limit");
    return lock;
  }

  sqlite3_stmt* prepared(const char* text) {
    for (auto& [known, statement] : prepared_) {
      // Compares addresses, not text: pass the constants from store_statements.h, since the same
      // SQL at another address would be prepared and cached again.
      if (known == text) return statement;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, text, -1, &statement, nullptr) != SQLITE_OK)
      fail("SQLite refused a statement");
    prepared_.emplace_back(text, statement);
    return statement;
  }

  void bind(sqlite3_stmt* statement, int index, const Value& value) {
    int result = SQLITE_OK;
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
      result = sqlite3_bind_int64(statement, index, *number);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
      // SQLITE_TRANSIENT makes SQLite copy the bytes, so the statement does not point into a value
      // that has gone.
      result =
          sqlite3_bind_text(statement, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
    } else {
      result = sqlite3_bind_null(statement, index);
    }
    if (result != SQLITE_OK) fail("SQLite refused a value");
  }

  // Runs one statement; the first column of its first row, when it gives one.
  std::optional<std::int64_t> run(const char* text, const std::vector<Value>& values) {
    const auto lock = locked();
    sqlite3_stmt* statement = prepared(text);
    // Binding is refused on a statement still in the middle of a run, so an interrupted earlier
    // use is reset first.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    for (std::size_t i = 0; i < values.size(); ++i) bind(statement, static_cast<int>(i + 1), values[i]);
    std::optional<std::int64_t> first;
    // Steps past the first row to the end, because a write commits by itself only once its
    // statement finishes, and an error can still come then.
    int step = sqlite3_step(statement);
    if (step == SQLITE_ROW) {
      first = sqlite3_column_int64(statement, 0);
      while (step == SQLITE_ROW) step = sqlite3_step(statement);
    }
    if (step != SQLITE_DONE) {
      sqlite3_reset(statement);
      fail("SQLite statement failed");
    }
    sqlite3_reset(statement);
    return first;
  }

  std::chrono::milliseconds time_limit_;
  sqlite3* db_ = nullptr;
  std::timed_mutex mutex_;
  std::vector<std::pair<const char*, sqlite3_stmt*>> prepared_;
};

}  // namespace

std::unique_ptr<Store> open_sqlite_store(const std::filesystem::path& file,
                                         std::chrono::milliseconds time_limit) {
  return std::make_unique<SqliteStore>(file, time_limit);
}

}  // namespace tamrivo::server
