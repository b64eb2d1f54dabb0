// tamrivo-server under load on loopback: many keep-alive clients for a bounded time
// against update/latest and the model proxy (with an upstream that answers at once),
// on SQLite and, when the run script started one, on PostgreSQL.
//   server_bench [SECONDS per case, default 3] [CLIENTS, default 16]
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#include "server/service.h"
#include "support/local_http_server.h"
#include "support/temp_home.h"

namespace {

using namespace tamrivo;
using Clock = std::chrono::steady_clock;

// About 6,000 bytes of text in one system message. It is built before the clients start and only
// read afterwards, so their threads share it without a lock.
const std::string chat_body =
    R"({"model":"solar-pro2","max_tokens":2048,"temperature":1,"response_format":{},)"
    R"("messages":[{"role":"system","content":[{"type":"text","text":")" +
    std::string(6000, 'x') + R"("}]}]})";
// The content is itself JSON, held as an escaped string, and the usage adds up: 1500 + 400 = 1900
// tokens.
const std::string upstream_reply =
    R"({"id":"r","choices":[{"message":{"role":"assistant","content":"{\"1\":\"ok\"}"}}],)"
    R"("usage":{"prompt_tokens":1500,"completion_tokens":400,"total_tokens":1900}})";

// The rate and both percentiles cover failed calls as well as good ones, so they have to be read
// together with failures.
struct Figures {
  double requests_per_second = 0;
  double p50_ms = 0;
  double p99_ms = 0;
  std::size_t failures = 0;
};

// One request of a client; false when it failed.
using Call = std::function<bool(httplib::Client&)>;

// Runs one thread per client, each with its own connection and its own latency list, so only the
// failure counter has to be atomic. The time limit is checked before a call and not during one, so
// a call begun just before the end still counts. The lists are merged after the join, when no
// thread writes to them any more.
Figures load(int port, int clients, std::chrono::seconds duration, const Call& call) {
  std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
  std::atomic<std::size_t> failures = 0;
  const auto end = Clock::now() + duration;
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    // The index is captured by copy because the loop goes on changing it; what is captured by
    // reference outlives the threads, which are joined below.
    threads.emplace_back([&, i] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      // The outer vector has its full size before the first thread starts and is not resized, so
      // this reference stays valid while other threads fill their lists.
      auto& mine = latencies[static_cast<std::size_t>(i)];
      while (Clock::now() < end) {
        const auto start = Clock::now();
        const bool ok = call(client);
        mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!ok) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::vector<double> all;
  for (const auto& mine : latencies) all.insert(all.end(), mine.begin(), mine.end());
  std::sort(all.begin(), all.end());
  if (all.empty()) return {};
  // Picks the latency at a share of the sorted list: with 200 calls, 0.50 gives index 100 and 0.99
  // gives index 198. The cap keeps a share of 1 inside the list.
  const auto at = [&](double share) {
    return all[std::min(all.size() - 1, static_cast<std::size_t>(share * all.size()))];
  };
  return {static_cast<double>(all.size()) / static_cast<double>(duration.count()), at(0.50), at(0.99),
          failures};
}

void print(const std::string& what, const Figures& figures) {
  std::printf("%-34s %10.0f %9.2f %9.2f %9zu\n", what.c_str(), figures.requests_per_second, figures.p50_ms,
              figures.p99_ms, figures.failures);
}

bool chat(httplib::Client& client, const std::string& token) {
  const auto answer = client.Post("/v1/chat/completions", {{"Authorization", "Bearer " + token}}, chat_body,
                                  "application/json");
  return answer && answer->status == 200;
}

struct BackendFigures {
  Figures update;
  Figures proxy;
};

BackendFigures run_backend(const std::string& database, const std::string& upstream, int clients,
                           std::chrono::seconds duration) {
  test::TempDir data;
  // The one release on offer is the version the clients say they have, which is why the update
  // case expects 204.
  test::write_file(data / "releases" / "5.4.0" / "tamrivo_5.4.0.exe", std::string(1024, 'x'));
  test::write_file(data / "upstream-key", "bench-key");
  server::Config config;
  config.data = data.path();
  config.database = database;
  config.upstream = upstream;
  config.upstream_key_file = data / "upstream-key";
  config.token_requests_per_minute = 1'000'000;
  config.address_requests_per_minute = 1'000'000;
  config.database_connections = 16;
  server::Service service(config, server::open_store(config), server::system_seconds,
                          server::Log([](const std::string&) {}));
  test::LocalHttpServer http;
  service.install(http.routes);
  http.start();

  httplib::Client key_client("127.0.0.1", http.port());
  std::vector<std::string> tokens;
  for (int i = 0; i < clients; ++i) {
    const auto answer = key_client.Get("/key/api");
    if (!answer || answer->status != 200) throw std::runtime_error("no token from the server");
    tokens.push_back(nlohmann::json::parse(answer->body)["SOLAR_API_KEY"].get<std::string>());
  }
  std::atomic<std::size_t> next_token = 0;
  BackendFigures figures;
  figures.update = load(http.port(), clients, duration, [](httplib::Client& client) {
    const auto answer = client.Get("/update/latest/5.4.0");
    return answer && answer->status == 204;
  });
  figures.proxy = load(http.port(), clients, duration, [&](httplib::Client& client) {
    // Each load starts new threads, so a client thread takes its token once, on its first call.
    // There are as many tokens as clients, so the counter hands each thread a different one.
    thread_local const std::string token = tokens[next_token++ % tokens.size()];
    return chat(client, token);
  });
  return figures;
}

int run(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, which the lower bound turns into 1; the same holds
  // for the client count.
  const auto duration = std::chrono::seconds(argc > 1 ? std::max(1, std::atoi(argv[1])) : 3);
  const int clients = argc > 2 ? std::max(1, std::atoi(argv[2])) : 16;

  test::LocalHttpServer upstream;
  // A pool worker stays with a keep-alive connection while it lasts, so up to 64 clients are
  // served without waiting for one another.
  upstream.routes.new_task_queue = [] { return new httplib::ThreadPool(64); };
  upstream.routes.set_tcp_nodelay(true);
  upstream.routes.Post("/v1/chat/completions", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(upstream_reply, "application/json");
  });
  upstream.start();

  std::printf("%d clients on loopback, %lld s per case, %zu-byte model requests\n\n", clients,
              static_cast<long long>(duration.count()), chat_body.size());
  std::printf("%-34s %10s %9s %9s %9s\n", "case", "req/s", "p50 ms", "p99 ms", "failures");
  const auto direct =
      load(upstream.port(), clients, duration, [](httplib::Client& client) { return chat(client, ""); });
  print("upstream stand-in, called directly", direct);

  std::vector<std::pair<std::string, std::string>> backends = {{"sqlite", ""}};
  if (const char* url = std::getenv("TAMRIVO_TEST_POSTGRES_URL")) backends.emplace_back("postgresql", url);
  std::vector<std::pair<std::string, Figures>> proxies;
  for (const auto& [name, database] : backends) {
    const auto figures = run_backend(database, upstream.base_url() + "v1", clients, duration);
    print(name + ": update/latest (204)", figures.update);
    print(name + ": model proxy", figures.proxy);
    proxies.emplace_back(name, figures.proxy);
  }
  std::printf("\nadded by the proxy over calling the upstream directly:\n");
  // Differences of percentiles, not percentiles of differences: a proxy p50 of 1.10 ms against
  // 0.40 ms directly prints as +0.70 ms.
  for (const auto& [name, proxy] : proxies) {
    std::printf("  %-10s p50 %+.2f ms, p99 %+.2f ms\n", name.c_str(), proxy.p50_ms - direct.p50_ms,
                proxy.p99_ms - direct.p99_ms);
  }
  if (backends.size() == 1)
    std::printf("\n(PostgreSQL not measured: its server programs are not installed)\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "server_bench: %s\n", error.what());
    return 1;
  }
}
