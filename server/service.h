#pragma once

#include <httplib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "server/config.h"
#include "server/driver_fetch.h"
#include "server/log.h"
#include "server/metrics.h"
#include "server/rate_limit.h"
#include "server/store.h"
#include "server/tokens.h"

namespace tamrivo::server {

// Seconds since the epoch.
using Clock = std::function<std::int64_t()>;
std::int64_t system_seconds();

// The store the config names: PostgreSQL for a database address, else SQLite in the
// data folder.
std::unique_ptr<Store> open_store(const Config& config);

// Everything the server answers. Reads the token secret and the upstream key on
// construction (ConfigError when it cannot); the key stays in this object.
class Service {
 public:
  Service(Config config, std::unique_ptr<Store> store, Clock clock = system_seconds, Log log = Log());

  // Routes, the request size bound, error answers, threads and request logging.
  void install(httplib::Server& server);

  Store& store() { return *store_; }

 private:
  void answer_update(const httplib::Request& request, httplib::Response& response);
  void answer_driver(const httplib::Request& request, httplib::Response& response);
  void answer_key(const httplib::Request& request, httplib::Response& response);
  void answer_chat(const httplib::Request& request, httplib::Response& response);
  void answer_edu(const httplib::Request& request, httplib::Response& response);
  void answer_health(httplib::Response& response);
  bool within_address_limit(const std::string& counter, const httplib::Request& request,
                            httplib::Response& response);
  void forward_to_upstream(const httplib::Request& request, httplib::Response& response,
                           const TokenClaims& claims);
  std::string client_address(const httplib::Request& request) const;
  void log_request(const httplib::Request& request, const httplib::Response& response);

  Config config_;
  std::unique_ptr<Store> store_;
  Clock clock_;
  Log log_;
  Metrics metrics_;
  TokenSigner signer_;
  std::string upstream_key_;
  std::string upstream_chat_url_;
  RateLimiter token_limiter_;
  RateLimiter address_limiter_;
  DriverFetcher driver_fetcher_;
};

}  // namespace tamrivo::server
