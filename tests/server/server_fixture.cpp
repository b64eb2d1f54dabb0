#include "server_fixture.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdlib>

#include "core/settings/build_settings.h"

namespace tamrivo::test {
namespace {

// The build settings are shared by the whole process, so with two servers the one constructed last
// is used.
void point_client_at(const std::string& root_url) {
  auto settings = settings::build_settings();
  settings.root_url = root_url;
  settings::test_hooks::override_build_settings(settings);
}

void drop_postgres_tables(const std::string& url) {
  PGconn* connection = PQconnectdb(url.c_str());
  const bool connected = PQstatus(connection) == CONNECTION_OK;
  // DROP TABLE IF EXISTS sends a notice for each missing table; this keeps them out of the test
  // output.
  PQsetNoticeProcessor(
      connection, [](void*, const char*) {}, nullptr);
  if (connected)
    PQclear(PQexec(connection, "DROP TABLE IF EXISTS usage_records, revoked_tokens, rate_limits"));
  // A failed connection must be released too, so the throw waits until after this call.
  PQfinish(connection);
  if (!connected) throw std::runtime_error("the test PostgreSQL cannot be reached");
}

}  // namespace

UpstreamStandIn::UpstreamStandIn() : body_(reply_with_content("{}")) {
  server_.routes.Post("/v1/chat/completions",
                      [this](const httplib::Request& request, httplib::Response& response) {
                        // Sleeps before taking the lock, so a slow answer does not block seen or
                        // answer_with.
                        std::this_thread::sleep_for(delay_.load());
                        std::lock_guard lock(mutex_);
                        seen_.push_back({request.get_header_value("Authorization"), request.body});
                        response.status = status_;
                        response.set_content(body_, "application/json");
                      });
  server_.start();
}

void UpstreamStandIn::answer_with(int status, std::string body) {
  std::lock_guard lock(mutex_);
  status_ = status;
  body_ = std::move(body);
}

std::vector<UpstreamStandIn::Seen> UpstreamStandIn::seen() {
  std::lock_guard lock(mutex_);
  return seen_;
}

std::string UpstreamStandIn::reply_with_content(const std::string& content) {
  return nlohmann::json{
      {"id", "upstream-request-1"},
      {"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}}}},
      {"usage", {{"prompt_tokens", 11}, {"completion_tokens", 22}, {"total_tokens", 33}}}}
      .dump();
}

// Skips the four characters of "tv1." and takes the 32 digits of the id.
std::string token_id_of(const std::string& token) { return token.substr(4, 32); }

std::string test_postgres_url() {
  const char* url = std::getenv("TAMRIVO_TEST_POSTGRES_URL");
  return url != nullptr ? url : "";
}

RunningServer::RunningServer(Options options)
    : now_(std::make_shared<std::atomic<std::int64_t>>(1'800'000'000)) {
  config_.data = options.shared_data.value_or(own_data_.path());
  config_.listen_host = "127.0.0.1";
  if (options.backend == "postgresql") {
    config_.database = test_postgres_url();
    if (options.fresh_database) drop_postgres_tables(config_.database);
  }
  if (!options.upstream.empty()) {
    config_.upstream = options.upstream;
    config_.upstream_key_file = own_data_.path() / "upstream-key";
    write_file(config_.upstream_key_file, std::string(UpstreamStandIn::real_key) + "\n");
  }
  config_.threads = 8;
  config_.io_threads = 2;
  config_.listen_port = 0;
  // Runs after the defaults, so a test can override any of them, but before the bind and validate.
  if (options.adjust) options.adjust(config_);

  // Port 0 lets the system choose, so the public URL can be set only after this bind.
  http_ = std::make_unique<server::HttpServer>(config_);
  port_ = http_->port();
  config_.public_url = base_url();
  server::validate(config_);
  auto store = server::open_store(config_);
  if (options.wrap_store) store = options.wrap_store(std::move(store));
  service_ = std::make_unique<server::Service>(
      config_, std::move(store), [now = now_] { return now->load(); },
      server::Log(options.log ? options.log : server::LogSink([](const std::string&) {})));
  thread_ = std::thread([this] { http_->run(*service_); });
  point_client_at(base_url());
}

RunningServer::~RunningServer() {
  // The order matters: stop lets run return, join waits for it, and only then is the service's
  // remaining work finished and the HTTP server destroyed.
  http_->stop();
  thread_.join();
  service_->finish_work();
  http_.reset();
  settings::test_hooks::restore_build_settings();
}

void RunningServer::break_database() {
  if (!config_.database.empty()) {
    drop_postgres_tables(config_.database);
    return;
  }
  sqlite3* db = nullptr;
  sqlite3_open((config_.data / "tamrivo-server.sqlite").c_str(), &db);
  // The running server may hold a lock on the file, so the drop waits up to five seconds for it.
  sqlite3_busy_timeout(db, 5000);
  const int result =
      sqlite3_exec(db, "DROP TABLE usage_records; DROP TABLE revoked_tokens; DROP TABLE rate_limits", nullptr,
                   nullptr, nullptr);
  sqlite3_close(db);
  if (result != SQLITE_OK) throw std::runtime_error("cannot drop the SQLite tables");
}

httplib::Client RunningServer::client() const {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(std::chrono::seconds(10));
  return client;
}

}  // namespace tamrivo::test
