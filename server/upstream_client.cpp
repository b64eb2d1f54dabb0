/*
 * Posts chat completion requests to one upstream over HTTP or TLS and returns its answer, reusing
 * connections between calls. The constructor splits the base address once; chat then takes an idle
 * connection or opens one, attaches it to the caller's UpstreamCall so that abort can close it,
 * runs one exchange under a timeout and puts the connection back if it can carry another. Idle
 * connections are kept per event loop, with the lists and their total guarded by one mutex. An
 * HTTP error status comes back as an ordinary answer, not as an exception.
 */
#include "server/upstream_client.h"

#include <poll.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <optional>

#include "server/asio_names.h"
#include "server/config.h"

namespace tamrivo::server {
namespace {

using namespace net;

constexpr auto connect_timeout = 10s;
constexpr std::size_t max_answer_bytes = 16 * 1024 * 1024;
constexpr std::size_t max_answer_header_bytes = 64 * 1024;
// Idle connections are closed well before the upstream's own keep-alive limit would.
constexpr auto idle_lifetime = 30s;
constexpr std::size_t max_idle = 512;

// An idle connection that has something to read was closed by the peer (or sent
// what was never asked for): unusable either way.
bool peer_has_spoken(int socket) {
  // A zero timeout makes this a look, not a wait. Hang-ups and socket errors are reported unasked,
  // and a failing poll gives -1, which also counts as unusable.
  pollfd entry{socket, POLLIN | POLLRDHUP, 0};
  return ::poll(&entry, 1, 0) != 0;
}

}  // namespace

// Made once for an https upstream and shared by its connections. It loads the default certificate
// authorities and makes a handshake fail without a valid chain; connect adds the check of the host
// name.
struct UpstreamClient::TlsContext {
  asio::ssl::context context{asio::ssl::context::tls_client};
  TlsContext() {
    context.set_default_verify_paths();
    context.set_verify_mode(asio::ssl::verify_peer);
  }
};

// connect fills exactly one of plain and tls, and tcp() relies on that. idle_since has meaning
// only while the connection waits in an idle list.
struct UpstreamClient::Connection {
  std::optional<beast::tcp_stream> plain;
  std::optional<beast::ssl_stream<beast::tcp_stream>> tls;
  std::chrono::steady_clock::time_point idle_since;

  beast::tcp_stream& tcp() { return tls ? beast::get_lowest_layer(*tls) : *plain; }
};

UpstreamClient::UpstreamClient(const std::string& base_url, std::string key, std::chrono::seconds timeout)
    : key_(std::move(key)), timeout_(timeout) {
  std::string rest;
  if (base_url.starts_with("https://")) {
    target_.tls = true;
    rest = base_url.substr(8);
  } else if (base_url.starts_with("http://")) {
    rest = base_url.substr(7);
  } else {
    throw ConfigError("upstream must be an http:// or https:// address");
  }
  const auto slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  // A base path of /v1 or /v1/ ends up as /v1/chat/completions, and an address without a path as
  // /chat/completions.
  target_.path = slash == std::string::npos ? "/" : rest.substr(slash);
  if (!target_.path.ends_with('/')) target_.path += '/';
  target_.path += "chat/completions";
  target_.port = target_.tls ? "443" : "80";
  const auto bracket = authority.find(']');
  const auto colon = authority.rfind(':');
  // Colons inside a bracketed IPv6 address are part of the host, so there a colon starts the port
  // only after the closing bracket.
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    target_.port = authority.substr(colon + 1);
    authority = authority.substr(0, colon);
  }
  if (authority.size() > 2 && authority.front() == '[' && authority.back() == ']')
    authority = authority.substr(1, authority.size() - 2);
  if (authority.empty() || target_.port.empty()) throw ConfigError("upstream has no host");
  target_.host = authority;
  if (target_.tls) tls_ = std::make_unique<TlsContext>();
}

UpstreamClient::~UpstreamClient() = default;

std::size_t UpstreamClient::idle_connections() {
  std::lock_guard lock(mutex_);
  return idle_count_;
}

void UpstreamClient::drop_idle() {
  std::lock_guard lock(mutex_);
  idle_.clear();
  idle_count_ = 0;
}

// An Asio socket belongs to one event loop, hence a list per loop. The most recently used comes
// first; stale or closed ones met on the way are destroyed with their unique_ptr. Null tells chat
// to connect.
std::unique_ptr<UpstreamClient::Connection> UpstreamClient::take_idle(const void* loop) {
  std::lock_guard lock(mutex_);
  auto& idle = idle_[loop];
  while (!idle.empty()) {
    auto connection = std::move(idle.back());
    idle.pop_back();
    --idle_count_;
    const bool fresh = std::chrono::steady_clock::now() - connection->idle_since < idle_lifetime;
    if (fresh && !peer_has_spoken(connection->tcp().socket().native_handle())) return connection;
  }
  return nullptr;
}

void UpstreamClient::put_back(const void* loop, std::unique_ptr<Connection> connection) {
  connection->idle_since = std::chrono::steady_clock::now();
  // Lifts the deadline chat had set, which would otherwise still stand on the waiting stream.
  connection->tcp().expires_never();
  std::lock_guard lock(mutex_);
  auto& idle = idle_[loop];
  // The oldest go first: they are the nearest to the upstream closing them.
  const auto now = connection->idle_since;
  std::erase_if(idle, [&](const auto& waiting) { return now - waiting->idle_since >= idle_lifetime; });
  idle_count_ = 0;
  for (const auto& [key, list] : idle_) idle_count_ += list.size();
  if (idle_count_ >= max_idle) return;
  idle.push_back(std::move(connection));
  ++idle_count_;
}

asio::awaitable<std::unique_ptr<UpstreamClient::Connection>> UpstreamClient::connect() {
  const auto executor = co_await asio::this_coro::executor;
  tcp::resolver resolver(executor);
  const auto [resolve_error, endpoints] =
      co_await resolver.async_resolve(target_.host, target_.port, tuple_awaitable);
  if (resolve_error) throw UpstreamError("cannot resolve the upstream: " + resolve_error.message());
  auto connection = std::make_unique<Connection>();
  if (tls_) {
    connection->tls.emplace(executor, tls_->context);
  } else {
    connection->plain.emplace(executor);
  }
  auto& tcp = connection->tcp();
  // Set once, so the TCP connect and the TLS handshake share these ten seconds.
  tcp.expires_after(connect_timeout);
  if (const auto [error, endpoint] = co_await tcp.async_connect(endpoints, tuple_awaitable); error)
    throw UpstreamError("cannot connect to the upstream: " + error.message());
  beast::error_code ignored;
  tcp.socket().set_option(tcp::no_delay(true), ignored);
  if (tls_) {
    // The server may pick its certificate by this name, so it must be set before the handshake.
    // The callback below ties the certificate to the host, which a valid chain alone does not.
    if (!SSL_set_tlsext_host_name(connection->tls->native_handle(), target_.host.c_str()))
      throw UpstreamError("cannot name the upstream host for TLS");
    connection->tls->set_verify_callback(asio::ssl::host_name_verification(target_.host));
    if (const auto [error] =
            co_await connection->tls->async_handshake(asio::ssl::stream_base::client, tuple_awaitable);
        error)
      throw UpstreamError("TLS with the upstream failed: " + error.message());
  }
  co_return connection;
}

namespace {

// One request and its answer; `reusable` when the connection may carry the next one.
template <typename Stream>
asio::awaitable<UpstreamAnswer> exchange(Stream& stream, bhttp::request<bhttp::string_body>& request,
                                         bool& reusable) {
  if (const auto [error, sent] = co_await bhttp::async_write(stream, request, tuple_awaitable); error)
    throw UpstreamError("sending to the upstream failed: " + error.message());
  beast::flat_buffer buffer;
  bhttp::response_parser<bhttp::string_body> parser;
  parser.header_limit(static_cast<std::uint32_t>(max_answer_header_bytes));
  parser.body_limit(max_answer_bytes);
  if (const auto [error, read] = co_await bhttp::async_read(stream, buffer, parser, tuple_awaitable); error)
    throw UpstreamError("reading the upstream's answer failed: " + error.message());
  auto answer = parser.release();
  // Bytes left in the buffer would vanish with it and the next answer would begin in the wrong
  // place, so such a connection is not reused.
  reusable = answer.keep_alive() && buffer.size() == 0;
  UpstreamAnswer result{static_cast<int>(answer.result_int()),
                        std::string(answer[bhttp::field::content_type]), std::move(answer.body())};
  co_return result;
}

}  // namespace

void UpstreamCall::abort() {
  // While no stream is attached, as during connect, the flag alone is set and chat sees it later.
  // With one attached, closing the socket makes the pending read or write fail, so exchange
  // throws.
  aborted_ = true;
  if (stream_ != nullptr) {
    beast::error_code ignored;
    stream_->socket().close(ignored);
  }
}

// Ends the call's hold on the connection however the exchange ends.
class Attached {
 public:
  Attached(UpstreamCall& call, beast::tcp_stream& stream, void (UpstreamCall::*attach)(beast::tcp_stream*))
      : call_(call), attach_(attach) {
    (call_.*attach_)(&stream);
  }
  ~Attached() { (call_.*attach_)(nullptr); }
  Attached(const Attached&) = delete;
  Attached& operator=(const Attached&) = delete;

 private:
  UpstreamCall& call_;
  void (UpstreamCall::*attach_)(beast::tcp_stream*);
};

asio::awaitable<UpstreamAnswer> UpstreamClient::chat(const std::string& body, UpstreamCall& call) {
  const auto executor = co_await asio::this_coro::executor;
  const void* loop = &asio::query(executor, asio::execution::context);
  auto connection = take_idle(loop);
  if (!connection) {
    auto fresh = co_await connect();
    connection = std::move(fresh);
  }
  // An abort during connect had no stream to close, so it is caught here before the request is
  // sent.
  if (call.aborted()) throw UpstreamError("the call was dropped");
  // Declared after connection, so when exchange throws, the pointer is cleared before the stream
  // it names is destroyed.
  const Attached attached(call, connection->tcp(), &UpstreamCall::attach);
  bhttp::request<bhttp::string_body> request{bhttp::verb::post, target_.path, 11};
  request.set(bhttp::field::host, target_.host);
  request.set(bhttp::field::authorization, "Bearer " + key_);
  request.set(bhttp::field::content_type, "application/json");
  request.keep_alive(true);
  request.body() = body;
  // Sets Content-Length from the body, so it has to follow the assignment.
  request.prepare_payload();
  // One deadline for sending the request and reading the whole answer; it replaces the one left by
  // connect.
  connection->tcp().expires_after(timeout_);
  bool reusable = false;
  if (connection->tls) {
    auto answer = co_await exchange(*connection->tls, request, reusable);
    // An aborted call's socket has been closed, so it must not go back to the list even if the
    // answer had arrived.
    if (reusable && !call.aborted()) put_back(loop, std::move(connection));
    co_return answer;
  }
  auto answer = co_await exchange(*connection->plain, request, reusable);
  if (reusable && !call.aborted()) put_back(loop, std::move(connection));
  co_return answer;
}

}  // namespace tamrivo::server
