#pragma once

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/http_server.h"
#include "server/service.h"
#include "support/local_http_server.h"
#include "support/temp_home.h"

namespace tamrivo::test {

// The model interface on loopback: records what reaches it and answers as told.
class UpstreamStandIn {
 public:
  static constexpr const char* real_key = "real-upstream-key-9f2c";

  struct Seen {
    std::string authorization;
    std::string body;
  };

  UpstreamStandIn();
  // Waits for the answers still being given: they read the members.
  ~UpstreamStandIn() { server_.stop(); }
  UpstreamStandIn(const UpstreamStandIn&) = delete;
  UpstreamStandIn& operator=(const UpstreamStandIn&) = delete;
  // The base address the server is configured with ("<server>/v1").
  std::string base_url() const { return server_.base_url() + "v1"; }
  void answer_with(int status, std::string body);
  // Each answer waits this long first.
  void delay_answers(std::chrono::milliseconds delay) { delay_ = delay; }
  std::vector<Seen> seen();

  // A reply with one choice whose content is `content`, and a usage of 11/22/33.
  static std::string reply_with_content(const std::string& content);

 private:
  LocalHttpServer server_;
  std::mutex mutex_;
  std::atomic<std::chrono::milliseconds> delay_{std::chrono::milliseconds(0)};
  int status_ = 200;
  std::string body_;
  std::vector<Seen> seen_;
};

// PostgreSQL started by the test script, when it is; an empty text otherwise.
std::string test_postgres_url();

// The id inside a token handed out by key/api ("tv1.<id>.<expiry>.<signature>").
std::string token_id_of(const std::string& token);

// tamrivo-server's service on loopback with its own data folder and a clock the test
// moves. ROOT_URL points at it for the object's life.
class RunningServer {
 public:
  struct Options {
    // "sqlite" or "postgresql".
    std::string backend = "sqlite";
    std::string upstream;  // empty: no model proxy
    std::function<void(server::Config&)> adjust;
    // Another server's data folder to share (SQLite file and token secret).
    std::optional<std::filesystem::path> shared_data;
    // Drops the PostgreSQL tables first, so each test starts empty.
    bool fresh_database = true;
    // Where the server's log lines go; dropped when empty.
    server::LogSink log;
    // Puts something between the service and the store it opens.
    std::function<std::unique_ptr<server::Store>(std::unique_ptr<server::Store>)> wrap_store;

    static Options proxying_to(std::string upstream) {
      Options options;
      options.upstream = std::move(upstream);
      return options;
    }
  };

  explicit RunningServer(Options options);
  ~RunningServer();
  RunningServer(const RunningServer&) = delete;
  RunningServer& operator=(const RunningServer&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  int port() const { return port_; }
  const std::filesystem::path& data() const { return config_.data; }
  server::Store& store() { return service_->store(); }
  server::Service& service() { return *service_; }
  void advance_clock(std::int64_t seconds) { *now_ += seconds; }
  std::int64_t now() const { return *now_; }
  // Drops the state's tables behind the server's back: every statement fails from then on.
  void break_database();
  // A client for raw requests.
  httplib::Client client() const;

 private:
  TempDir own_data_;
  server::Config config_;
  std::shared_ptr<std::atomic<std::int64_t>> now_;
  std::unique_ptr<server::HttpServer> http_;
  std::unique_ptr<server::Service> service_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace tamrivo::test
