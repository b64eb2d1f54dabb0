/*
 * Keeps usage records, token revocations and rate slots in PostgreSQL through libpq's non-blocking
 * calls. Each store method turns its values into text parameters and hands them to run(), which
 * sets one deadline, borrows a slot, makes sure it has a connection, sends the statement and
 * collects the answer. The idle list and the reconnect time are shared between callers under one
 * mutex, which is not held during network waits. Failures of the database surface as StoreError,
 * and a connection left in an unknown state is closed, so that the slot's next user makes a new
 * one.
 */
#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "server/store.h"
#include "server/store_statements.h"

namespace tamrivo::server {
namespace {

using Clock = std::chrono::steady_clock;
// Any number fits 64 bits, any name is text: values travel as text.
using Param = std::optional<std::string>;

// After a connection attempt fails, statements fail at once for this long instead of
// each waiting on a database that is not there.
constexpr auto reconnect_pause = std::chrono::seconds(1);

// An absent number travels as SQL NULL, which keeps "not known" apart from 0.
Param number_param(const std::optional<std::int64_t>& number) {
  return number ? Param(std::to_string(*number)) : std::nullopt;
}

struct ResultDeleter {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

struct ConnectionDeleter {
  void operator()(PGconn* connection) const { PQfinish(connection); }
};
using Connection = std::unique_ptr<PGconn, ConnectionDeleter>;

// Never the connection address: it may hold a password.
std::string failure_text(PGconn* connection, const char* fallback) {
  // libpq ends its messages with a newline, which the loop below trims; the fallback serves when
  // nothing is left.
  std::string message = connection != nullptr ? PQerrorMessage(connection) : "";
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  return "PostgreSQL: " + (message.empty() ? std::string(fallback) : message);
}

// Waits until the connection's socket is ready as asked, or the deadline passes.
bool wait_for_socket(PGconn* connection, bool for_writing, Clock::time_point deadline) {
  // The cast drops fractions: with 0.9 ms left the result is 0 and counts as passed. The check
  // also keeps a negative value from poll, which would take it as "wait for ever".
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return false;
  pollfd entry{PQsocket(connection), static_cast<short>(for_writing ? POLLOUT : POLLIN), 0};
  return ::poll(&entry, 1, static_cast<int>(left)) > 0;
}

// A new connection within the deadline, without blocking past it however the server behaves.
Connection connect_within(const std::string& address, Clock::time_point deadline) {
  const char* keywords[] = {"dbname", nullptr};
  const char* values[] = {address.c_str(), nullptr};
  // The final 1 lets libpq expand dbname, so the address may be a whole connection string or URI
  // rather than a bare database name.
  Connection connection(PQconnectStartParams(keywords, values, 1));
  if (!connection || PQstatus(connection.get()) == CONNECTION_BAD)
    throw StoreError(failure_text(connection.get(), "cannot connect"));
  // libpq's protocol starts as if the last poll had asked for writing. The socket is looked up
  // anew in each round, because libpq may change it between polls.
  auto state = PGRES_POLLING_WRITING;
  while (state != PGRES_POLLING_OK) {
    if (state == PGRES_POLLING_FAILED) throw StoreError(failure_text(connection.get(), "cannot connect"));
    if (!wait_for_socket(connection.get(), state == PGRES_POLLING_WRITING, deadline))
      throw StoreError("PostgreSQL: no connection within the time limit");
    state = PQconnectPoll(connection.get());
  }
  // "already exists, skipping" and the like are not for the operator's log.
  PQsetNoticeProcessor(
      connection.get(), [](void*, const char*) {}, nullptr);
  if (PQsetnonblocking(connection.get(), 1) != 0)
    throw StoreError(failure_text(connection.get(), "setup failed"));
  return connection;
}

// Sends what `send` queued and collects the results until the deadline; the first one
// stays. Throws StoreError, with `broken` set when the connection cannot be used again.
Result finish_within(PGconn* connection, Clock::time_point deadline, bool& broken) {
  // Set before anything can throw: leaving early means an answer may still be on its way, and the
  // next statement would read it as its own.
  broken = true;
  for (int flushed; (flushed = PQflush(connection)) != 0;) {
    if (flushed < 0) throw StoreError(failure_text(connection, "sending failed"));
    if (!wait_for_socket(connection, true, deadline))
      throw StoreError("PostgreSQL: no answer within the time limit");
  }
  Result first;
  for (;;) {
    // PQgetResult blocks while libpq is busy, so input is taken in under the deadline until a
    // result is complete.
    while (PQisBusy(connection)) {
      if (!wait_for_socket(connection, false, deadline))
        throw StoreError("PostgreSQL: no answer within the time limit");
      if (PQconsumeInput(connection) == 0) throw StoreError(failure_text(connection, "the connection broke"));
    }
    Result result(PQgetResult(connection));
    // A null result marks the end of the command; libpq accepts no new one on this connection
    // until it has been read.
    if (!result) break;
    const auto status = PQresultStatus(result.get());
    // A script yields one result per statement. If BEGIN succeeds and a later CREATE fails, the
    // failure replaces BEGIN's result, so the caller sees the error and not the early success.
    if (!first || (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)) first = std::move(result);
  }
  // An SQL error alone leaves the connection usable, so it does not count as broken.
  broken = PQstatus(connection) != CONNECTION_OK;
  return first;
}

// A fixed number of connections, each used by one statement at a time, (re)made when
// needed; every wait ends at the time limit.
class PostgresStore : public Store {
 public:
  PostgresStore(std::string address, std::size_t connections, std::chrono::milliseconds time_limit)
      : address_(std::move(address)), time_limit_(time_limit), slots_(std::max<std::size_t>(connections, 1)) {
    // idle_ points into slots_, which therefore must never be resized. Asking for 0 connections
    // still gives one slot, as otherwise every statement would wait out its deadline.
    for (auto& slot : slots_) idle_.push_back(&slot);
  }
  PostgresStore(const PostgresStore&) = delete;
  PostgresStore& operator=(const PostgresStore&) = delete;

  void record_usage(const UsageRecord& record) override {
    run(statements::record_usage,
        {std::to_string(record.time), record.token_id, std::to_string(record.status),
         number_param(record.prompt_tokens), number_param(record.completion_tokens),
         number_param(record.total_tokens), record.call_id.empty() ? Param() : Param(record.call_id),
         std::string(record.pending ? "1" : "0")});
  }
  void revoke(const std::string& token_id, std::int64_t now) override {
    run(statements::revoke, {token_id, std::to_string(now)});
  }
  bool is_revoked(const std::string& token_id) override {
    // The presence of a row is the answer here and in take_rate_slot; its value does not matter.
    return first_number(run(statements::is_revoked, {token_id})).has_value();
  }
  bool take_rate_slot(const std::string& key, std::int64_t now, std::int64_t interval,
                      std::int64_t burst) override {
    return first_number(run(statements::take_rate_slot,
                            {key, std::to_string(now), std::to_string(interval), std::to_string(burst)}))
        .has_value();
  }
  std::int64_t rate_next_free(const std::string& key) override {
    // A key without a row gives 0.
    return first_number(run(statements::rate_next_free, {key})).value_or(0);
  }
  void forget_rates_before(std::int64_t now) override {
    run(statements::forget_rates, {std::to_string(now)});
  }
  std::vector<UsageRecord> usage_since(std::int64_t since) override {
    const auto result = run(statements::usage_since, {std::to_string(since)});
    std::vector<UsageRecord> records;
    for (int row = 0; row < PQntuples(result.get()); ++row) {
      const auto number = [&](int column) -> std::optional<std::int64_t> {
        if (PQgetisnull(result.get(), row, column)) return std::nullopt;
        return std::stoll(PQgetvalue(result.get(), row, column));
      };
      // Columns are taken by position, so the statement must select them in this order, with 0 and
      // 2 never NULL. A NULL in column 6 reads as an empty string, the reverse of record_usage,
      // which stores an empty call_id as NULL.
      records.push_back({*number(0), PQgetvalue(result.get(), row, 1), static_cast<int>(*number(2)),
                         number(3), number(4), number(5), PQgetvalue(result.get(), row, 6),
                         number(7).value_or(0) != 0});
    }
    return records;
  }
  void check() override { run(statements::check, {}); }

 private:
  struct Slot {
    Connection connection;
  };

  // Borrows a slot for one statement, within the deadline.
  class Lease {
   public:
    Lease(PostgresStore& store, Clock::time_point deadline) : store_(store) {
      std::unique_lock lock(store_.mutex_);
      // Waiting for a slot uses up the statement's own time: after 2 s of a 5 s limit, 3 s remain
      // for connecting and for the answer.
      if (!store_.returned_.wait_until(lock, deadline, [&] { return !store_.idle_.empty(); }))
        throw StoreError("PostgreSQL: every connection busy beyond the time limit");
      // The slot returned last goes out first, so under light load the same few connections are
      // reused.
      slot_ = store_.idle_.back();
      store_.idle_.pop_back();
    }
    ~Lease() {
      {
        std::lock_guard lock(store_.mutex_);
        // The list never outgrows the capacity it got in the constructor, so this does not
        // allocate and cannot throw in the destructor.
        store_.idle_.push_back(slot_);
      }
      store_.returned_.notify_one();
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Slot& slot() const { return *slot_; }

   private:
    PostgresStore& store_;
    Slot* slot_ = nullptr;
  };

  static std::optional<std::int64_t> first_number(const Result& result) {
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK || PQntuples(result.get()) == 0) return std::nullopt;
    return std::stoll(PQgetvalue(result.get(), 0, 0));
  }

  // The slot's connection, made (with the schema on the first one) when it has none.
  PGconn* usable(Slot& slot, Clock::time_point deadline) {
    // PQstatus tells what libpq last learned and does not ask the server.
    if (slot.connection && PQstatus(slot.connection.get()) == CONNECTION_OK) return slot.connection.get();
    slot.connection.reset();
    {
      std::lock_guard lock(mutex_);
      // Only slots that need a new connection are held back; those with a live one keep working
      // during the pause. The lock ends before connecting, so a slow attempt does not block other
      // callers.
      if (Clock::now() < connect_again_at_) throw StoreError("PostgreSQL: not reachable a moment ago");
    }
    try {
      auto connection = connect_within(address_, deadline);
      if (!schema_ready_) create_schema(connection.get(), deadline);
      // Stored only after the schema step has passed, so a failed attempt leaves the slot empty
      // and closes the connection.
      slot.connection = std::move(connection);
    } catch (const StoreError&) {
      std::lock_guard lock(mutex_);
      connect_again_at_ = Clock::now() + reconnect_pause;
      throw;
    }
    return slot.connection.get();
  }

  // Several servers may start at once: one of them makes the tables, the others wait.
  void create_schema(PGconn* connection, Clock::time_point deadline) {
    // The advisory lock lasts until the transaction ends, so other servers wait at the SELECT.
    // Tables that lack the two columns gain them before the indexes are made, and IF NOT EXISTS
    // makes repeating this harmless. Parameters are not possible here: only PQsendQuery takes
    // several statements in one string.
    const std::string script = std::string("BEGIN; SELECT pg_advisory_xact_lock(715301); ") + store_schema +
                               "ALTER TABLE usage_records ADD COLUMN IF NOT EXISTS call_id TEXT; "
                               "ALTER TABLE usage_records ADD COLUMN IF NOT EXISTS pending INTEGER NOT NULL "
                               "DEFAULT 0; " +
                               store_indexes + " COMMIT;";
    if (PQsendQuery(connection, script.c_str()) == 0)
      throw StoreError(failure_text(connection, "schema refused"));
    bool broken = false;
    const auto result = finish_within(connection, deadline, broken);
    const auto status = PQresultStatus(result.get());
    // The throw makes usable() close this connection, which rolls back the open transaction and
    // frees the lock.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      const std::string reason = failure_text(connection, "schema refused");
      throw StoreError(reason);
    }
    schema_ready_ = true;
  }

  // Runs one statement within the time limit; a connection that ran out of it is
  // dropped, as its answer may still come.
  Result run(const char* text, const std::vector<Param>& params) {
    const auto deadline = Clock::now() + time_limit_;
    std::vector<const char*> values;
    // These pointers borrow from params, which must stay unchanged until the statement is sent; a
    // null pointer is sent as SQL NULL.
    for (const auto& param : params) values.push_back(param ? param->c_str() : nullptr);
    Lease lease(*this, deadline);
    PGconn* connection = usable(lease.slot(), deadline);
    // Starts as true so that a statement which cannot even be sent also costs the slot its
    // connection.
    bool broken = true;
    try {
      if (PQsendQueryParams(connection, text, static_cast<int>(values.size()), nullptr, values.data(),
                            nullptr, nullptr, 0) == 0)
        throw StoreError(failure_text(connection, "the statement could not be sent"));
      auto result = finish_within(connection, deadline, broken);
      const auto status = PQresultStatus(result.get());
      if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw StoreError(failure_text(connection, "the statement failed"));
      return result;
    } catch (const StoreError&) {
      // The reset happens while the lease is still held, so no other caller can pick up the slot
      // with the broken connection in it.
      if (broken) lease.slot().connection.reset();
      throw;
    }
  }

  const std::string address_;
  const std::chrono::milliseconds time_limit_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<Slot> slots_;
  std::vector<Slot*> idle_;
  // Guarded by mutex_. The initial value lies in the past, so the first attempt is not held back.
  Clock::time_point connect_again_at_{};
  // Atomic because it is read and set without the mutex. Two slots connecting at once may both
  // find it false and both run the script; the advisory lock puts them in turn.
  std::atomic<bool> schema_ready_ = false;
};

}  // namespace

std::unique_ptr<Store> open_postgres_store(const std::string& address, std::size_t connections,
                                           std::chrono::milliseconds time_limit) {
  return std::make_unique<PostgresStore>(address, connections, time_limit);
}

}  // namespace tamrivo::server
