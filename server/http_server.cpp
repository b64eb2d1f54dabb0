/*
 * Serves plain HTTP with coroutines on one or more event loops, each run by one thread. The
 * acceptor lives on the first loop and deals connections out in turn; a Session then stays on its
 * loop, so its own members need no lock, while stopping_ and busy_ are atomics shared by all.
 * serve repeats serve_one: read the header, check the framing, read the body, let the Service
 * answer, write and log. run blocks until stop has closed the acceptor and the requests being
 * answered have finished or run out of time.
 */
#include "server/http_server.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <charconv>
#include <thread>

#include "server/answers.h"
#include "server/asio_names.h"
#include "server/service.h"

namespace tamrivo::server {
namespace {

using namespace net;

constexpr std::size_t max_header_bytes = 64 * 1024;
constexpr std::size_t max_header_lines = 100;
constexpr std::size_t read_chunk_bytes = 8 * 1024;
constexpr std::size_t file_chunk_bytes = 64 * 1024;
// The hundredth answer announces the close.
constexpr int max_requests_per_connection = 100;
// Waiting for the first byte of the next request on a kept-alive connection.
constexpr auto idle_timeout = 30s;
// For one write, not one answer: each chunk of a file starts it anew.
constexpr auto write_timeout = 30s;
constexpr auto linger_timeout = 2s;
constexpr std::size_t max_linger_bytes = 1024 * 1024;
// After running out of descriptors, before the next accept.
constexpr auto accept_pause = 100ms;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of a request target, %XX decoded; an unusable escape stays as it is.
std::string decoded_path(std::string_view target) {
  target = target.substr(0, target.find('?'));
  std::string path;
  path.reserve(target.size());
  for (std::size_t i = 0; i < target.size(); ++i) {
    // Both digits must be there. The text is decoded in one pass: "%41" gives 4 * 16 + 1 = 65,
    // "A", while "%2541" gives "%41" and is not decoded again. A "%2F" becomes a slash like any
    // other.
    if (target[i] == '%' && i + 2 < target.size() && hex_digit(target[i + 1]) >= 0 &&
        hex_digit(target[i + 2]) >= 0) {
      path += static_cast<char>(hex_digit(target[i + 1]) * 16 + hex_digit(target[i + 2]));
      i += 2;
    } else {
      path += target[i];
    }
  }
  return path;
}

// Counts line ends. In a header cut before its final "\r\n\r\n" that is the number of fields, as
// the last line has no line end left.
std::size_t count_lines(std::string_view text) {
  std::size_t lines = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string_view::npos; at = text.find("\r\n", at + 2))
    ++lines;
  return lines;
}

// Eighteen digits stay below 10^18 and so fit in 64 bits; parse_offset relies on this and leaves
// the result of from_chars unchecked.
bool all_digits(std::string_view text) {
  return !text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Framing a server and a proxy in front of it could read differently, and bodies where
// none belong: refused, and the connection closed, as what follows cannot be trusted.
std::optional<Response> refused_framing(const bhttp::request_parser<bhttp::string_body>& parser) {
  const auto& header = parser.get();
  const auto lengths = std::distance(header.equal_range(bhttp::field::content_length).first,
                                     header.equal_range(bhttp::field::content_length).second);
  const bool has_length = lengths > 0;
  // True for a Transfer-Encoding of any value, not just "chunked".
  const bool chunked = header.find(bhttp::field::transfer_encoding) != header.end();
  if (lengths > 1 || (has_length && !all_digits(header[bhttp::field::content_length])) ||
      (has_length && chunked))
    return error_answer_and_close(400, "요청의 길이 표시가 올바르지 않습니다.");
  const bool bodiless = header.method() == bhttp::verb::get || header.method() == bhttp::verb::head;
  if (bodiless && (chunked || (has_length && header[bhttp::field::content_length] != "0")))
    return error_answer_and_close(400, "이 요청에는 본문이 올 수 없습니다.");
  // A body without a length is read whole before the size bound applies.
  if (chunked) return error_answer_and_close(411, "요청의 길이가 정해져 있지 않습니다.");
  // A compressed one would be unpacked past it (a quarter megabyte becomes hundreds).
  const auto encoding = header[bhttp::field::content_encoding];
  if (!encoding.empty() && encoding != "identity")
    return error_answer_and_close(415, "압축된 요청은 받지 않습니다.");
  return std::nullopt;
}

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t length = 0;
};

std::optional<std::uint64_t> parse_offset(std::string_view text) {
  std::uint64_t value = 0;
  if (!all_digits(text)) return std::nullopt;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// In write, whole leaves the status, part turns it into 206 and unsatisfiable becomes a 416.
// asked_range writes `range` only for part, so the caller has to fill it with the whole body
// beforehand.
enum class RangeAsked { whole, part, unsatisfiable };

// One "bytes=A-B", "bytes=A-" or "bytes=-N". Several ranges of one file would each be
// sent in full, so a header of a few kilobytes could ask for a release hundreds of
// times over: such a request, like a malformed one, gets the whole body once.
RangeAsked asked_range(std::string_view header, std::uint64_t size, ByteRange& range) {
  constexpr std::string_view unit = "bytes=";
  if (!header.starts_with(unit) || header.find(',') != std::string_view::npos) return RangeAsked::whole;
  const auto spec = header.substr(unit.size());
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos) return RangeAsked::whole;
  const auto first = spec.substr(0, dash);
  const auto last = spec.substr(dash + 1);
  if (first.empty()) {
    const auto suffix = parse_offset(last);
    if (!suffix) return RangeAsked::whole;
    if (*suffix == 0 || size == 0) return RangeAsked::unsatisfiable;
    // Of 1000 bytes, "bytes=-200" gives first 800 and length 200; "bytes=-5000" is cut to the size
    // and gives all 1000 from 0.
    range = {size - std::min(*suffix, size), std::min(*suffix, size)};
    return RangeAsked::part;
  }
  const auto from = parse_offset(first);
  const auto to = last.empty() ? std::optional<std::uint64_t>(size == 0 ? 0 : size - 1) : parse_offset(last);
  if (!from || !to || *to < *from) return RangeAsked::whole;
  if (*from >= size) return RangeAsked::unsatisfiable;
  // Both ends are included: "bytes=500-5000" of 1000 bytes is cut to 999 and gives length 999 -
  // 500 + 1 = 500.
  range = {*from, std::min(*to, size - 1) - *from + 1};
  return RangeAsked::part;
}

// Owns one descriptor, hence no copies: two owners would close it twice. is_open has to be checked
// before the reads.
class FileHandle {
 public:
  explicit FileHandle(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  bool is_open() const { return fd_ >= 0; }
  // Asked of the open descriptor, so it is the size of the file being sent even if the path names
  // another by now. A failed fstat gives 0.
  std::uint64_t size() const {
    struct stat info {};
    return ::fstat(fd_, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  }
  // Exactly `length` bytes at `offset`, or false.
  bool read(std::uint64_t offset, char* data, std::size_t length) const {
    while (length > 0) {
      // pread takes its offset as an argument, and a short read just goes round again. Zero means
      // that the file ended before `length` bytes.
      const auto got = ::pread(fd_, data, length, static_cast<off_t>(offset));
      if (got <= 0) return false;
      data += got;
      offset += static_cast<std::uint64_t>(got);
      length -= static_cast<std::size_t>(got);
    }
    return true;
  }

 private:
  int fd_;
};

// Counts a request being answered, for stopping after the ones in flight.
class Busy {
 public:
  explicit Busy(std::atomic<std::size_t>& count) : count_(count) { ++count_; }
  ~Busy() { --count_; }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

 private:
  std::atomic<std::size_t>& count_;
};

// One connection from accept to close. It is also the ClientLink handed to the service, so a
// handler can notice that the client has left. The shared pointer held by the spawned coroutine
// keeps it alive.
class Session : public ClientLink {
 public:
  Session(tcp::socket socket, Service& service, const Config& config, const std::atomic<bool>& stopping,
          std::atomic<std::size_t>& busy)
      : stream_(std::move(socket)),
        buffer_(max_header_bytes + read_chunk_bytes),
        service_(service),
        max_body_(config.max_request_bytes),
        request_timeout_(config.request_timeout),
        stopping_(stopping),
        busy_(busy) {
    beast::error_code ignored;
    peer_ = stream_.socket().remote_endpoint(ignored).address().to_string();
    // Headers and body leave in separate writes: without this, delayed acknowledgements
    // hold every keep-alive answer back by tens of milliseconds.
    stream_.socket().set_option(tcp::no_delay(true), ignored);
  }

  asio::awaitable<void> serve() {
    try {
      for (int served = 0; served < max_requests_per_connection && !stopping_; ++served) {
        if (!co_await serve_one(served + 1 < max_requests_per_connection)) break;
      }
    } catch (const std::exception&) {
      // Out of memory or the like: this connection ends, the server goes on.
    }
    // Also reached after an exception. It stands below the catch block because co_await is not
    // allowed inside one.
    co_await close_gently();
  }

  bool gone() override {
    char byte = 0;
    // Peeking leaves the byte for the next read, and MSG_DONTWAIT reports EAGAIN when the client
    // is silent but connected. Zero is its orderly close; bytes still waiting count as not gone.
    const auto got = ::recv(stream_.socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
  }

  asio::awaitable<void> until_gone() override {
    stream_.expires_never();
    for (;;) {
      // prepare throws past max_size, so a full buffer must not be read into.
      const std::size_t room = buffer_.max_size() - buffer_.size();
      if (room == 0) {
        // A client that sends its next requests ahead is kept waiting for them.
        asio::steady_timer forever(stream_.get_executor(), asio::steady_timer::time_point::max());
        co_await forever.async_wait(tuple_awaitable);
        co_return;
      }
      // What arrives here belongs to the client's next requests. It stays in buffer_, where
      // read_header finds it.
      const auto [error, got] = co_await stream_.socket().async_read_some(
          buffer_.prepare(std::min(room, read_chunk_bytes)), tuple_awaitable);
      if (error) co_return;
      buffer_.commit(got);
    }
  }

 private:
  enum class HeaderRead { complete, ended, too_large };

  // Closing with unread bytes waiting would reset the connection, and the client could
  // lose the answer to its refused request: what it still sends is read and dropped.
  asio::awaitable<void> close_gently() {
    beast::error_code ignored;
    // Shutting the sending side first shows the client the end of the answer while its own bytes
    // can still be read.
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    // Set once, so two seconds bound the whole draining, however slowly bytes come in.
    stream_.expires_after(linger_timeout);
    std::size_t drained = 0;
    while (drained < max_linger_bytes) {
      buffer_.clear();
      const auto [error, got] =
          co_await stream_.async_read_some(buffer_.prepare(read_chunk_bytes), tuple_awaitable);
      if (error) break;
      drained += got;
    }
    stream_.close();
  }

  std::string_view buffered() const {
    return {static_cast<const char*>(buffer_.data().data()), buffer_.data().size()};
  }

  // Reads until the buffer holds a whole header; its length in `length`.
  asio::awaitable<HeaderRead> read_header(std::size_t& length) {
    // Bytes left by the last read or by until_gone already began this request, so it gets the
    // request deadline at once, not the idle one.
    stream_.expires_after(buffer_.size() == 0 ? idle_timeout : request_timeout_);
    bool started = buffer_.size() > 0;
    std::size_t scanned = 0;
    for (;;) {
      // Taken anew in each round, since prepare may move the buffer's memory.
      const auto data = buffered();
      const auto end = data.find("\r\n\r\n", scanned);
      if (end != std::string_view::npos) {
        length = end + 4;
        co_return count_lines(data.substr(0, end)) > max_header_lines ? HeaderRead::too_large
                                                                      : HeaderRead::complete;
      }
      // One more line end than above: with 100 fields the buffer can hold 101, the request line's
      // and each field's, while the blank line is still on its way.
      if (data.size() >= max_header_bytes || count_lines(data) > max_header_lines + 1)
        co_return HeaderRead::too_large;
      // The end mark has four bytes and may be split over two reads, so the search goes back
      // three.
      scanned = data.size() < 3 ? 0 : data.size() - 3;
      const auto [error, got] = co_await stream_.async_read_some(
          buffer_.prepare(std::min(read_chunk_bytes, max_header_bytes - data.size())), tuple_awaitable);
      if (error) co_return HeaderRead::ended;
      buffer_.commit(got);
      if (!started) {
        started = true;
        // From the first byte on the deadline is fixed: later bytes do not extend it, so a header
        // sent byte by byte cannot hold the connection.
        stream_.expires_after(request_timeout_);
      }
    }
  }

  // One request and its answer; false when the connection is to end.
  asio::awaitable<bool> serve_one(bool may_keep_alive) {
    std::size_t header_length = 0;
    const auto header = co_await read_header(header_length);
    if (header == HeaderRead::ended) co_return false;
    Exchange exchange({}, *this);
    exchange.request.peer = peer_;
    if (header == HeaderRead::too_large) {
      auto refusal = error_answer_and_close(431, default_error_text(431));
      co_await answer(exchange, refusal, false);
      co_return false;
    }
    exchange.start = std::chrono::steady_clock::now();
    bhttp::request_parser<bhttp::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(max_header_bytes));
    parser.body_limit(max_body_);
    beast::error_code error;
    // The parser sees the header alone; the body and anything after it stay in buffer_.
    const auto used = parser.put(asio::buffer(buffer_.data().data(), header_length), error);
    if (error || !parser.is_header_done()) {
      // A length past the bound is refused as soon as the header names it.
      const int status = error == bhttp::error::body_limit ? 413 : 400;
      auto refusal = error_answer_and_close(status, default_error_text(status));
      co_await answer(exchange, refusal, false);
      co_return false;
    }
    buffer_.consume(used);
    // A copy without the body, so a refusal further down knows the method and version and can be
    // logged. Replaced once the body is read.
    exchange.request.message = parser.get();
    exchange.request.path = decoded_path(parser.get().target());
    auto refusal = refused_framing(parser);
    if (refusal) {
      co_await answer(exchange, *refusal, false);
      co_return false;
    }
    if (!parser.is_done()) {
      const auto status = co_await read_body(parser);
      if (status < 0) co_return false;
      if (status != 0) {
        auto refusal = error_answer_and_close(status, default_error_text(status));
        co_await answer(exchange, refusal, false);
        co_return false;
      }
    }
    exchange.request.message = parser.release();
    // Lives until the answer is written, so stop waits for the writing too. Requests still being
    // read are not counted.
    const Busy busy(busy_);
    auto response = co_await service_.handle(exchange);
    // keep_alive() goes by the version when there is no Connection field: 1.1 stays open, 1.0
    // closes.
    const bool keep_alive =
        may_keep_alive && !stopping_ && !response.close && exchange.request.message.keep_alive();
    const bool written = co_await answer(exchange, response, keep_alive);
    const bool next = written && keep_alive;
    co_return next;
  }

  // 0 when the body is read whole, else the status to refuse it with, or -1 to just close.
  asio::awaitable<int> read_body(bhttp::request_parser<bhttp::string_body>& parser) {
    const auto length = parser.content_length();
    if (length && *length > max_body_) co_return 413;
    // Such a client holds its body back until it is told to go on. Answering it after the framing
    // checks spares it sending a body that would be refused.
    if (beast::iequals(parser.get()[bhttp::field::expect], "100-continue")) {
      static constexpr std::string_view go_on = "HTTP/1.1 100 Continue\r\n\r\n";
      stream_.expires_after(write_timeout);
      const auto [error, sent] = co_await asio::async_write(stream_, asio::buffer(go_on), tuple_awaitable);
      if (error) co_return -1;
    }
    stream_.expires_after(request_timeout_);
    const auto [error, read] = co_await bhttp::async_read(stream_, buffer_, parser, tuple_awaitable);
    if (error == bhttp::error::body_limit) co_return 413;
    if (error) co_return -1;
    co_return 0;
  }

  // Writes the answer and logs the request; false when the connection broke. (Arguments
  // of coroutines here are named objects: GCC 12 destroys temporaries of an awaiting
  // expression twice.)
  asio::awaitable<bool> answer(Exchange& exchange, Response& response, bool keep_alive) {
    fill_empty_error(response);
    const bool written = co_await write(exchange, response, keep_alive);
    // After the write, which may still turn the status into 206, 404 or 416, and also when the
    // write failed.
    service_.log_request(exchange, response);
    co_return written;
  }

  template <typename Header>
  void add_headers(Header& header, const Response& response, bool keep_alive, unsigned version) {
    header.version(version);
    header.result(static_cast<unsigned>(response.status));
    for (const auto& [name, value] : response.headers) header.insert(name, value);
    if (!response.content_type.empty()) header.set(bhttp::field::content_type, response.content_type);
    // After the version, since that decides what Connection must say: "close" for 1.1,
    // "keep-alive" for 1.0.
    header.keep_alive(keep_alive);
  }

  asio::awaitable<bool> write(const Exchange& exchange, Response& response, bool keep_alive) {
    const auto& message = exchange.request.message;
    const unsigned version = message.version() == 10 ? 10 : 11;
    const bool head = message.method() == bhttp::verb::head;
    std::optional<FileHandle> file;
    if (response.file) {
      file.emplace(response.file->path);
      // The file may be gone since it was looked up. The new response has no `ranges`, so the code
      // below treats it as a plain text body.
      if (!file->is_open()) {
        response = error_answer(404, default_error_text(404));
        file.reset();
      }
    }
    const std::uint64_t size = file ? file->size() : response.body.size();
    ByteRange range{0, size};
    const auto asked =
        response.ranges && response.status == 200 && message.find(bhttp::field::range) != message.end()
            ? asked_range(message[bhttp::field::range], size, range)
            : RangeAsked::whole;
    if (asked == RangeAsked::unsatisfiable) {
      response = error_answer(416, "요청한 범위가 파일에 없습니다.");
      response.set_header("Content-Range", "bytes */" + std::to_string(size));
      // Without this the 416 would carry a length from its text and bytes from the file.
      file.reset();
      range = {0, response.body.size()};
    } else if (asked == RangeAsked::part) {
      response.status = 206;
      // A first of 500 and a length of 500 out of 1000 bytes give "bytes 500-999/1000".
      response.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                               std::to_string(range.first + range.length - 1) + "/" +
                                               std::to_string(size));
    }
    if (response.ranges) response.set_header("Accept-Ranges", "bytes");
    bhttp::response<bhttp::empty_body> header;
    add_headers(header, response, keep_alive, version);
    if (response.status != 204) header.content_length(range.length);
    stream_.expires_after(write_timeout);
    bhttp::response_serializer<bhttp::empty_body> serializer(header);
    if (const auto [error, sent] = co_await bhttp::async_write_header(stream_, serializer, tuple_awaitable);
        error)
      co_return false;
    if (head || range.length == 0) co_return true;
    if (!file) {
      const auto [error, sent] = co_await asio::async_write(
          stream_, asio::buffer(response.body.data() + range.first, range.length), tuple_awaitable);
      co_return !error;
    }
    const bool sent = co_await send_file(*file, range);
    co_return sent;
  }

  // From the handle opened for this answer: a release replaced meanwhile is sent whole
  // as it was, or the connection ends.
  asio::awaitable<bool> send_file(const FileHandle& file, ByteRange range) {
    // No larger than needed: 150,000 bytes go out as 65,536, 65,536 and 18,928.
    std::string chunk(std::min<std::uint64_t>(file_chunk_bytes, range.length), '\0');
    for (std::uint64_t offset = range.first, left = range.length; left > 0;) {
      const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), left));
      // The header has already promised the length, so a file that became shorter can be answered
      // only by ending the connection.
      if (!file.read(offset, chunk.data(), length)) co_return false;
      stream_.expires_after(write_timeout);
      const auto [error, sent] =
          co_await asio::async_write(stream_, asio::buffer(chunk.data(), length), tuple_awaitable);
      if (error) co_return false;
      offset += length;
      left -= length;
    }
    co_return true;
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  Service& service_;
  std::size_t max_body_;
  std::chrono::seconds request_timeout_;
  const std::atomic<bool>& stopping_;
  std::atomic<std::size_t>& busy_;
  std::string peer_;
};

}  // namespace

struct HttpServer::Loop {
  asio::io_context context{1};
  // Keeps run from returning while the loop has no connection. Declared after the context that it
  // is made from.
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(context);
};

HttpServer::HttpServer(const Config& config)
    : config_(config),
      loops_([&] {
        std::vector<std::unique_ptr<Loop>> loops;
        // At least one, since the acceptor needs the first loop. The pointers keep each context in
        // place, as it cannot be moved.
        for (int i = 0; i < std::max(1, config.io_threads); ++i) loops.push_back(std::make_unique<Loop>());
        return loops;
      }()),
      acceptor_(loops_.front()->context) {
  // Takes an address, not a host name, and throws otherwise. With bind and listen below, an
  // unusable listen address fails in the constructor and not in run.
  const tcp::endpoint endpoint(asio::ip::make_address(config.listen_host),
                               static_cast<unsigned short>(config.listen_port));
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(tcp::acceptor::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen(config.listen_backlog);
  port_ = acceptor_.local_endpoint().port();
}

// Defined here because destroying the loops needs the complete Loop.
HttpServer::~HttpServer() = default;

HttpServer::Loop& HttpServer::next_loop() {
  // Called on the acceptor's loop alone, so a plain index is enough.
  next_loop_ = (next_loop_ + 1) % loops_.size();
  return *loops_[next_loop_];
}

void HttpServer::accept_next() {
  auto& loop = next_loop();
  // The socket is made for the chosen loop, while the handler runs on the acceptor's. The next
  // accept is asked for at the end of the handler or after the pause, so one is pending at a time.
  acceptor_.async_accept(
      loop.context, [this, &loop](const boost::system::error_code& error, tcp::socket socket) {
        if (error == asio::error::operation_aborted || !acceptor_.is_open()) return;
        if (error) {
          // Out of descriptors, most likely: the connections in the backlog wait a moment.
          auto pause = std::make_shared<asio::steady_timer>(acceptor_.get_executor(), accept_pause);
          // The handler holds the timer, which would otherwise be destroyed and cancelled on
          // return.
          pause->async_wait([this, pause](const boost::system::error_code&) {
            if (acceptor_.is_open()) accept_next();
          });
          return;
        }
        auto session = std::make_shared<Session>(std::move(socket), *service_, config_, stopping_, busy_);
        // The lambda is kept for as long as the coroutine runs, and with it the session that serve
        // uses through `this`.
        asio::co_spawn(
            loop.context, [session]() { return session->serve(); }, asio::detached);
        accept_next();
      });
}

void HttpServer::run(Service& service) {
  service_ = &service;
  // Posted so that the acceptor is used on its own loop; after a stop that came before run, no
  // accept is started.
  asio::post(acceptor_.get_executor(), [this] {
    if (!stopping_) accept_next();
  });
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < loops_.size(); ++i)
    threads.emplace_back([this, i] { loops_[i]->context.run(); });
  loops_.front()->context.run();
  for (auto& thread : threads) thread.join();
}

void HttpServer::stop() {
  if (stopping_.exchange(true)) return;
  asio::post(acceptor_.get_executor(), [this] {
    beast::error_code ignored;
    acceptor_.close(ignored);
    // With the default upstream timeout of 180 seconds the limit is 185 seconds from now.
    stop_when_idle(std::chrono::steady_clock::now() + config_.upstream_timeout + 5s);
  });
}

void HttpServer::stop_when_idle(std::chrono::steady_clock::time_point limit) {
  // Looked at again every 20 ms. Stopping the contexts drops idle connections and, past the limit,
  // unfinished answers.
  if (busy_ == 0 || std::chrono::steady_clock::now() >= limit) {
    for (auto& loop : loops_) {
      loop->work.reset();
      loop->context.stop();
    }
    return;
  }
  auto wait = std::make_shared<asio::steady_timer>(acceptor_.get_executor(), 20ms);
  wait->async_wait([this, wait, limit](const boost::system::error_code&) { stop_when_idle(limit); });
}

}  // namespace tamrivo::server
