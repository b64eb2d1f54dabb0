/*
 * Implements the Store interface on PostgreSQL through a small pool of libpq connections. The
 * constructor opens them and then creates the tables; after that a method takes a Lease, sends one
 * parameterised statement and gives the connection back when the Lease is destroyed. Callers wait
 * while no connection is idle. Most statements go through run, while usage_since reads whole rows
 * itself. A statement the database rejects surfaces as StoreError.
 */
#include <libpq-fe.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "server/store.h"
#include "server/store_statements.h"

namespace tamrivo::server {
namespace {

// Any number fits 64 bits, any name is text: values travel as text.
using Param = std::optional<std::string>;

// A missing number becomes a null pointer in run, which libpq sends as SQL NULL.
Param number_param(const std::optional<std::int64_t>& number) {
  return number ? Param(std::to_string(*number)) : std::nullopt;
}

struct ResultDeleter {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Never the connection address: it may hold a password.
std::string connection_failure(PGconn* connection) {
  // PQconnectdb gives null when it cannot allocate. libpq messages end in a line break, which is
  // trimmed below.
  std::string message = connection != nullptr ? PQerrorMessage(connection) : "out of memory";
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  return "PostgreSQL: " + message;
}

// A fixed set of connections, each used by one statement at a time.
class PostgresStore : public Store {
 public:
  PostgresStore(const std::string& address, std::size_t connections) {
    // At least one connection is opened, because with an empty pool the first Lease would wait
    // forever.
    for (std::size_t i = 0; i < std::max<std::size_t>(connections, 1); ++i) {
      PGconn* connection = PQconnectdb(address.c_str());
      if (PQstatus(connection) != CONNECTION_OK) {
        // The message belongs to the connection, so it is copied before PQfinish frees it.
        // close_all is called by hand because the destructor does not run when the constructor
        // throws.
        const std::string reason = connection_failure(connection);
        PQfinish(connection);
        close_all();
        throw StoreError(reason);
      }
      // "already exists, skipping" and the like are not for the operator's log.
      PQsetNoticeProcessor(
          connection, [](void*, const char*) {}, nullptr);
      idle_.push_back(connection);
    }
    // Needs the filled pool, since it borrows a connection like any other statement.
    create_schema();
  }
  ~PostgresStore() override { close_all(); }
  PostgresStore(const PostgresStore&) = delete;
  PostgresStore& operator=(const PostgresStore&) = delete;

  void record_usage(const UsageRecord& record) override {
    run(statements::record_usage,
        {std::to_string(record.time), record.token_id, std::to_string(record.status),
         number_param(record.prompt_tokens), number_param(record.completion_tokens),
         number_param(record.total_tokens)});
  }
  void revoke(const std::string& token_id, std::int64_t now) override {
    run(statements::revoke, {token_id, std::to_string(now)});
  }
  bool is_revoked(const std::string& token_id) override {
    // The answer is whether a row came back, not its value; run still converts the first column,
    // so the statement must select an integer there.
    return run(statements::is_revoked, {token_id}).has_value();
  }
  std::int64_t count_hit(const std::string& key, std::int64_t window_start) override {
    return run(statements::count_hit, {key, std::to_string(window_start)}).value_or(0);
  }
  void forget_windows_before(std::int64_t window_start) override {
    run(statements::forget_windows, {std::to_string(window_start)});
  }
  std::vector<UsageRecord> usage_since(std::int64_t since) override {
    // values holds a pointer into this string, so it must outlive the call.
    const std::string since_text = std::to_string(since);
    const char* values[] = {since_text.c_str()};
    Lease lease(*this);
    Result result(
        PQexecParams(lease.get(), statements::usage_since, 1, nullptr, values, nullptr, nullptr, 0));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) throw StoreError(connection_failure(lease.get()));
    std::vector<UsageRecord> records;
    for (int row = 0; row < PQntuples(result.get()); ++row) {
      const auto number = [&](int column) -> std::optional<std::int64_t> {
        // PQgetvalue returns an empty string for NULL, on which stoll would throw.
        if (PQgetisnull(result.get(), row, column)) return std::nullopt;
        return std::stoll(PQgetvalue(result.get(), row, column));
      };
      // Columns 0 and 2 are dereferenced unchecked, so the statement must deliver them non-null;
      // columns 3 to 5 may be NULL. The column order is tied to the field order of UsageRecord.
      records.push_back({*number(0), PQgetvalue(result.get(), row, 1), static_cast<int>(*number(2)),
                         number(3), number(4), number(5)});
    }
    return records;
  }
  void check() override { run(statements::check, {}); }

 private:
  // Borrows an idle connection for one statement; a broken one is reset first.
  class Lease {
   public:
    explicit Lease(PostgresStore& store) : store_(store) {
      std::unique_lock lock(store_.mutex_);
      // The predicate is checked again after each wakeup, so a spurious one or a connection taken
      // by another thread just waits on.
      store_.returned_.wait(lock, [&] { return !store_.idle_.empty(); });
      connection_ = store_.idle_.back();
      store_.idle_.pop_back();
      // PQreset can block on the network, so the lock is released first and other threads can go
      // on borrowing and returning.
      lock.unlock();
      // A lost connection is usually noticed when a statement on it fails, so that caller gets the
      // error and the next borrower reconnects. If the reset fails too, the statement that follows
      // reports it.
      if (PQstatus(connection_) != CONNECTION_OK) PQreset(connection_);
    }
    ~Lease() {
      {
        std::lock_guard lock(store_.mutex_);
        store_.idle_.push_back(connection_);
      }
      store_.returned_.notify_one();
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    PGconn* get() const { return connection_; }

   private:
    PostgresStore& store_;
    PGconn* connection_ = nullptr;
  };

  // Several servers may start at once: one of them makes the tables, the others wait.
  void create_schema() {
    Lease lease(*this);
    // The advisory lock lasts until the transaction ends, so a second server runs the schema only
    // after the first has committed. The schema text must end in a semicolon, because COMMIT is
    // appended directly.
    const std::string script =
        std::string("BEGIN; SELECT pg_advisory_xact_lock(715301); ") + store_schema + " COMMIT;";
    Result result(PQexec(lease.get(), script.c_str()));
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK && PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
      // Read before ROLLBACK, which replaces the connection's error message. The rollback ends the
      // failed transaction, so the connection does not return to the pool inside it.
      const std::string reason = connection_failure(lease.get());
      Result rollback(PQexec(lease.get(), "ROLLBACK"));
      throw StoreError(reason);
    }
  }

  // Runs one statement; the first column of its first row, when it gives one.
  std::optional<std::int64_t> run(const char* text, const std::vector<Param>& params) {
    std::vector<const char*> values;
    // The pointers refer into params, which stays alive for the whole call.
    for (const auto& param : params) values.push_back(param ? param->c_str() : nullptr);
    Lease lease(*this);
    Result result(PQexecParams(lease.get(), text, static_cast<int>(values.size()), nullptr, values.data(),
                               nullptr, nullptr, 0));
    const auto status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
      throw StoreError(connection_failure(lease.get()));
    // A statement without a result set and a query that finds no row both give nothing.
    if (status != PGRES_TUPLES_OK || PQntuples(result.get()) == 0) return std::nullopt;
    // The column must be a non-null integer, as stoll throws on other text.
    return std::stoll(PQgetvalue(result.get(), 0, 0));
  }

  // Closes idle connections only, so no Lease may be alive when the store is destroyed.
  void close_all() {
    for (PGconn* connection : idle_) PQfinish(connection);
    idle_.clear();
  }

  // Guards idle_; returned_ is signalled after a connection has been put back.
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<PGconn*> idle_;
};

}  // namespace

std::unique_ptr<Store> open_postgres_store(const std::string& address, std::size_t connections) {
  return std::make_unique<PostgresStore>(address, connections);
}

}  // namespace tamrivo::server
