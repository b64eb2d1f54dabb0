// tamrivo-server under a national peak, on loopback only: the real executable against
// a model stand-in that answers after 2 s, side by side with the stand-in called
// directly. Every case is bounded in connections and time and ends by itself.
//   server_bench            (beside PostgreSQL when TAMRIVO_TEST_POSTGRES_URL is set,
//                            as with_postgres.sh does, also the database faults)
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <libpq-fe.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/temp_home.h"

// POSIX leaves this declaration to the program. ServerProcess passes it to posix_spawn, so the
// server starts with the benchmark's own environment.
extern char** environ;

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using Steady = std::chrono::steady_clock;
// With this token an operation returns its error code as the first tuple element and does not
// throw, so the coroutines below can treat a broken connection as an ordinary branch.
constexpr auto tuple_awaitable = asio::as_tuple(asio::use_awaitable);

const std::string chat_body =
    R"({"model":"solar-pro2","max_tokens":2048,"messages":[{"role":"user","content":")" +
    std::string(4000, 'x') + R"("}]})";
const std::string model_reply =
    R"({"id":"r","choices":[{"message":{"role":"assistant","content":"ok"}}],)"
    R"("usage":{"prompt_tokens":1500,"completion_tokens":400,"total_tokens":1900}})";

double seconds_since(Steady::time_point start) {
  return std::chrono::duration<double>(Steady::now() - start).count();
}

// Event loops on a few threads for the life of the object.
class Loops {
 public:
  // The work guard keeps run() from returning while nothing is queued, so the threads can start
  // before the first coroutine is spawned.
  explicit Loops(int threads) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { context.run(); });
  }
  // stop() makes run() return even with operations still pending, so a coroutine that is still
  // waiting does not block the joins. The threads must be joined before the context they run on is
  // destroyed.
  ~Loops() {
    work_.reset();
    context.stop();
    for (auto& thread : threads_) thread.join();
  }
  Loops(const Loops&) = delete;
  Loops& operator=(const Loops&) = delete;
  asio::io_context context;

 private:
  // Declared after context because it is built from it; members are initialised in the order of
  // declaration.
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(context);
  std::vector<std::thread> threads_;
};

// The model interface: answers every chat call after `delay`, counting the calls and
// those whose caller left before the answer.
class ModelStandIn {
 public:
  // Port 0 lets the system choose a free port, which port() reads back afterwards. The long
  // backlog is for the thousands of connections that peak_case opens at once; the kernel may cap
  // it lower.
  explicit ModelStandIn(std::chrono::milliseconds delay) : delay_(delay), acceptor_(loops_.context) {
    acceptor_.open(tcp::v4());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind({asio::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen(8192);
    asio::co_spawn(loops_.context, accept(), asio::detached);
  }
  int port() const { return acceptor_.local_endpoint().port(); }
  // Takes effect for calls whose timer is not yet set; one already waiting keeps its old delay.
  // The value is atomic because the loop threads read it while a case sets it.
  void set_delay(std::chrono::milliseconds delay) { delay_ = delay; }
  // The counters run on for the life of the object, across all cases, so a case that wants its own
  // figures has to subtract the values it found at its start.
  std::atomic<int> started = 0;
  std::atomic<int> answered = 0;
  std::atomic<int> abandoned = 0;

 private:
  asio::awaitable<void> accept() {
    for (;;) {
      auto [error, socket] = co_await acceptor_.async_accept(tuple_awaitable);
      if (error) co_return;
      // Each connection gets its own coroutine, so thousands of calls can sit out the delay at the
      // same time on two threads.
      asio::co_spawn(loops_.context, serve(std::move(socket)), asio::detached);
    }
  }
  asio::awaitable<void> serve(tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    // One turn per request on a kept-alive connection; the read fails and ends the coroutine when
    // the caller closes it.
    for (;;) {
      bhttp::request<bhttp::string_body> request;
      const auto [error, read] = co_await bhttp::async_read(stream, buffer, request, tuple_awaitable);
      if (error) co_return;
      ++started;
      asio::steady_timer timer(stream.get_executor(), delay_.load());
      // Receives the byte that should not come: a caller has nothing to send while it waits, so
      // this read completing means that the connection ended. A caller that sent its next request
      // early would be counted as gone, which is why one_client writes again only after it has
      // read the answer.
      char byte = 0;
      // The first to complete wins, an error included: the caller leaving is one.
      auto wait = timer.async_wait(tuple_awaitable);
      auto left = stream.socket().async_read_some(asio::buffer(&byte, 1), tuple_awaitable);
      // The operator cancels the operation that loses. Both use the tuple token, so an end of
      // stream arrives as a normal completion and wins the race; as an exception it would not
      // count as a success.
      auto race = std::move(wait) || std::move(left);
      const auto outcome = co_await std::move(race);
      // Index 1 is the second operand, the read: the caller left before the delay was over.
      if (outcome.index() == 1) {
        ++abandoned;
        co_return;
      }
      bhttp::response<bhttp::string_body> response{bhttp::status::ok, 11};
      response.set(bhttp::field::content_type, "application/json");
      response.body() = model_reply;
      response.keep_alive(request.keep_alive());
      // Sets Content-Length from the body, so it has to come after the body is assigned.
      response.prepare_payload();
      const auto [write_error, sent] = co_await bhttp::async_write(stream, response, tuple_awaitable);
      if (write_error) co_return;
      // Counted after the write succeeded, which means that the system took the bytes, not that
      // the caller read them.
      ++answered;
    }
  }

  std::atomic<std::chrono::milliseconds> delay_;
  Loops loops_{2};
  // Declared after loops_, whose context it is constructed with.
  tcp::acceptor acceptor_;
};

// tamrivo-server as a separate process on a loopback port.
class ServerProcess {
 public:
  // Sets up a data folder with the key file and one release, starts the server on a free port and
  // waits until it answers. An empty `database` leaves the database options out.
  ServerProcess(int upstream_port, const std::string& database, std::vector<std::string> extra = {}) {
    tamrivo::test::write_file(data_ / "upstream-key", "bench-key\n");
    // This release decides what the update path is expected to answer: 204 to a client that
    // already has 5.4.0, as answers() asks, and 200 to one with 5.3.3, as the timed requests ask.
    tamrivo::test::write_file(data_ / "releases" / "5.4.0" / "tamrivo_5.4.0.exe", std::string(1024, 'x'));
    port_ = free_port();
    const std::string listen = "127.0.0.1:" + std::to_string(port_);
    std::vector<std::string> arguments = {TAMRIVO_SERVER_EXECUTABLE,
                                          "--data",
                                          data_.path().string(),
                                          "--listen",
                                          listen,
                                          "--public-url",
                                          "http://" + listen + "/",
                                          "--upstream",
                                          "http://127.0.0.1:" + std::to_string(upstream_port) + "/v1",
                                          "--upstream-key-file",
                                          (data_ / "upstream-key").string(),
                                          "--token-rate",
                                          "1000000",
                                          "--address-rate",
                                          "1000000"};
    if (!database.empty())
      arguments.insert(arguments.end(), {"--database", database, "--database-connections", "16"});
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    // argv holds pointers into the strings of `arguments`, so that vector must not change from
    // here until the process is spawned. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Sends the server's standard error to a file in its data folder, which keeps it out of the
    // printed figures.
    posix_spawn_file_actions_addopen(&actions, 2, (data_ / "log").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // posix_spawn returns the error number itself, and 0 on success.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("cannot start tamrivo-server");
    posix_spawn_file_actions_destroy(&actions);
    for (int attempt = 0; attempt < 200 && !answers(); ++attempt) std::this_thread::sleep_for(20ms);
  }
  // Waits for the server to exit, so the next case does not share the machine with it and no
  // zombie is left behind. data_ is destroyed after this body, so the folder outlives the process
  // that uses it.
  ~ServerProcess() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int port() const { return port_; }
  // Peak and present resident memory, in MB.
  double peak_rss_mb() const { return status_kb("VmHWM:") / 1024.0; }
  double rss_mb() const { return status_kb("VmRSS:") / 1024.0; }

 private:
  // Binding to port 0 makes the system pick a free port. The probe closes on return, which frees
  // the number for the server to bind.
  static int free_port() {
    asio::io_context context;
    tcp::acceptor probe(context, {asio::ip::make_address("127.0.0.1"), 0});
    return probe.local_endpoint().port();
  }
  bool answers() const;
  // Reads one figure of the process from Linux's /proc. For a line such as "VmRSS:   20480 kB",
  // atol skips the blanks and stops at the unit, giving 20480, which rss_mb turns into 20 MB. The
  // result is 0 when the line is not found.
  long status_kb(const std::string& name) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with(name)) return std::atol(line.c_str() + name.size());
    }
    return 0;
  }

  tamrivo::test::TempDir data_;
  pid_t pid_ = -1;
  int port_ = 0;
};

struct Answer {
  int status = -1;  // -1: no answer (reset, closed, time limit)
  std::string body;
};

// One client: a connection carrying `requests` requests one after another.
asio::awaitable<std::vector<Answer>> one_client(int port,
                                                std::vector<bhttp::request<bhttp::string_body>> requests,
                                                std::chrono::milliseconds limit) {
  // Gets one entry per request tried. After a failure the list ends with status -1 and is shorter
  // than `requests`; load counts the missing ones as errors.
  std::vector<Answer> answers;
  beast::tcp_stream stream(co_await asio::this_coro::executor);
  // Set once, so the limit covers the connect and all requests together, not each one. When it
  // expires, the pending operation fails with a timeout error and the client is done.
  stream.expires_after(limit);
  const tcp::endpoint server(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
  const auto [connect_error] = co_await stream.async_connect(server, tuple_awaitable);
  // Shared by all reads on the connection, because a read may take in bytes beyond the response it
  // was parsing.
  beast::flat_buffer buffer;
  for (auto& request : requests) {
    Answer answer;
    if (!connect_error) {
      const auto [write_error, sent] = co_await bhttp::async_write(stream, request, tuple_awaitable);
      bhttp::response<bhttp::string_body> response;
      if (!write_error) {
        const auto [read_error, read] = co_await bhttp::async_read(stream, buffer, response, tuple_awaitable);
        if (!read_error) answer = {static_cast<int>(response.result_int()), std::move(response.body())};
      }
    }
    // Also reached when the connect failed, so such a client returns a single entry with -1.
    answers.push_back(std::move(answer));
    // After a failed write or read the connection cannot carry another request.
    if (answers.back().status < 0) break;
  }
  co_return answers;
}

bhttp::request<bhttp::string_body> get_request(const std::string& target) {
  bhttp::request<bhttp::string_body> request{bhttp::verb::get, target, 11};
  request.set(bhttp::field::host, "127.0.0.1");
  return request;
}

bhttp::request<bhttp::string_body> chat_request(const std::string& token) {
  bhttp::request<bhttp::string_body> request{bhttp::verb::post, "/v1/chat/completions", 11};
  request.set(bhttp::field::host, "127.0.0.1");
  request.set(bhttp::field::authorization, "Bearer " + token);
  request.set(bhttp::field::content_type, "application/json");
  request.body() = chat_body;
  // Computes Content-Length, so it must follow the body.
  request.prepare_payload();
  return request;
}

struct LoadFigures {
  double wall = 0;
  int ok = 0;
  int errors = 0;
};

// `clients` clients at once, each with `per_client` chat requests, each client giving up
// after `limit`.
LoadFigures load(int port, int clients, int per_client, const std::vector<std::string>& tokens,
                 std::chrono::milliseconds limit) {
  Loops loops(2);
  std::atomic<int> ok = 0;
  std::atomic<int> errors = 0;
  std::atomic<int> done = 0;
  const auto start = Steady::now();
  for (int i = 0; i < clients; ++i) {
    // Tokens are handed out in turn: with 300 tokens, clients 0 and 300 both use tokens[0].
    std::vector<bhttp::request<bhttp::string_body>> requests(static_cast<std::size_t>(per_client),
                                                             chat_request(tokens[i % tokens.size()]));
    asio::co_spawn(loops.context, one_client(port, std::move(requests), limit),
                   [&](std::exception_ptr, std::vector<Answer> answers) {
                     // Any status other than 200 is an error, a refusal by the server included.
                     for (const auto& answer : answers) (answer.status == 200 ? ok : errors)++;
                     errors += per_client - static_cast<int>(answers.size());
                     // Must stay last: once `done` reaches `clients`, load returns, and the
                     // counters this handler refers to are gone.
                     ++done;
                   });
  }
  while (done < clients) std::this_thread::sleep_for(5ms);
  return {seconds_since(start), ok, errors};
}

// Tokens from key/api, one per ten clients.
std::vector<std::string> tokens_from(int port, int count) {
  Loops loops(1);
  std::vector<std::string> tokens;
  // One after another, each on its own connection. A failure throws, which ends the whole
  // benchmark through the handler in main.
  for (int i = 0; i < count; ++i) {
    auto future =
        asio::co_spawn(loops.context, one_client(port, {get_request("/key/api")}, 5000ms), asio::use_future);
    const auto answers = future.get();
    if (answers.empty() || answers[0].status != 200) throw std::runtime_error("no token from the server");
    tokens.push_back(nlohmann::json::parse(answers[0].body)["SOLAR_API_KEY"].get<std::string>());
  }
  return tokens;
}

// Defined down here because it needs one_client. It asks as a client that already has the one
// release in the data folder, so a ready server answers 204; a refused connection or 500 ms of
// silence counts as not ready.
bool ServerProcess::answers() const {
  Loops loops(1);
  auto future = asio::co_spawn(loops.context, one_client(port_, {get_request("/update/latest/5.4.0")}, 500ms),
                               asio::use_future);
  const auto answers = future.get();
  return !answers.empty() && answers[0].status == 204;
}

// The time of one GET on a fresh connection, in ms; negative when it failed.
double timed_get(int port, const std::string& target, int expected) {
  Loops loops(1);
  // Started after the loop's thread was created, so the figure holds the connect and the request,
  // but not that setup.
  const auto start = Steady::now();
  auto future =
      asio::co_spawn(loops.context, one_client(port, {get_request(target)}, 5000ms), asio::use_future);
  const auto answers = future.get();
  const double ms = seconds_since(start) * 1000;
  // A failed request keeps its duration under the minus sign; callers test the sign and take
  // std::abs for the slowest time, so a timeout also shows up there.
  return !answers.empty() && answers[0].status == expected ? ms : -ms;
}

void peak_case(ModelStandIn& model) {
  std::printf("\n1. Clients at once, 2 model calls each, the model answering in 2 s\n");
  std::printf("%-8s %12s %8s %12s %8s %10s\n", "clients", "direct s", "errors", "server s", "errors",
              "peak RSS");
  ServerProcess server(model.port(), "");
  // 300 tokens make ten clients per token at 3,000 clients.
  const auto tokens = tokens_from(server.port(), 300);
  // Both sizes run against the same server, and its peak memory covers the whole life of the
  // process, so the second row includes the first load.
  for (const int clients : {1000, 3000}) {
    const auto direct = load(model.port(), clients, 2, {"x"}, 60s);
    const auto proxied = load(server.port(), clients, 2, tokens, 60s);
    std::printf("%-8d %12.2f %8d %12.2f %8d %7.0f MB   (%.2fx direct)\n", clients, direct.wall, direct.errors,
                proxied.wall, proxied.errors, server.peak_rss_mb(), proxied.wall / direct.wall);
  }
}

// Connections sending their header a byte a second until the server drops them.
void slow_clients_case(ModelStandIn& model) {
  constexpr int slow = 1000;
  std::printf("\n2. %d connections sending headers at 1 byte/s\n", slow);
  ServerProcess server(model.port(), "");
  Loops loops(2);
  std::atomic<int> dropped = 0;
  std::atomic<int> finished = 0;
  std::atomic<double> last_drop = 0;
  const auto start = Steady::now();
  for (int i = 0; i < slow; ++i) {
    asio::co_spawn(
        loops.context,
        [&, port = server.port()]() -> asio::awaitable<void> {
          tcp::socket socket(co_await asio::this_coro::executor);
          const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"),
                                       static_cast<unsigned short>(port));
          const auto [connect_error] = co_await socket.async_connect(endpoint, tuple_awaitable);
          // 143 bytes without the blank line that ends a header. At one byte a second the 25 s
          // limit below is reached long before the text runs out, so the server never gets a
          // complete request.
          const std::string header = "GET /update/latest/5.4.0 HTTP/1.1\r\nX-Slow: " + std::string(100, 'a');
          asio::steady_timer tick(socket.get_executor());
          // The time limit lets the client finish by itself even if the server keeps the
          // connection open; it is then finished but not dropped.
          for (std::size_t at = 0; !connect_error && at < header.size() && seconds_since(start) < 25; ++at) {
            const auto [error, sent] =
                co_await asio::async_write(socket, asio::buffer(&header[at], 1), tuple_awaitable);
            // The close shows up at a later write, since TCP may still accept a byte after the
            // other side has closed. The recorded time can therefore lag the real one by a second
            // or two.
            if (error) {
              ++dropped;
              last_drop = seconds_since(start);
              break;
            }
            tick.expires_after(1s);
            co_await tick.async_wait(tuple_awaitable);
          }
          ++finished;
        },
        asio::detached);
  }
  // Gives the slow connections time to open before the ordinary requests are timed beside them.
  std::this_thread::sleep_for(1s);
  double worst_key = 0;
  double worst_update = 0;
  int failed = 0;
  // 40 rounds of two requests are the 80 in the report. The pauses alone stretch them over 8 s,
  // while the slow connections are still sending or being dropped.
  for (int probe = 0; probe < 40; ++probe) {
    const double key = timed_get(server.port(), "/key/api", 200);
    const double update = timed_get(server.port(), "/update/latest/5.3.3", 200);
    failed += (key < 0) + (update < 0);
    worst_key = std::max(worst_key, std::abs(key));
    worst_update = std::max(worst_update, std::abs(update));
    std::this_thread::sleep_for(200ms);
  }
  while (finished < slow && seconds_since(start) < 30) std::this_thread::sleep_for(50ms);
  std::printf("   meanwhile key/api slowest %.1f ms, update slowest %.1f ms, %d failed (of 80)\n", worst_key,
              worst_update, failed);
  std::printf("   slow connections dropped by the server: %d of %d, the last after %.1f s\n", dropped.load(),
              slow, last_drop.load());
}

// Connections sending one endless header line, or endless short lines.
void header_flood_case(ModelStandIn& model) {
  constexpr int floods = 200;
  std::printf("\n3. Header flood: %d connections, each sending up to 8 MiB of header\n", floods);
  ServerProcess server(model.port(), "");
  // Taken before the first flood connection, as the base for the growth per connection.
  const double before = server.rss_mb();
  Loops loops(2);
  std::atomic<int> closed = 0;
  std::atomic<int> refused_431 = 0;
  std::atomic<std::size_t> most_accepted = 0;
  std::atomic<int> finished = 0;
  std::atomic<double> peak = before;
  for (int i = 0; i < floods; ++i) {
    asio::co_spawn(
        loops.context,
        [&, port = server.port(), lines = i % 2 == 1]() -> asio::awaitable<void> {
          tcp::socket socket(co_await asio::this_coro::executor);
          const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"),
                                       static_cast<unsigned short>(port));
          const auto [connect_error] = co_await socket.async_connect(endpoint, tuple_awaitable);
          // Both kinds send 16 KiB at a time: 16,384 letters with no line break, or 2,048 lines of
          // 8 bytes.
          std::string chunk = lines ? std::string() : std::string(16 * 1024, 'a');
          while (lines && chunk.size() < 16 * 1024) chunk += "X-A: 1\r\n";
          std::size_t accepted = 0;
          const std::string start = "GET / HTTP/1.1\r\nX-Flood: ";
          auto [error, sent] = co_await asio::async_write(socket, asio::buffer(start), tuple_awaitable);
          // At most 512 chunks, which make 8 MiB. A chunk whose write fails is not added, so
          // `accepted` counts whole chunks.
          while (!connect_error && !error && accepted < 8 * 1024 * 1024) {
            std::tie(error, sent) = co_await asio::async_write(socket, asio::buffer(chunk), tuple_awaitable);
            if (!error) accepted += sent;
          }
          if (error) ++closed;
          most_accepted = std::max(most_accepted.load(), accepted);
          char answer[64] = {};
          // A refusal sent before the close can still be waiting here. If the connection was
          // reset, it may be lost, so fewer clients can see the 431 than were closed.
          const auto [read_error, got] =
              co_await socket.async_read_some(asio::buffer(answer), tuple_awaitable);
          if (!read_error && std::string_view(answer, got).starts_with("HTTP/1.1 431")) ++refused_431;
          ++finished;
        },
        asio::detached);
  }
  // Samples the server's memory every 50 ms for 30 s at most (600 turns), or until all floods are
  // finished. A peak between two samples is not seen.
  for (int waited = 0; finished < floods && waited < 600; ++waited) {
    peak = std::max(peak.load(), server.rss_mb());
    std::this_thread::sleep_for(50ms);
  }
  std::printf(
      "   closed by the server: %d of %d (431 seen by %d); most written by one before the connection "
      "broke: %zu KiB (socket buffers and what the server drains after refusing included)\n",
      closed.load(), floods, refused_431.load(), most_accepted.load() / 1024);
  // Growth spread over the connections, in KiB: 20 MB more with 200 connections is 20 * 1024 /
  // 200, or about 102 KiB each.
  std::printf("   server RSS %.1f MB before, %.1f MB at most during: %.0f KiB per connection at most\n",
              before, peak.load(), (peak.load() - before) * 1024 / floods);
}

void give_up_case(ModelStandIn& model) {
  constexpr int clients = 300;
  std::printf("\n4. %d clients giving up after 1 s, the model answering in 2 s\n", clients);
  ServerProcess server(model.port(), "");
  const auto tokens = tokens_from(server.port(), 30);
  const int started_before = model.started;
  const int abandoned_before = model.abandoned;
  const int answered_before = model.answered;
  // The 1 s limit is half the model's delay, so no client should still be there when its answer is
  // ready.
  const auto figures = load(server.port(), clients, 1, tokens, 1000ms);
  // Longer than the model's 2 s, so calls still running when the clients left have been either
  // answered or dropped before the counters are read.
  std::this_thread::sleep_for(2500ms);
  std::printf(
      "   clients without an answer: %d; upstream calls made: %d, of them dropped by the server when "
      "its client left: %d, answered to the server: %d\n",
      figures.errors, model.started - started_before, model.abandoned - abandoned_before,
      model.answered - answered_before);
}

// An unset variable and an empty one look the same to the callers.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Every process of the test PostgreSQL: the postmaster and its children.
std::vector<pid_t> postgres_processes() {
  // The first line of postmaster.pid is the process ID of the postmaster. Its backends and helper
  // processes are its direct children, which Linux lists in the `children` file separated by
  // blanks.
  std::ifstream pidfile(environment("TAMRIVO_TEST_POSTGRES_DATA") + "/postmaster.pid");
  pid_t postmaster = 0;
  pidfile >> postmaster;
  std::vector<pid_t> all = {postmaster};
  std::ifstream children("/proc/" + std::to_string(postmaster) + "/task/" + std::to_string(postmaster) +
                         "/children");
  for (pid_t child; children >> child;) all.push_back(child);
  return all;
}

// Returns -1 when the connection or the query fails: libpq then reports a status other than
// PGRES_TUPLES_OK. `where` goes into the statement as it is, so pass fixed text, as the calls here
// do.
std::int64_t count_rows(const std::string& url, const char* where) {
  PGconn* connection = PQconnectdb(url.c_str());
  PGresult* result =
      PQexec(connection, (std::string("SELECT count(*) FROM usage_records WHERE ") + where).c_str());
  const std::int64_t count =
      PQresultStatus(result) == PGRES_TUPLES_OK ? std::atoll(PQgetvalue(result, 0, 0)) : -1;
  PQclear(result);
  // libpq needs this call after a failed connect too, or the connection object leaks.
  PQfinish(connection);
  return count;
}

void database_fault_case(ModelStandIn& model) {
  const std::string url = environment("TAMRIVO_TEST_POSTGRES_URL");
  if (url.empty() || environment("TAMRIVO_TEST_POSTGRES_DATA").empty()) {
    std::printf("\n5. Database faults: not measured (no PostgreSQL; run through with_postgres.sh)\n");
    return;
  }
  constexpr int clients = 40;
  std::printf("\n5. PostgreSQL stopped for 10 s, then hung (SIGSTOP) for 10 s, during %d clients\n", clients);
  model.set_delay(500ms);
  ServerProcess server(model.port(), url);
  // One token per client here, as each worker below uses the token of its own index.
  const auto tokens = tokens_from(server.port(), clients);
  std::atomic<bool> running = true;
  std::atomic<int> answered = 0;
  std::atomic<int> refused = 0;
  std::vector<std::thread> workers;
  for (int i = 0; i < clients; ++i) {
    workers.emplace_back([&, i] {
      while (running) {
        // A single request on a new connection each time, so a worker cannot stay stuck on a
        // connection that broke during a fault. The pause after an error keeps refused workers
        // from spinning.
        const auto figures = load(server.port(), 1, 1, {tokens[static_cast<std::size_t>(i)]}, 5000ms);
        answered += figures.ok;
        refused += figures.errors;
        if (figures.errors > 0) std::this_thread::sleep_for(200ms);
      }
    });
  }
  std::atomic<double> worst_update = 0;
  std::atomic<int> update_failures = 0;
  // Runs through both faults beside the model calls, to show whether update requests slow down or
  // fail while the database is away.
  std::thread updates([&] {
    while (running) {
      const double ms = timed_get(server.port(), "/update/latest/5.3.3", 200);
      if (ms < 0) ++update_failures;
      worst_update = std::max(worst_update.load(), std::abs(ms));
      std::this_thread::sleep_for(100ms);
    }
  });
  // A command that fails is reported and the case goes on, so check standard error before trusting
  // its figures.
  const auto run = [](const std::string& command) {
    if (std::system(command.c_str()) != 0)
      std::fprintf(stderr, "server_bench: \"%s\" failed\n", command.c_str());
  };
  std::this_thread::sleep_for(5s);
  run(environment("TAMRIVO_TEST_POSTGRES_STOP"));
  std::this_thread::sleep_for(10s);
  run(environment("TAMRIVO_TEST_POSTGRES_START"));
  std::this_thread::sleep_for(5s);
  // Listed once and used for both signals, so exactly the processes that were stopped are
  // continued.
  const auto hung = postgres_processes();
  // Unlike the shutdown before, SIGSTOP leaves the connections open: queries get neither an answer
  // nor an error, so only time limits can reveal the fault.
  for (const pid_t pid : hung) kill(pid, SIGSTOP);
  std::this_thread::sleep_for(10s);
  for (const pid_t pid : hung) kill(pid, SIGCONT);
  const auto restored = Steady::now();
  const int answered_at_restore = answered;
  double recovery = -1;
  while (seconds_since(restored) < 10 && recovery < 0) {
    // More new answers than there are clients are needed, so a few calls that were already under
    // way do not count as recovery: with 500 at the restore, the 541st ends the wait. If that does
    // not happen within 10 s, recovery stays -1 and is printed so.
    if (answered > answered_at_restore + clients) recovery = seconds_since(restored);
    std::this_thread::sleep_for(20ms);
  }
  std::this_thread::sleep_for(3s);
  // The workers and the update thread refer to local variables, so they must be stopped and joined
  // before the function returns. After the joins `answered` no longer changes and can be compared
  // with the table.
  running = false;
  for (auto& worker : workers) worker.join();
  updates.join();
  // The spool is written back every few seconds.
  std::int64_t recorded = 0;
  // Polls for about 10 s, until the table holds at least as many finished calls as the clients saw
  // answered. A lower figure in the report means that records were still missing by then.
  for (int waited = 0; waited < 100; ++waited) {
    recorded = count_rows(url, "pending = 0 AND status = 200");
    if (recorded >= answered) break;
    std::this_thread::sleep_for(100ms);
  }
  std::printf(
      "   calls answered 200: %d, refused or failed: %d; recorded as answered: %lld, still pending: %lld\n",
      answered.load(), refused.load(), static_cast<long long>(recorded),
      static_cast<long long>(count_rows(url, "pending = 1")));
  std::printf(
      "   update requests: slowest %.1f ms, %d failed; model calls flowing again %.1f s after the "
      "database came back\n",
      worst_update.load(), update_failures.load(), recovery);
  model.set_delay(2000ms);
}

void raise_descriptor_limit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  // A process may raise its soft limit up to the hard one without privileges. Thousands of sockets
  // are open at once here and in the server, so this must run before the first server is spawned.
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  std::printf("descriptor limit %llu (the server inherits it)\n",
              static_cast<unsigned long long>(limit.rlim_cur));
}

}  // namespace

int main() {
  try {
    // A write to a connection that the other side has closed then returns an error and does not
    // end the process. Ignored signals stay ignored in a spawned program, so the server starts
    // with this setting too.
    signal(SIGPIPE, SIG_IGN);
    raise_descriptor_limit();
    // Lives through all cases, each of which starts a server of its own that points at this port.
    ModelStandIn model(2000ms);
    peak_case(model);
    slow_clients_case(model);
    header_flood_case(model);
    give_up_case(model);
    database_fault_case(model);
    // The figures are for reading and do not affect the exit code; only an exception makes it 1.
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "server_bench: %s\n", error.what());
    return 1;
  }
}
