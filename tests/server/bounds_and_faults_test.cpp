// What keeps the server standing at a peak: the cap on calls in flight, calls dropped
// with their clients, usage that survives a failing database, a database that hangs or
// is not there yet, rate limits across minute boundaries, and driver fetches.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <future>

#include "server_fixture.h"

namespace tamrivo {
namespace {

using namespace std::chrono_literals;
using test::RunningServer;
using test::UpstreamStandIn;
using Steady = std::chrono::steady_clock;

const std::string chat_body = R"({"model":"solar-pro2","messages":[{"role":"user","content":"x"}]})";

// An unreachable server or a status other than 200 yields an empty string instead of a failure
// here, so the trouble first shows in the calls that use the token.
std::string token_from(RunningServer& server) {
  auto client = server.client();
  const auto answer = client.Get("/key/api");
  if (!answer || answer->status != 200) return {};
  return nlohmann::json::parse(answer->body)["SOLAR_API_KEY"].get<std::string>();
}

// A short wait plays a client that leaves: once the read timeout runs out, Post returns a Result
// without a response, which tests as false, and the connection is dropped. With the default of 10
// s the call outlasts the delays set in this file.
httplib::Result chat(RunningServer& server, const std::string& token,
                     std::chrono::milliseconds wait = std::chrono::seconds(10)) {
  auto client = server.client();
  client.set_read_timeout(wait);
  return client.Post("/v1/chat/completions", {{"Authorization", "Bearer " + token}}, chat_body,
                     "application/json");
}

RunningServer::Options proxying(UpstreamStandIn& upstream, std::function<void(server::Config&)> adjust = {}) {
  auto options = RunningServer::Options::proxying_to(upstream.base_url());
  options.adjust = std::move(adjust);
  return options;
}

// Polls every 10 ms, because the state watched changes on the server's own threads. The condition
// is tried before the clock is looked at, so it gets at least one chance even with a limit of
// zero, and a slow condition can push the return past the limit.
template <typename Condition>
bool within(std::chrono::milliseconds limit, Condition condition) {
  const auto end = Steady::now() + limit;
  while (!condition()) {
    if (Steady::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(CallBoundsTest, CallsBeyondTheCapAreRefusedAtOnceWithRetryAfter) {
  UpstreamStandIn upstream;
  // The delay keeps the first call in its slot while the second is tried. It has to stay above the
  // 500 ms allowed for the refusal below, or a call that queued could pass for one refused at
  // once.
  upstream.delay_answers(800ms);
  RunningServer server(proxying(upstream, [](server::Config& config) { config.max_calls = 1; }));
  const std::string token = token_from(server);
  // The future is declared after the server and so is destroyed before it. Its destructor waits
  // for the thread, so a failed ASSERT below cannot leave the call using a server that is gone.
  auto first = std::async(std::launch::async, [&] { return chat(server, token)->status; });
  // Without this wait the second call might reach the server first and take the only slot itself.
  ASSERT_TRUE(within(2s, [&] { return server.service().calls_in_flight() == 1; }));
  const auto start = Steady::now();
  const auto refused = chat(server, token);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(refused->get_header_value("Retry-After"), "5");
  EXPECT_LT(Steady::now() - start, 500ms) << "not queued behind the call in flight";
  // Collected before the last call, which would otherwise meet the cap of 1 again.
  EXPECT_EQ(first.get(), 200);
  EXPECT_EQ(chat(server, token)->status, 200) << "the slot is free again";
}

TEST(CallBoundsTest, ACallWhoseClientLeavesIsDroppedAndRecordedAsSuch) {
  UpstreamStandIn upstream;
  // The client leaves at 300 ms and the upstream would answer at 1500 ms. The 1200 ms bound below
  // lies between the two, so it holds only if the client's departure ends the call.
  upstream.delay_answers(1500ms);
  RunningServer server(proxying(upstream));
  const std::string token = token_from(server);
  const auto start = Steady::now();
  EXPECT_FALSE(chat(server, token, 300ms)) << "the client gave up";
  ASSERT_TRUE(within(1s, [&] { return server.service().calls_in_flight() == 0; }))
      << "the call ends with its client, not with the upstream's answer";
  EXPECT_LT(Steady::now() - start, 1200ms);
  const auto usage = server.store().usage_since(0);
  ASSERT_EQ(usage.size(), 1u);
  // 499 is not a standard HTTP status but the one nginx made customary for a request closed by its
  // client. It exists only in the record, since nobody is left to receive it.
  EXPECT_EQ(usage[0].status, 499);
  EXPECT_FALSE(usage[0].pending);
}

// Stands in for a database that refuses usage records on request, and one that is slow
// to say whether a token is revoked.
class FlakyStore : public server::Store {
 public:
  // Takes over the real store but only refers to the failing flag, so a test can flip it while the
  // server runs. The flag must therefore outlive the server, which is why tests declare it first,
  // and it is atomic because server threads read it.
  FlakyStore(std::unique_ptr<server::Store> real, std::atomic<bool>& failing,
             std::chrono::milliseconds revocation_delay = {})
      : real_(std::move(real)), failing_(failing), revocation_delay_(revocation_delay) {}
  void record_usage(const server::UsageRecord& record) override {
    // Thrown before the real store is touched, so a refused record leaves no trace there. The
    // other methods keep working during the failure: tokens are still checked, and the test can
    // still read usage.
    if (failing_) throw server::StoreError("database away");
    real_->record_usage(record);
  }
  void revoke(const std::string& id, std::int64_t now) override { real_->revoke(id, now); }
  bool is_revoked(const std::string& id) override {
    // With the default delay of zero this returns at once. A longer one stretches the checks that
    // come before the upstream call.
    std::this_thread::sleep_for(revocation_delay_);
    return real_->is_revoked(id);
  }
  bool take_rate_slot(const std::string& key, std::int64_t now, std::int64_t interval,
                      std::int64_t burst) override {
    return real_->take_rate_slot(key, now, interval, burst);
  }
  std::int64_t rate_next_free(const std::string& key) override { return real_->rate_next_free(key); }
  void forget_rates_before(std::int64_t now) override { real_->forget_rates_before(now); }
  std::vector<server::UsageRecord> usage_since(std::int64_t since) override {
    return real_->usage_since(since);
  }
  void check() override { real_->check(); }

 private:
  std::unique_ptr<server::Store> real_;
  std::atomic<bool>& failing_;
  std::chrono::milliseconds revocation_delay_;
};

TEST(CallBoundsTest, AClientGoneBeforeTheCallGoesUpstreamCostsNoCall) {
  UpstreamStandIn upstream;
  std::atomic<bool> failing = false;
  auto options = proxying(upstream);
  options.wrap_store = [&](std::unique_ptr<server::Store> real) {
    return std::make_unique<FlakyStore>(std::move(real), failing, 600ms);
  };
  RunningServer server(std::move(options));
  const std::string token = token_from(server);
  // The client leaves at 200 ms, while is_revoked sleeps for 600 ms, so it is already gone when
  // the server would turn to the upstream.
  EXPECT_FALSE(chat(server, token, 200ms)) << "the client gave up while the checks ran";
  ASSERT_TRUE(within(2s, [&] { return server.service().calls_in_flight() == 0; }));
  EXPECT_TRUE(upstream.seen().empty());
  EXPECT_TRUE(server.store().usage_since(0).empty()) << "no call, nothing to account";
}

TEST(UsageRecordTest, ACallIsPendingWhileItRunsAndAnAnswerGivenWhileTheDatabaseFailsIsWrittenLater) {
  UpstreamStandIn upstream;
  std::atomic<bool> failing = false;
  auto options = proxying(upstream);
  options.wrap_store = [&](std::unique_ptr<server::Store> real) {
    return std::make_unique<FlakyStore>(std::move(real), failing);
  };
  RunningServer server(std::move(options));
  const std::string token = token_from(server);

  // Holds the call open long enough to see its record in the pending state. Once the answer is in,
  // the same single row is no longer pending and carries the token count.
  upstream.delay_answers(600ms);
  auto running = std::async(std::launch::async, [&] { return chat(server, token)->status; });
  ASSERT_TRUE(within(2s, [&] { return server.store().usage_since(0).size() == 1; }));
  EXPECT_TRUE(server.store().usage_since(0)[0].pending) << "written before the call goes upstream";
  EXPECT_EQ(running.get(), 200);
  EXPECT_FALSE(server.store().usage_since(0)[0].pending);
  EXPECT_EQ(server.store().usage_since(0)[0].total_tokens, 33);

  upstream.delay_answers(0ms);
  // Switched on only after the first call is finished, so that its row is in the database. From
  // here both records of the next call, pending and finished, are refused and go to the spool.
  failing = true;
  EXPECT_EQ(chat(server, token)->status, 200) << "the teacher gets the answer";
  EXPECT_EQ(server.store().usage_since(0).size(), 1u);
  // The spool's own replay, woken by the spooled records, may hold them aside for a moment.
  EXPECT_TRUE(within(2s, [&] { return std::filesystem::exists(server.data() / "usage-spool.jsonl"); }));
  EXPECT_EQ(server.service().replay_spool().left, 2u) << "pending and finished, kept while it still fails";
  failing = false;
  // Two records are written but only one row is added: the pending and the finished record belong
  // to the same call. With the row of the first call that makes the two rows expected below.
  const auto replayed = server.service().replay_spool();
  EXPECT_EQ(replayed.written, 2u);
  const auto usage = server.store().usage_since(0);
  ASSERT_EQ(usage.size(), 2u);
  EXPECT_EQ(usage[1].status, 200);
  EXPECT_EQ(usage[1].total_tokens, 33);
  EXPECT_FALSE(usage[1].pending) << "the late pending copy did not undo the finished record";
  EXPECT_FALSE(std::filesystem::exists(server.data() / "usage-spool.jsonl"));
}

// A PostgreSQL that accepts connections and never answers, as a stopped process does.
class SilentDatabase {
 public:
  // The socket listens but accept is never called. The kernel completes connections into the
  // backlog by itself, so a client connects and then waits for a reply that does not come.
  SilentDatabase() : socket_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // libpq builds this file name from the port when the host is a folder, so the 5432 here must
    // match the port in url().
    const auto path = (folder_.path() / ".s.PGSQL.5432").string();
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket_, 64) != 0)
      throw std::runtime_error("cannot listen on the database socket");
  }
  // The body runs before the members are destroyed, so the socket is closed before its folder is
  // removed.
  ~SilentDatabase() { ::close(socket_); }
  // A copy would hold the same descriptor, and it would be closed twice.
  SilentDatabase(const SilentDatabase&) = delete;
  SilentDatabase& operator=(const SilentDatabase&) = delete;
  std::string url() const {
    return "postgresql://tamrivo@/tamrivo?host=" + folder_.path().string() + "&port=5432";
  }

 private:
  test::TempDir folder_;
  int socket_;
};

TEST(DatabaseFaultTest, AHungOrMissingDatabaseGivesQuick503sWhileFilesAreServed) {
  SilentDatabase hung;
  // An empty folder has no socket file, so connecting fails immediately. The hung case differs in
  // that connecting succeeds and only the timeout ends the wait.
  const test::TempDir nowhere;
  const struct {
    const char* what;
    std::string url;
  } cases[] = {
      {"hung", hung.url()},
      {"not there yet", "postgresql://tamrivo@/tamrivo?host=" + nowhere.path().string() + "&port=5432"}};
  for (const auto& [what, url] : cases) {
    UpstreamStandIn upstream;
    // The init-capture gives the stored function its own copy of the url instead of a reference to
    // the loop's binding.
    RunningServer server(proxying(upstream, [database = url](server::Config& config) {
      config.database = database;
      // The bounds below are set around this value: an update answered within 300 ms cannot have
      // sat through a 400 ms database timeout, while the two 503s may take it and still meet 1500
      // ms.
      config.database_timeout = 400ms;
    }));
    test::write_file(server.data() / "releases" / "5.4.0" / "tamrivo_5.4.0.exe", "release");
    auto client = server.client();
    const auto start = Steady::now();
    // Both database-bound requests are started before the update is asked for, so the file has to
    // be served while they may be waiting.
    auto health = std::async(std::launch::async, [&] { return server.client().Get("/health")->status; });
    auto key = std::async(std::launch::async, [&] { return server.client().Get("/key/api")->status; });
    EXPECT_EQ(client.Get("/update/latest/5.3.3")->body, "release") << what;
    EXPECT_LT(Steady::now() - start, 300ms) << what << ": the update waits for nothing";
    EXPECT_EQ(health.get(), 503) << what;
    EXPECT_EQ(key.get(), 503) << what;
    EXPECT_LT(Steady::now() - start, 1500ms) << what;
    EXPECT_TRUE(upstream.seen().empty()) << what;
  }
}

// Run by server_postgresql_test: the database's socket appears only after the server started.
TEST(DatabaseFaultTest, AServerStartedBefore_postgresql_ConnectsWhenItComes) {
  const std::string url = test::test_postgres_url();
  if (url.empty()) GTEST_SKIP() << "no test PostgreSQL";
  // Skips the five characters of "host=" and reads up to the next "&": "?host=/tmp/pg&port=5432"
  // gives "/tmp/pg". If no "&" follows, substr stops at the end of the string. The URL has to
  // contain "host=".
  const auto host_at = url.find("host=") + 5;
  const std::filesystem::path socket_folder = url.substr(host_at, url.find('&', host_at) - host_at);
  const test::TempDir later;
  RunningServer server([&] {
    RunningServer::Options options;
    options.adjust = [&](server::Config& config) {
      config.database = "postgresql://postgres@/postgres?host=" + later.path().string() + "&port=5432";
    };
    return options;
  }());
  auto client = server.client();
  EXPECT_EQ(client.Get("/health")->status, 503) << "up, without its database";
  // Connecting through the link reaches the real PostgreSQL socket. The server keeps the folder it
  // was started with and has to connect on its own, without a restart.
  std::filesystem::create_symlink(socket_folder / ".s.PGSQL.5432", later / ".s.PGSQL.5432");
  EXPECT_TRUE(within(3s, [&] { return client.Get("/health")->status == 200; })) << "connected once it came";
}

TEST(RateLimitTest, AMinuteBoundaryLetsNoSecondAllowanceThroughAndTheAllowanceComesBackEvenly) {
  UpstreamStandIn upstream;
  RunningServer server(
      proxying(upstream, [](server::Config& config) { config.token_requests_per_minute = 2; }));
  const std::string token = token_from(server);
  // Counted from the start of a minute, 59 seconds and then the 1 of the third step reach the next
  // minute, where a counter kept per calendar minute would hand out a fresh allowance.
  server.advance_clock(59);
  const struct {
    std::int64_t advance;
    int status;
    const char* when;
  } steps[] = {{0, 200, "first of the allowance"},
               {0, 200, "second of it"},
               {1, 429, "a new minute on the clock"},
               {29, 200, "half a minute on: one more"},
               {0, 429, "and only one"},
               {60, 200, "a full minute on"},
               {0, 200, "the whole allowance again"},
               {0, 429, "but no more"}};
  // Each advance is relative to the step before. At 2 per minute one slot returns every 30 s: both
  // are used at 0, second 1 is too early, second 30 has one, and by second 90 both are back.
  for (const auto& [advance, status, when] : steps) {
    server.advance_clock(advance);
    EXPECT_EQ(chat(server, token)->status, status) << when;
  }
  // Asked at the same moment as the last refusal, with the allowance just used up, so the wait is
  // one full slot of 30 s, give or take a second.
  const auto limited = chat(server, token);
  const auto retry = std::stoi(limited->get_header_value("Retry-After"));
  EXPECT_GE(retry, 29);
  EXPECT_LE(retry, 30);
}

// Microsoft's distribution stand-in: each answer takes a while; 120.x versions exist.
struct SlowDistribution {
  SlowDistribution() {
    // Sixteen workers let the sleeping handlers overlap. With too few, the distribution itself
    // would serialise the fetches and the timing check would say nothing about the server.
    server.routes.new_task_queue = [] { return new httplib::ThreadPool(16); };
    server.routes.Get(R"(/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
      // Counted before the sleep and before the version is looked at, so refused requests count as
      // well.
      ++requests;
      std::this_thread::sleep_for(400ms);
      if (!request.matches[1].str().starts_with("120.")) {
        response.status = 404;
        return;
      }
      response.set_header("Content-Disposition", "attachment; filename=\"msedgedriver.exe\"");
      response.set_content("driver " + request.matches[1].str(), "application/octet-stream");
    });
    server.start();
  }
  test::LocalHttpServer server;
  std::atomic<int> requests = 0;
};

TEST(DriverFetchBoundsTest,
     OneFetchPerVersionSeveralVersionsAtOnceNothingElseWaitsAndAFailureIsRetriedLater) {
  SlowDistribution distribution;
  RunningServer::Options options;
  options.adjust = [&](server::Config& config) { config.driver_upstream = distribution.server.base_url(); };
  RunningServer server(std::move(options));
  const auto get = [&](const std::string& path) {
    auto client = server.client();
    const auto answer = client.Get(path);
    // A missing response becomes -1, which matches no expected status, so the comparison fails
    // without dereferencing an empty result.
    return answer ? answer->status : -1;
  };
  const auto start = Steady::now();
  std::vector<std::future<int>> asked;
  // Six requests for four versions. One after another, four fetches of 400 ms would take 1600 ms,
  // beyond the 1200 ms allowed below.
  for (const char* version : {"120.0.1.1", "120.0.1.1", "120.0.1.1", "120.0.1.2", "120.0.1.3", "120.0.1.4"})
    asked.push_back(std::async(std::launch::async, get, std::string("/drivers/ms/") + version));
  // Gives the fetches time to start. At 100 ms of their 400 ms they are still running when the
  // update is asked for.
  std::this_thread::sleep_for(100ms);
  const auto update_start = Steady::now();
  EXPECT_EQ(get("/update/latest/5.3.3"), 204);
  EXPECT_LT(Steady::now() - update_start, 200ms) << "an update does not wait for driver fetches";
  for (auto& answer : asked) EXPECT_EQ(answer.get(), 200);
  EXPECT_EQ(distribution.requests, 4) << "one fetch for the three asking for one version";
  EXPECT_LT(Steady::now() - start, 1200ms) << "four versions fetched side by side";

  EXPECT_EQ(get("/drivers/ms/121.0.1.1"), 404);
  EXPECT_EQ(get("/drivers/ms/121.0.1.1"), 404);
  EXPECT_EQ(distribution.requests, 5) << "a missing version is not asked for again at once";
  // The failure is remembered by the server's clock, so moving that clock on by the waiting time
  // is enough to have the version asked for again.
  server.advance_clock(server::DriverFetcher::retry_after);
  EXPECT_EQ(get("/drivers/ms/121.0.1.1"), 404);
  EXPECT_EQ(distribution.requests, 6) << "but after a while";
}

}  // namespace
}  // namespace tamrivo
