/*
 * Routes each request to its handler and turns exceptions into 503 answers, so the connection code
 * always gets a response. Handlers that touch the store run on the worker pool, while the event
 * loop only awaits them. A chat call passes the token and body checks, takes an in-flight slot, is
 * admitted on a worker, races the upstream against the client leaving, and ends by completing the
 * usage record it began with. Usage that the store refuses goes to a spool, which a separate
 * thread keeps replaying into the store until the destructor stops it.
 */
#include "server/service.h"

#include <sys/resource.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <fstream>
#include <sstream>

#include "server/answers.h"
#include "server/blocking.h"
#include "server/file_store.h"

namespace tamrivo::server {
namespace {

namespace fs = std::filesystem;
using namespace boost::asio::experimental::awaitable_operators;
using Steady = std::chrono::steady_clock;

// In bytes; a longer request path is cut here so that one request cannot bloat its log line.
constexpr std::size_t max_logged_path = 200;
// Sent with the refusal of a call beyond the limit: the program waits as long.
constexpr const char* busy_retry_seconds = "5";
// The status a call is recorded with when its client left while it ran upstream.
constexpr int status_client_gone = 499;
// The longest pause between two replays; a failed usage write wakes the replayer sooner.
constexpr auto spool_replay_interval = std::chrono::seconds(2);

// Editors usually end a file with a newline, which would become part of the key, so trailing line
// ends and spaces are cut. Leading blanks stay. A file of nothing but line ends and spaces counts
// as empty and raises ConfigError.
std::string read_key_file(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) throw ConfigError("cannot read the upstream key file " + file.string());
  std::ostringstream text;
  text << stream.rdbuf();
  std::string key = text.str();
  while (!key.empty() && (key.back() == '\n' || key.back() == '\r' || key.back() == ' ')) key.pop_back();
  if (key.empty()) throw ConfigError("the upstream key file " + file.string() + " is empty");
  return key;
}

Response file_answer(const StoredFile& file) {
  Response response;
  response.file = file;
  response.content_type = "application/octet-stream";
  response.ranges = true;
  response.set_header("Content-Disposition", "attachment; filename=\"" + file.name + "\"");
  return response;
}

// The extension is compared exactly, so "page.html" is text/html but "page.HTML" falls through to
// the generic binary type.
std::string content_type_of(const fs::path& file) {
  static const std::pair<const char*, const char*> types[] = {{".html", "text/html; charset=utf-8"},
                                                              {".css", "text/css"},
                                                              {".js", "text/javascript"},
                                                              {".png", "image/png"},
                                                              {".jpg", "image/jpeg"},
                                                              {".svg", "image/svg+xml"},
                                                              {".ico", "image/x-icon"},
                                                              {".txt", "text/plain; charset=utf-8"}};
  const auto extension = file.extension().string();
  for (const auto& [known, type] : types) {
    if (extension == known) return type;
  }
  return "application/octet-stream";
}

// symlink_status does not follow links, so a symbolic link is refused even when it points to a
// regular file. With the error code overload a missing file gives false instead of an exception.
bool is_plain_file(const fs::path& file) {
  std::error_code error;
  return fs::symlink_status(file, error).type() == fs::file_type::regular;
}

// The scheme must match exactly, including its case and the single space. A header holding the
// scheme alone gives an empty token, not nullopt, and is left for the signature check to judge.
std::optional<std::string> bearer_token(const Request& request) {
  const std::string header = request.header("Authorization");
  constexpr std::string_view scheme = "Bearer ";
  if (!header.starts_with(scheme)) return std::nullopt;
  return header.substr(scheme.size());
}

// A missing or non-integer count stays unset, which keeps "not reported" apart from a reported
// zero.
std::optional<std::int64_t> usage_count(const nlohmann::json& usage, const char* name) {
  const auto member = usage.find(name);
  if (member == usage.end() || !member->is_number_integer()) return std::nullopt;
  return member->get<std::int64_t>();
}

// Parsing runs with exceptions off: a body that is not JSON becomes a discarded value, which is no
// object, so the function returns and the record's counts stay as they were. An odd upstream body
// therefore never fails a call that has already been made.
void read_token_counts(const std::string& answer, UsageRecord& record) {
  const auto reply = nlohmann::json::parse(answer, nullptr, false);
  if (!reply.is_object() || !reply.contains("usage") || !reply["usage"].is_object()) return;
  const auto& usage = reply["usage"];
  record.prompt_tokens = usage_count(usage, "prompt_tokens");
  record.completion_tokens = usage_count(usage, "completion_tokens");
  record.total_tokens = usage_count(usage, "total_tokens");
}

// The version that ends the path after `prefix`.
std::optional<Version> version_after(const std::string& path, std::string_view prefix,
                                     std::optional<Version> (*parse)(std::string_view)) {
  // The path must already be known to start with the prefix, which route_of establishes; substr
  // throws when the path is shorter. The view points into the path and is used only during this
  // call.
  return parse(std::string_view(path).substr(prefix.size()));
}

// Measured on the steady clock, so setting the system time does not distort durations.
double seconds_since(Steady::time_point start) {
  return std::chrono::duration<double>(Steady::now() - start).count();
}

Response refused_with_retry(int status, const char* message, std::int64_t retry_after) {
  auto response = error_answer(status, message);
  response.set_header("Retry-After", std::to_string(retry_after));
  return response;
}

// Counts a call in flight for as long as the object lives.
class CallSlot {
 public:
  // fetch_add returns the count before the addition. With a limit of 3, callers that see 0, 1 and
  // 2 hold a slot, while one that sees 3 gives its increment back at once. The counter may briefly
  // pass the limit, but the slots held do not. Adding first and judging afterwards also keeps two
  // threads from both taking the last slot.
  CallSlot(std::atomic<std::size_t>& in_flight, std::size_t limit) : in_flight_(in_flight) {
    held_ = in_flight_.fetch_add(1) < limit;
    if (!held_) --in_flight_;
  }
  // A refused slot has already undone its increment in the constructor; lowering the counter again
  // would wrap an unsigned zero.
  ~CallSlot() {
    if (held_) --in_flight_;
  }
  // A copy would release the same slot twice.
  CallSlot(const CallSlot&) = delete;
  CallSlot& operator=(const CallSlot&) = delete;
  bool held() const { return held_; }

 private:
  std::atomic<std::size_t>& in_flight_;
  bool held_ = false;
};

// The upstream's answer, or why there is none; never thrown, so that a failed call
// does not wait on the client's connection.
struct UpstreamOutcome {
  // Set exactly when the call succeeded; otherwise failure holds the reason for the log.
  std::optional<UpstreamAnswer> answer;
  std::string failure;
};

// The body and the call are held by reference across suspension, so both must outlive this
// coroutine; forward_to_upstream awaits it while they are still in scope.
boost::asio::awaitable<UpstreamOutcome> call_upstream(UpstreamClient& upstream, const std::string& body,
                                                      UpstreamCall& call) {
  UpstreamOutcome outcome;
  try {
    auto answer = co_await upstream.chat(body, call);
    outcome.answer = std::move(answer);
  } catch (const std::exception& error) {
    outcome.failure = error.what();
  }
  co_return outcome;
}

// Drops the call when the client leaves.
boost::asio::awaitable<void> drop_when_gone(ClientLink& client, UpstreamCall& call) {
  // Normally the upstream answers first and the race cancels this wait, so the abort below is not
  // reached.
  co_await client.until_gone();
  call.abort();
}

}  // namespace

// Field names match without regard to case. An absent header and an empty one both come back as an
// empty string, and callers treat them alike.
std::string Request::header(std::string_view name) const {
  const auto found = message.find(name);
  return found == message.end() ? std::string() : std::string(found->value());
}

std::int64_t system_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::unique_ptr<Store> open_store(const Config& config) {
  if (!config.database.empty())
    return open_postgres_store(config.database, config.database_connections, config.database_timeout);
  return open_sqlite_store(config.data / "tamrivo-server.sqlite", config.database_timeout);
}

std::size_t default_call_limit() {
  rlimit limit{};
  // Without a readable or finite limit there is nothing to divide, so a fixed number applies.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 10'000;
  constexpr rlim_t reserved = 128;
  // The reserve is held back only when the limit is more than twice as large; otherwise half the
  // limit is used, which also keeps the unsigned subtraction from wrapping. A limit of 1024 gives
  // 896 usable and 298 calls; a limit of 200 gives 100 and 33 calls.
  const rlim_t usable = limit.rlim_cur > reserved * 2 ? limit.rlim_cur - reserved : limit.rlim_cur / 2;
  // The floor of 16 applies even when the descriptor limit would give less.
  return std::max<std::size_t>(16, static_cast<std::size_t>(usable / 3));
}

// When refusal is set, usage is empty and no call may be made. Otherwise usage is the pending
// record already handed to record_usage, and forward_to_upstream must complete that same object.
struct Service::Admission {
  std::optional<Response> refusal;
  UsageRecord usage;
};

// Members are initialised in the order the class declares them, not the order of this list. The
// limiters bind to the store, so it must come first. The replayer thread starts running during
// construction and uses the store, spool, log, mutex and stop flag, so it must stay the last
// member. Without a configured upstream its key file is not read, and upstream_ stays null, which
// the handlers test.
Service::Service(Config config, std::unique_ptr<Store> store, Clock clock, Log log)
    : config_(std::move(config)),
      store_(std::move(store)),
      clock_(std::move(clock)),
      log_(std::move(log)),
      signer_(load_or_create_secret(config_.effective_secret_file())),
      upstream_(config_.upstream.empty() ? nullptr
                                         : std::make_unique<UpstreamClient>(
                                               config_.upstream, read_key_file(config_.upstream_key_file),
                                               config_.upstream_timeout)),
      token_limiter_(*store_, config_.token_requests_per_minute),
      address_limiter_(*store_, config_.address_requests_per_minute),
      driver_fetcher_(config_.driver_upstream, config_.data / "drivers", log_, clock_),
      spool_(config_.data / "usage-spool.jsonl"),
      call_limit_(config_.max_calls > 0 ? config_.max_calls : default_call_limit()),
      workers_(static_cast<std::size_t>(config_.threads)),
      replayer_([this] { replay_spool_now_and_then(); }) {}

Service::~Service() {
  {
    // The flag changes under the mutex so that the replayer cannot read it as false and then start
    // waiting after the notification has passed, which would delay shutdown by a whole interval.
    std::lock_guard lock(replay_mutex_);
    stopping_ = true;
  }
  replay_wake_.notify_all();
  // Joined before any member is destroyed, because the thread uses the store and the spool. A
  // replay in progress runs to its end first, and destroying a thread still joinable would
  // terminate the process.
  replayer_.join();
  finish_work();
}

void Service::finish_work() {
  // Blocks until the queued work has run, since that work holds references to this object and to
  // suspended requests. The destructor comes through here again, so each step must bear a second
  // call.
  workers_.join();
  driver_fetcher_.finish();
  if (upstream_) upstream_->drop_idle();
}

// The time of queueing is captured when the work is handed over and compared once a worker picks
// it up, so only waiting counts, not running. The StoreError thrown for late work reaches the
// awaiting coroutine, and handle answers it with 503.
template <typename Function>
auto Service::on_workers(Function function) {
  // Work that waited its whole time limit in the queue finds the database overloaded.
  return run_blocking(workers_, [this, queued = Steady::now(), function = std::move(function)]() mutable {
    if (Steady::now() - queued > config_.database_timeout)
      throw StoreError("the database work queue is full");
    return function();
  });
}

boost::asio::awaitable<Response> Service::handle(Exchange& exchange) {
  // Results of co_await initialise named objects, never temporaries or assignments:
  // GCC 12 destroys the temporaries of an awaiting expression twice.
  Response response;
  // Whatever a handler throws ends here: the reason goes to the log, and the client gets only the
  // general text.
  try {
    auto routed = co_await route(exchange);
    response = std::move(routed);
  } catch (const StoreError& error) {
    log_.error("store_failed", {{"reason", error.what()}});
    response = error_answer(503, text_unavailable);
  } catch (const std::exception& error) {
    log_.error("handler_failed", {{"reason", error.what()}});
    response = error_answer(503, text_unavailable);
  }
  fill_empty_error(response);
  co_return response;
}

// Which handler answers; names the route for the log.
Service::Route Service::route_of(Exchange& exchange) const {
  const auto& path = exchange.request.path;
  const auto verb = exchange.request.message.method();
  // HEAD is routed like GET, so both reach the same handlers.
  const bool get = verb == boost::beast::http::verb::get || verb == boost::beast::http::verb::head;
  const std::pair<Route, const char*> named[] = {
      {Route::update, "update"}, {Route::driver, "driver"}, {Route::key, "key"},        {Route::chat, "chat"},
      {Route::edu, "edu"},       {Route::health, "health"}, {Route::metrics, "metrics"}};
  Route route = Route::other;
  // The conditions exclude one another, so their order does not matter. A known path with the
  // wrong method matches none of them and ends as a 404.
  if (get && path.starts_with("/update/latest/")) route = Route::update;
  if (get && path.starts_with("/drivers/ms/")) route = Route::driver;
  if (get && path == "/key/api") route = Route::key;
  if (verb == boost::beast::http::verb::post && path == "/v1/chat/completions") route = Route::chat;
  if (get && (path == "/edu" || path.starts_with("/edu/"))) route = Route::edu;
  if (get && path == "/health") route = Route::health;
  if (get && path == "/metrics") route = Route::metrics;
  // Route::other is not in the table, so an unmatched request keeps the route name its exchange
  // already had.
  for (const auto& [known, name] : named) {
    if (known == route) exchange.route = name;
  }
  return route;
}

// Inside coroutines every answer is a named object and co_await results initialise
// named objects: GCC 12 destroys the temporaries of awaiting and returning expressions
// twice.
boost::asio::awaitable<Response> Service::route(Exchange& exchange) {
  const auto& request = exchange.request;
  // This answer stands for Route::other; each other case replaces it.
  Response response = error_answer(404, default_error_text(404));
  switch (route_of(exchange)) {
    case Route::update:
      response = answer_update(request);
      break;
    case Route::driver: {
      auto answered = co_await answer_driver(request);
      response = std::move(answered);
      break;
    }
    case Route::key: {
      // Runs on a worker because the address limit reads and writes the store. The exchange may be
      // captured by reference, since this coroutine stays suspended until the work is done.
      const auto work = [this, &exchange] { return answer_key(exchange); };
      auto answered = co_await on_workers(work);
      response = std::move(answered);
      break;
    }
    case Route::chat: {
      auto answered = co_await answer_chat(exchange);
      response = std::move(answered);
      break;
    }
    case Route::edu:
      response = answer_edu(request);
      break;
    case Route::health: {
      const auto work = [this] { return answer_health(); };
      auto answered = co_await on_workers(work);
      response = std::move(answered);
      break;
    }
    case Route::metrics:
      response = Response();
      // The two gauges are read at the moment of the request and appended to the collected
      // metrics, each with its own type line.
      response.set_content(
          metrics_.prometheus_text() + "# TYPE tamrivo_calls_in_flight gauge\ntamrivo_calls_in_flight " +
              std::to_string(calls_in_flight_) + "\n# TYPE tamrivo_call_limit gauge\ntamrivo_call_limit " +
              std::to_string(call_limit_) + "\n",
          "text/plain; version=0.0.4");
      break;
    case Route::other:
      break;
  }
  co_return response;
}

Response Service::answer_update(const Request& request) {
  const auto version = version_after(request.path, "/update/latest/", parse_program_version);
  if (!version) return error_answer(400, "버전 형식이 올바르지 않습니다.");
  const auto release = newest_release_above(config_.data / "releases", *version);
  if (!release) {
    Response response;
    // No newer release is a normal outcome, told apart from a malformed version (400) by an empty
    // 204.
    response.status = 204;
    return response;
  }
  return file_answer(*release);
}

// The answer without a fetch; `to_fetch` names the version when a fetch may find it.
Response Service::stored_driver_answer(const Request& request, std::optional<Version>& to_fetch) {
  const auto version = version_after(request.path, "/drivers/ms/", parse_edge_version);
  if (!version) return error_answer(400, "버전 형식이 올바르지 않습니다.");
  // A stored driver is served without asking the fetcher.
  if (const auto stored = stored_driver(config_.data / "drivers", *version)) return file_answer(*stored);
  // The 404 below is returned even when a fetch is to follow; it remains the answer if that fetch
  // finds nothing.
  if (driver_fetcher_.enabled()) to_fetch = version;
  return error_answer(404, "이 버전의 드라이버가 없습니다.");
}

boost::asio::awaitable<Response> Service::answer_driver(const Request& request) {
  std::optional<Version> to_fetch;
  Response response = stored_driver_answer(request, to_fetch);
  if (to_fetch) {
    // Suspends the request until the fetcher is done. Only a found file replaces the 404 prepared
    // above.
    const auto fetched = co_await driver_fetcher_.find(*to_fetch);
    if (fetched) response = file_answer(*fetched);
  }
  co_return response;
}

// The counter name becomes part of the key, so one address has separate allowances for "key" and
// "chat": fetching tokens does not use up its chat calls. Each call here counts as a hit, so it
// must run once per request and on a worker.
std::optional<Response> Service::address_limit_refusal(const std::string& counter, const Request& request) {
  const auto verdict = address_limiter_.hit(counter + ":" + client_address(request), clock_());
  if (verdict.allowed) return std::nullopt;
  metrics_.count_event("address_rate_limited");
  return refused_with_retry(429, text_rate_limited, verdict.retry_after);
}

// The inner function is called at once so that its several returns, refusals included, all pass
// the no-store header below. A cached answer could hand one client's token to another.
Response Service::answer_key(Exchange& exchange) {
  auto response = [&] {
    if (!upstream_) return error_answer(503, text_no_model);
    if (auto refusal = address_limit_refusal("key", exchange.request)) return *refusal;
    const auto issued = signer_.issue(clock_(), config_.token_lifetime);
    // Set before the answer is built so that the request's log line names the issued token.
    exchange.token_id = issued.claims.id;
    metrics_.count_event("token_issued");
    Response issued_answer;
    issued_answer.set_content(
        nlohmann::json{{"SOLAR_API_KEY", issued.token}, {"SOLAR_ENDPOINT", config_.proxy_base_url()}}.dump(),
        "application/json");
    return issued_answer;
  }();
  response.set_header("Cache-Control", "no-store");
  return response;
}

// On a worker: the limits and the revocation, then the pending usage record.
Service::Admission Service::admit(Exchange& exchange, const TokenClaims& claims) {
  // The order decides what a refused call costs: one over the address limit touches nothing else,
  // and a revoked token uses up an address hit but no token hit.
  if (auto refusal = address_limit_refusal("chat", exchange.request)) return {std::move(refusal), {}};
  if (store_->is_revoked(claims.id)) return {error_answer(401, text_unauthorized), {}};
  // The prefix keeps token counters apart from the address counters, which live in the same store.
  const auto verdict = token_limiter_.hit("token:" + claims.id, clock_());
  if (!verdict.allowed) {
    metrics_.count_event("token_rate_limited");
    return {refused_with_retry(429, text_rate_limited, verdict.retry_after), {}};
  }
  // A client that has left costs no call.
  if (exchange.client->gone()) {
    // The token and address hits are already counted here, but no usage record has been written.
    metrics_.count_event("client_gone_before_call");
    auto gone = error_answer_and_close(status_client_gone, text_unavailable);
    return {std::move(gone), {}};
  }
  // Recorded as pending before the upstream is called, so a call cut short by the process ending
  // still leaves a trace. The random value is drawn once, and both writes of this record carry it.
  UsageRecord usage{clock_(), claims.id, 0, {}, {}, {}, random_hex(16), true};
  record_usage(usage);
  return {std::nullopt, std::move(usage)};
}

// What is checked without the database: the model, the token and the body.
std::optional<Response> Service::chat_refusal(Exchange& exchange, std::optional<TokenClaims>& claims) {
  // Cheap checks come first and need no worker, so a request without a valid token takes up
  // neither a call slot nor a place in the queue. When nothing is returned, claims is set, and
  // answer_chat relies on that.
  if (!upstream_) return error_answer(503, text_no_model);
  const auto token = bearer_token(exchange.request);
  claims = token ? signer_.verify(*token, clock_()) : std::nullopt;
  if (!claims) return error_answer(401, text_unauthorized);
  // Set before the body is checked, so a 400 for a bad body is still logged with its token.
  exchange.token_id = claims->id;
  if (!nlohmann::json::parse(exchange.request.message.body(), nullptr, false).is_object())
    return error_answer(400, "요청 내용이 올바른 JSON이 아닙니다.");
  return std::nullopt;
}

Response Service::busy_refusal() {
  metrics_.count_event("calls_shed");
  auto refusal = error_answer(503, text_busy);
  refusal.set_header("Retry-After", busy_retry_seconds);
  return refusal;
}

boost::asio::awaitable<Response> Service::answer_chat(Exchange& exchange) {
  std::optional<TokenClaims> claims;
  auto refusal = chat_refusal(exchange, claims);
  if (refusal) co_return *refusal;
  // Lives in the coroutine frame, so the slot stays taken through admission, the upstream call and
  // the final usage write, and is released on every way out, exceptions included.
  const CallSlot slot(calls_in_flight_, call_limit_);
  if (!slot.held()) {
    auto busy = busy_refusal();
    co_return busy;
  }
  // claims and exchange are captured by reference; both outlive the work because the coroutine
  // waits for it.
  const auto work = [this, &exchange, &claims] { return admit(exchange, *claims); };
  auto admission = co_await on_workers(work);
  if (admission.refusal) co_return *admission.refusal;
  auto response = co_await forward_to_upstream(exchange, admission.usage);
  co_return response;
}

boost::asio::awaitable<Response> Service::forward_to_upstream(Exchange& exchange, UsageRecord& usage) {
  const auto start = Steady::now();
  // Declared before the two coroutines that refer to it, so that it is destroyed after them.
  UpstreamCall call;
  // Nothing is sent yet: an awaitable starts only when it is awaited, here as part of the race.
  auto answered = call_upstream(*upstream_, exchange.request.message.body(), call);
  auto client_gone = drop_when_gone(*exchange.client, call);
  // The operator finishes with the first side that succeeds and cancels the other. A side that
  // throws does not end the race, which is why call_upstream returns its failure as a value. Index
  // 0 of the result is the upstream outcome and index 1 the client's departure.
  auto race = std::move(answered) || std::move(client_gone);
  auto outcome = co_await std::move(race);
  Response response;
  if (outcome.index() == 1) {
    // The client left: the call was dropped upstream.
    metrics_.count_upstream_call(status_client_gone, seconds_since(start));
    metrics_.count_event("client_gone_during_call");
    log_.info("call_cancelled", {{"token_id", usage.token_id}});
    usage.status = status_client_gone;
    response = error_answer_and_close(status_client_gone, text_unavailable);
  } else if (auto& result = std::get<0>(outcome); !result.answer) {
    // Status 0 in the metrics marks a call without any upstream answer; the client and the usage
    // record get 502.
    metrics_.count_upstream_call(0, seconds_since(start));
    log_.error("upstream_failed", {{"token_id", usage.token_id}, {"reason", result.failure}});
    usage.status = 502;
    response = error_answer(502, text_upstream_failed);
  } else {
    auto& answer = *result.answer;
    metrics_.count_upstream_call(answer.status, seconds_since(start));
    // An error status from the upstream is recorded and passed on unchanged; only a missing answer
    // becomes a 502.
    usage.status = answer.status;
    // Must come before the body is moved into the response below, or there would be nothing left
    // to parse.
    read_token_counts(answer.body, usage);
    response.status = answer.status;
    response.set_content(std::move(answer.body),
                         answer.content_type.empty() ? "application/json" : std::move(answer.content_type));
  }
  // All three outcomes end here, so the record is completed for failed and abandoned calls too.
  usage.pending = false;
  // Never refused for a long queue: the call is made and paid for.
  const auto finish = [this, &usage] {
    record_usage(usage);
    return true;
  };
  // The answer waits for this write, which keeps the usage record, owned by answer_chat's frame,
  // alive while the worker uses it.
  co_await run_blocking(workers_, finish);
  co_return response;
}

// Into the store, else into the spool: the teacher gets the answer either way.
void Service::record_usage(const UsageRecord& record) {
  // Only a StoreError leads to the spool; any other exception passes to the caller.
  try {
    store_->record_usage(record);
    return;
  } catch (const StoreError& error) {
    log_.error("usage_spooled", {{"token_id", record.token_id}, {"reason", error.what()}});
  }
  try {
    // If the spool fails as well, the record survives only as a log line with its token id, and
    // the call goes on.
    spool_.add(record);
    metrics_.count_event("usage_spooled");
  } catch (const std::exception& error) {
    log_.error("usage_not_recorded", {{"token_id", record.token_id}, {"reason", error.what()}});
  }
  // Reached only after the store has failed, since a successful write returns above.
  replay_wake_.notify_all();
}

UsageSpool::Replayed Service::replay_spool() {
  if (spool_.empty()) return {};
  const auto replayed = spool_.replay(*store_);
  // While the store stays down nothing is written, so the repeated attempts add no line here.
  if (replayed.written > 0 || replayed.unreadable > 0)
    log_.info("usage_replayed",
              {{"written", replayed.written}, {"left", replayed.left}, {"unreadable", replayed.unreadable}});
  return replayed;
}

void Service::replay_spool_now_and_then() {
  std::unique_lock lock(replay_mutex_);
  while (!stopping_) {
    // There is no predicate: a timeout, a notification and a spurious wake all lead to a replay,
    // which returns at once when the spool is empty. The stop flag is read again afterwards
    // because it may have changed during the wait.
    replay_wake_.wait_for(lock, spool_replay_interval);
    if (stopping_) break;
    // The mutex is released during the replay so that the destructor can set the stop flag without
    // waiting for the store.
    lock.unlock();
    try {
      replay_spool();
    } catch (const std::exception& error) {
      // An exception leaving the thread's function would terminate the process, so it is logged
      // and the next round tries again.
      log_.error("usage_replay_failed", {{"reason", error.what()}});
    }
    lock.lock();
  }
}

Response Service::answer_edu(const Request& request) {
  // Both "/edu" and "/edu/" leave an empty name and get index.html; "/edu/a.css" leaves "a.css".
  // route_of admits only these two forms, so the character erased below is always the slash.
  std::string name = request.path.substr(std::string_view("/edu").size());
  if (!name.empty()) name.erase(0, 1);
  if (name.empty()) name = "index.html";
  const auto file = config_.data / "edu" / name;
  // The name is judged before the file system is asked, since joining paths lets an absolute name
  // replace the folder in front of it. Every refusal looks like a missing file.
  if (!is_safe_file_name(name) || !is_plain_file(file)) return error_answer(404, default_error_text(404));
  std::ifstream stream(file, std::ios::binary);
  std::ostringstream content;
  content << stream.rdbuf();
  Response response;
  response.set_content(content.str(), content_type_of(file));
  response.ranges = true;
  return response;
}

Response Service::answer_health() {
  Response response;
  try {
    // A failing store is caught here, so the probe gets its own JSON with 503. Work that waited
    // too long in the queue fails before this method runs and gets the general 503 from handle.
    store_->check();
    response.set_content(R"({"status":"ok"})", "application/json");
  } catch (const StoreError& error) {
    log_.error("health_failed", {{"reason", error.what()}});
    response.status = 503;
    response.set_content(R"({"status":"unavailable"})", "application/json");
  }
  return response;
}

// The result keys the address limits and appears in the log. The forwarded header counts only when
// the direct peer is a listed proxy, because any client can send that header itself.
std::string Service::client_address(const Request& request) const {
  const auto& peer = request.peer;
  const bool trusted = std::find(config_.trusted_proxies.begin(), config_.trusted_proxies.end(), peer) !=
                       config_.trusted_proxies.end();
  const std::string forwarded = request.header("X-Forwarded-For");
  if (!trusted || forwarded.empty()) return peer;
  // The reverse proxy appends the address it saw last.
  std::string last =
      forwarded.substr(forwarded.rfind(',') == std::string::npos ? 0 : forwarded.rfind(',') + 1);
  // From "a, b" the part after the last comma is " b", which becomes "b". A part of spaces alone
  // is erased whole, because the search then returns npos.
  last.erase(0, last.find_first_not_of(' '));
  // An empty entry, as after a trailing comma, or an overlong one falls back to the peer, which
  // bounds the length of header text used in limiter keys.
  if (last.empty() || last.size() > 64) return peer;
  return last;
}

void Service::log_request(const Exchange& exchange, const Response& response) {
  const double seconds = seconds_since(exchange.start);
  metrics_.count_request(exchange.route, response.status, seconds);
  const auto& request = exchange.request;
  // Milliseconds are cut, not rounded: 0.0129 s is logged as 12.
  nlohmann::json fields = {{"method", request.method()},
                           {"route", exchange.route},
                           {"path", request.path.substr(0, max_logged_path)},
                           {"status", response.status},
                           {"ms", static_cast<std::int64_t>(seconds * 1000)},
                           {"address", client_address(request)}};
  // Present only once a token was issued or verified, so requests refused before that carry no
  // such field.
  if (!exchange.token_id.empty()) fields["token_id"] = exchange.token_id;
  log_.info("request", std::move(fields));
}

}  // namespace tamrivo::server
