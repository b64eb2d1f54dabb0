#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace tamrivo::server {

// The model interface could not be reached or gave no usable answer.
class UpstreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct UpstreamAnswer {
  int status = 0;
  std::string content_type;
  std::string body;
};

// One call on its way, which its caller can drop from the same event loop: the
// connection is closed, so the upstream sees the call end.
class UpstreamCall {
 public:
  void abort();
  bool aborted() const { return aborted_; }

 private:
  friend class UpstreamClient;
  void attach(boost::beast::tcp_stream* stream) { stream_ = stream; }
  boost::beast::tcp_stream* stream_ = nullptr;
  bool aborted_ = false;
};

// Calls to the model interface over kept-alive connections, pooled per event loop, so a
// call in the same hour as thousands of others needs no new TCP and TLS handshake. TLS
// peers are verified against the system's certificates and the host name.
class UpstreamClient {
 public:
  // `base_url` is http:// or https://, the chat interface lies below it.
  UpstreamClient(const std::string& base_url, std::string key, std::chrono::seconds timeout);
  ~UpstreamClient();
  UpstreamClient(const UpstreamClient&) = delete;
  UpstreamClient& operator=(const UpstreamClient&) = delete;

  // POST chat/completions with the real key. Throws UpstreamError, also when `call` is
  // aborted meanwhile.
  boost::asio::awaitable<UpstreamAnswer> chat(const std::string& body, UpstreamCall& call);

  // Connections waiting for the next call (all loops).
  std::size_t idle_connections();
  // Closes them: before the event loops they belong to go.
  void drop_idle();

 private:
  struct Connection;
  struct Target {
    bool tls = false;
    std::string host;
    std::string port;
    std::string path;
  };
  std::unique_ptr<Connection> take_idle(const void* loop);
  void put_back(const void* loop, std::unique_ptr<Connection> connection);
  boost::asio::awaitable<std::unique_ptr<Connection>> connect();

  Target target_;
  std::string key_;
  std::chrono::seconds timeout_;
  struct TlsContext;
  std::unique_ptr<TlsContext> tls_;
  std::mutex mutex_;
  std::map<const void*, std::vector<std::unique_ptr<Connection>>> idle_;
  std::size_t idle_count_ = 0;
};

}  // namespace tamrivo::server
