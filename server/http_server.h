#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include "server/config.h"

namespace tamrivo::server {

class Service;

// HTTP/1.1 on event loops: each connection and each model call waiting on the upstream
// holds a socket and a little memory, not a thread. Every read has a deadline; headers
// are bounded in size and lines; ambiguous framing is refused and the connection closed.
class HttpServer {
 public:
  // Binds and listens (throws std::system_error when it cannot); port 0 takes a free one.
  explicit HttpServer(const Config& config);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const { return port_; }
  // Serves until stop(), on the configured number of event-loop threads (this one among them).
  void run(Service& service);
  // Stops taking connections, lets the requests in flight finish (within the upstream
  // time limit) and makes run() return. Safe from any thread, also before run().
  void stop();

 private:
  struct Loop;
  void accept_next();
  Loop& next_loop();
  void stop_when_idle(std::chrono::steady_clock::time_point limit);

  Service* service_ = nullptr;
  const Config config_;
  std::vector<std::unique_ptr<Loop>> loops_;
  std::size_t next_loop_ = 0;
  boost::asio::ip::tcp::acceptor acceptor_;
  int port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::atomic<std::size_t> busy_ = 0;
};

}  // namespace tamrivo::server
