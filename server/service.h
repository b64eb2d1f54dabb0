#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "server/config.h"
#include "server/driver_fetch.h"
#include "server/exchange.h"
#include "server/log.h"
#include "server/metrics.h"
#include "server/rate_limit.h"
#include "server/store.h"
#include "server/tokens.h"
#include "server/upstream_client.h"
#include "server/usage_spool.h"

namespace tamrivo::server {

// Seconds since the epoch.
using Clock = std::function<std::int64_t()>;
std::int64_t system_seconds();

// The store the config names: PostgreSQL for a database address, else SQLite in the
// data folder.
std::unique_ptr<Store> open_store(const Config& config);

// The model calls one server lets wait on the upstream at once when the config leaves
// it open: what the descriptor limit allows, two descriptors a call and room for the rest.
std::size_t default_call_limit();

// Everything the server answers. Reads the token secret and the upstream key on
// construction (ConfigError when it cannot); the key stays in this object. Database
// statements run on worker threads of its own, never on an event loop.
class Service {
 public:
  Service(Config config, std::unique_ptr<Store> store, Clock clock = system_seconds, Log log = Log());
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  boost::asio::awaitable<Response> handle(Exchange& exchange);
  // One line per request, and its counters.
  void log_request(const Exchange& exchange, const Response& response);

  // Waits for the work queued on its own threads. Between the event loops stopping and
  // their destruction, which drops the requests they held.
  void finish_work();

  Store& store() { return *store_; }
  // Writes what the spool holds into the store now (the server does so every few seconds).
  UsageSpool::Replayed replay_spool();
  std::size_t calls_in_flight() const { return calls_in_flight_; }

 private:
  struct Admission;
  enum class Route { update, driver, key, chat, edu, health, metrics, other };
  Route route_of(Exchange& exchange) const;
  boost::asio::awaitable<Response> route(Exchange& exchange);
  Response stored_driver_answer(const Request& request, std::optional<Version>& to_fetch);
  std::optional<Response> chat_refusal(Exchange& exchange, std::optional<TokenClaims>& claims);
  Response busy_refusal();
  Response answer_update(const Request& request);
  boost::asio::awaitable<Response> answer_driver(const Request& request);
  Response answer_key(Exchange& exchange);
  boost::asio::awaitable<Response> answer_chat(Exchange& exchange);
  Response answer_edu(const Request& request);
  Response answer_health();
  std::optional<Response> address_limit_refusal(const std::string& counter, const Request& request);
  Admission admit(Exchange& exchange, const TokenClaims& claims);
  boost::asio::awaitable<Response> forward_to_upstream(Exchange& exchange, UsageRecord& usage);
  void record_usage(const UsageRecord& record);
  std::string client_address(const Request& request) const;
  template <typename Function>
  auto on_workers(Function function);
  void replay_spool_now_and_then();

  Config config_;
  std::unique_ptr<Store> store_;
  Clock clock_;
  Log log_;
  Metrics metrics_;
  TokenSigner signer_;
  std::unique_ptr<UpstreamClient> upstream_;
  RateLimiter token_limiter_;
  RateLimiter address_limiter_;
  DriverFetcher driver_fetcher_;
  UsageSpool spool_;
  std::size_t call_limit_;
  std::atomic<std::size_t> calls_in_flight_ = 0;
  boost::asio::thread_pool workers_;
  std::mutex replay_mutex_;
  std::condition_variable replay_wake_;
  bool stopping_ = false;
  std::thread replayer_;
};

}  // namespace tamrivo::server
