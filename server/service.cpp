#include "server/service.h"

#include <chrono>
#include <fstream>
#include <sstream>

#include "core/http/http_client.h"
#include "server/file_store.h"

namespace tamrivo::server {
namespace {

namespace fs = std::filesystem;
using Clock_ = std::chrono::steady_clock;

constexpr std::size_t file_chunk_bytes = 64 * 1024;
constexpr std::size_t max_upstream_answer_bytes = 16 * 1024 * 1024;
constexpr std::size_t max_logged_path = 200;

// What the logger needs to know of the request that this thread is answering.
struct RequestContext {
  Clock_::time_point start;
  std::string route = "other";
  std::string token_id;
};
thread_local RequestContext current;

// The texts reach the teacher inside the program's error message.
constexpr const char* text_unauthorized = "AI 사용 권한이 확인되지 않았습니다. 프로그램을 다시 시작해주세요.";
constexpr const char* text_rate_limited = "요청이 너무 많습니다. 잠시 후 다시 시도해주세요.";
constexpr const char* text_unavailable = "서버가 잠시 요청을 처리할 수 없습니다. 잠시 후 다시 시도해주세요.";
constexpr const char* text_no_model = "이 서버에는 AI 기능이 설정되어 있지 않습니다.";
constexpr const char* text_upstream_failed = "AI 서버에 연결할 수 없습니다. 잠시 후 다시 시도해주세요.";

std::string error_body(const std::string& message) {
  return nlohmann::json{{"error", {{"message", message}}}}.dump();
}

void answer_error(httplib::Response& response, int status, const std::string& message) {
  response.status = status;
  response.set_content(error_body(message), "application/json");
}

// For a request whose body stays unread and must not be read as the next request.
// The server keeps a connection open after every whole answer whatever its headers say,
// unless the answer's writer reports failure, as this one does after its last byte.
void answer_error_and_close(httplib::Response& response, int status, const std::string& message) {
  response.status = status;
  response.set_header("Connection", "close");
  const auto body = std::make_shared<const std::string>(error_body(message));
  response.set_content_provider(body->size(), "application/json",
                                [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                  if (offset < body->size())
                                    sink.write(body->data() + offset,
                                               std::min(length, body->size() - offset));
                                  return false;
                                });
}

std::string default_error_text(int status) {
  switch (status) {
    case 400:
      return "잘못된 요청입니다.";
    case 404:
      return "찾을 수 없습니다.";
    case 405:
      return "허용되지 않는 요청입니다.";
    case 413:
      return "요청이 너무 큽니다.";
    default:
      return status >= 500 ? text_unavailable : "요청을 처리할 수 없습니다.";
  }
}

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

std::string chat_url(const std::string& base) {
  if (base.empty()) return {};
  return base.ends_with('/') ? base + "chat/completions" : base + "/chat/completions";
}

// Streams the file from one open handle, so a release replaced meanwhile is either
// sent whole as it was or the connection ends.
void answer_file(httplib::Response& response, const StoredFile& file) {
  auto stream = std::make_shared<std::ifstream>(file.path, std::ios::binary);
  if (!*stream) {
    answer_error(response, 404, default_error_text(404));
    return;
  }
  response.set_header("Content-Disposition", "attachment; filename=\"" + file.name + "\"");
  response.set_content_provider(static_cast<std::size_t>(file.size), "application/octet-stream",
                                [stream](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                  std::string chunk(std::min(length, file_chunk_bytes), '\0');
                                  stream->seekg(static_cast<std::streamoff>(offset));
                                  stream->read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                                  if (stream->gcount() != static_cast<std::streamsize>(chunk.size()))
                                    return false;
                                  return sink.write(chunk.data(), chunk.size());
                                });
}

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

bool is_plain_file(const fs::path& file) {
  std::error_code error;
  return fs::symlink_status(file, error).type() == fs::file_type::regular;
}

std::optional<std::string> bearer_token(const httplib::Request& request) {
  const std::string header = request.get_header_value("Authorization");
  constexpr std::string_view scheme = "Bearer ";
  if (!header.starts_with(scheme)) return std::nullopt;
  return header.substr(scheme.size());
}

std::optional<std::int64_t> usage_count(const nlohmann::json& usage, const char* name) {
  const auto member = usage.find(name);
  if (member == usage.end() || !member->is_number_integer()) return std::nullopt;
  return member->get<std::int64_t>();
}

UsageRecord usage_of(const std::string& answer, std::int64_t now, const std::string& token_id, int status) {
  UsageRecord record{now, token_id, status, {}, {}, {}};
  const auto reply = nlohmann::json::parse(answer, nullptr, false);
  if (!reply.is_object() || !reply.contains("usage") || !reply["usage"].is_object()) return record;
  const auto& usage = reply["usage"];
  record.prompt_tokens = usage_count(usage, "prompt_tokens");
  record.completion_tokens = usage_count(usage, "completion_tokens");
  record.total_tokens = usage_count(usage, "total_tokens");
  return record;
}

// The version that ends the path, or nothing after answering 400.
std::optional<Version> version_in_path(const httplib::Request& request, httplib::Response& response,
                                       std::optional<Version> (*parse)(std::string_view)) {
  auto version = parse(request.matches[1].str());
  if (!version) answer_error(response, 400, "버전 형식이 올바르지 않습니다.");
  return version;
}

// A body without a length is read whole before the size bound applies, and a compressed
// one is unpacked whole past it (a quarter megabyte becomes hundreds): both refused.
bool refused_framing(const httplib::Request& request, httplib::Response& response) {
  if (request.has_header("Transfer-Encoding")) {
    answer_error_and_close(response, 411, "요청의 길이가 정해져 있지 않습니다.");
    return true;
  }
  const auto encoding = request.get_header_value("Content-Encoding");
  if (encoding.empty() || encoding == "identity") return false;
  answer_error_and_close(response, 415, "압축된 요청은 받지 않습니다.");
  return true;
}

// Each of many ranges of a file would be sent in full, so a header of a few kilobytes
// could ask for a release hundreds of times over: such a request gets the whole file
// once. The request object is the server's own, handed to the handlers read-only.
void ignore_several_ranges(const httplib::Request& request) {
  if (request.ranges.size() > 1) const_cast<httplib::Request&>(request).ranges.clear();
}

double seconds_since(Clock_::time_point start) {
  return std::chrono::duration<double>(Clock_::now() - start).count();
}

}  // namespace

std::int64_t system_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::unique_ptr<Store> open_store(const Config& config) {
  if (!config.database.empty()) return open_postgres_store(config.database, config.database_connections);
  return open_sqlite_store(config.data / "tamrivo-server.sqlite");
}

Service::Service(Config config, std::unique_ptr<Store> store, Clock clock, Log log)
    : config_(std::move(config)),
      store_(std::move(store)),
      clock_(std::move(clock)),
      log_(std::move(log)),
      signer_(load_or_create_secret(config_.effective_secret_file())),
      upstream_key_(config_.upstream.empty() ? std::string() : read_key_file(config_.upstream_key_file)),
      upstream_chat_url_(chat_url(config_.upstream)),
      token_limiter_(*store_, config_.token_requests_per_minute),
      address_limiter_(*store_, config_.address_requests_per_minute),
      driver_fetcher_(config_.driver_upstream, config_.data / "drivers", log_) {}

void Service::install(httplib::Server& server) {
  const auto threads = static_cast<std::size_t>(config_.threads);
  server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server.set_payload_max_length(config_.max_request_bytes);
  // Headers and body leave in separate writes: without this, delayed acknowledgements
  // hold every keep-alive answer back by tens of milliseconds.
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(100);
  server.set_read_timeout(std::chrono::seconds(30));
  server.set_write_timeout(std::chrono::seconds(30));

  server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
    current = RequestContext{};
    current.start = Clock_::now();
    ignore_several_ranges(request);
    return refused_framing(request, response) ? httplib::Server::HandlerResponse::Handled
                                              : httplib::Server::HandlerResponse::Unhandled;
  });
  const auto route = [](const char* name, auto handler) {
    return [name, handler](const httplib::Request& request, httplib::Response& response) {
      current.route = name;
      handler(request, response);
    };
  };
  server.Get(R"(/update/latest/(.*))",
             route("update", [this](const auto& q, auto& r) { answer_update(q, r); }));
  server.Get(R"(/drivers/ms/(.*))", route("driver", [this](const auto& q, auto& r) { answer_driver(q, r); }));
  server.Get("/key/api", route("key", [this](const auto& q, auto& r) { answer_key(q, r); }));
  server.Post("/v1/chat/completions", route("chat", [this](const auto& q, auto& r) { answer_chat(q, r); }));
  server.Get(R"(/edu(/.*)?)", route("edu", [this](const auto& q, auto& r) { answer_edu(q, r); }));
  server.Get("/health", route("health", [this](const auto&, auto& r) { answer_health(r); }));
  server.Get("/metrics", route("metrics", [this](const auto&, auto& r) {
               r.set_content(metrics_.prometheus_text(), "text/plain; version=0.0.4");
             }));

  server.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& response) {
        // An answer already made: a body, or one written as the connection ends.
        if (!response.body.empty() || response.has_header("Connection"))
          return httplib::Server::HandlerResponse::Unhandled;
        answer_error(response, response.status, default_error_text(response.status));
        return httplib::Server::HandlerResponse::Handled;
      }));
  server.set_exception_handler(
      [this](const httplib::Request&, httplib::Response& response, std::exception_ptr ep) {
        try {
          std::rethrow_exception(ep);
        } catch (const StoreError& error) {
          log_.error("store_failed", {{"reason", error.what()}});
        } catch (const std::exception& error) {
          log_.error("handler_failed", {{"reason", error.what()}});
        }
        answer_error(response, 503, text_unavailable);
      });
  server.set_logger([this](const httplib::Request& request, const httplib::Response& response) {
    log_request(request, response);
  });
}

void Service::answer_update(const httplib::Request& request, httplib::Response& response) {
  const auto version = version_in_path(request, response, parse_program_version);
  if (!version) return;
  const auto release = newest_release_above(config_.data / "releases", *version);
  if (!release) {
    response.status = 204;
    return;
  }
  answer_file(response, *release);
}

void Service::answer_driver(const httplib::Request& request, httplib::Response& response) {
  const auto version = version_in_path(request, response, parse_edge_version);
  if (!version) return;
  auto driver = stored_driver(config_.data / "drivers", *version);
  if (!driver && driver_fetcher_.enabled()) driver = driver_fetcher_.fetch_once(*version);
  if (!driver) {
    answer_error(response, 404, "이 버전의 드라이버가 없습니다.");
    return;
  }
  answer_file(response, *driver);
}

bool Service::within_address_limit(const std::string& counter, const httplib::Request& request,
                                   httplib::Response& response) {
  const auto verdict = address_limiter_.hit(counter + ":" + client_address(request), clock_());
  if (verdict.allowed) return true;
  metrics_.count_event("address_rate_limited");
  response.set_header("Retry-After", std::to_string(verdict.retry_after));
  answer_error(response, 429, text_rate_limited);
  return false;
}

void Service::answer_key(const httplib::Request& request, httplib::Response& response) {
  response.set_header("Cache-Control", "no-store");
  if (upstream_chat_url_.empty()) {
    answer_error(response, 503, text_no_model);
    return;
  }
  if (!within_address_limit("key", request, response)) return;
  const auto issued = signer_.issue(clock_(), config_.token_lifetime);
  current.token_id = issued.claims.id;
  metrics_.count_event("token_issued");
  response.set_content(
      nlohmann::json{{"SOLAR_API_KEY", issued.token}, {"SOLAR_ENDPOINT", config_.proxy_base_url()}}.dump(),
      "application/json");
}

void Service::answer_chat(const httplib::Request& request, httplib::Response& response) {
  if (upstream_chat_url_.empty()) {
    answer_error(response, 503, text_no_model);
    return;
  }
  const auto token = bearer_token(request);
  const auto claims = token ? signer_.verify(*token, clock_()) : std::nullopt;
  if (!claims) {
    answer_error(response, 401, text_unauthorized);
    return;
  }
  current.token_id = claims->id;
  if (!within_address_limit("chat", request, response)) return;
  if (store_->is_revoked(claims->id)) {
    answer_error(response, 401, text_unauthorized);
    return;
  }
  const auto verdict = token_limiter_.hit("token:" + claims->id, clock_());
  if (!verdict.allowed) {
    metrics_.count_event("token_rate_limited");
    response.set_header("Retry-After", std::to_string(verdict.retry_after));
    answer_error(response, 429, text_rate_limited);
    return;
  }
  if (!nlohmann::json::parse(request.body, nullptr, false).is_object()) {
    answer_error(response, 400, "요청 내용이 올바른 JSON이 아닙니다.");
    return;
  }
  forward_to_upstream(request, response, *claims);
}

void Service::forward_to_upstream(const httplib::Request& request, httplib::Response& response,
                                  const TokenClaims& claims) {
  auto call = http::Request::post(
      upstream_chat_url_, request.body,
      {{"Authorization", "Bearer " + upstream_key_}, {"Content-Type", "application/json"}});
  call.timeouts = {std::chrono::seconds(10), config_.upstream_timeout};
  const auto start = Clock_::now();
  http::Response answer;
  try {
    answer = http::fetch(call, max_upstream_answer_bytes);
  } catch (const http::HttpError& error) {
    metrics_.count_upstream_call(0, seconds_since(start));
    log_.error("upstream_failed", {{"token_id", claims.id}, {"reason", error.what()}});
    store_->record_usage({clock_(), claims.id, 502, {}, {}, {}});
    answer_error(response, 502, text_upstream_failed);
    return;
  }
  const int status = static_cast<int>(answer.status);
  metrics_.count_upstream_call(status, seconds_since(start));
  try {
    store_->record_usage(usage_of(answer.body, clock_(), claims.id, status));
  } catch (const StoreError& error) {
    // The call is made and paid for: the teacher still gets the answer.
    log_.error("usage_not_recorded", {{"token_id", claims.id}, {"reason", error.what()}});
  }
  response.status = status;
  response.set_content(answer.body, answer.header("Content-Type").value_or("application/json"));
}

void Service::answer_edu(const httplib::Request& request, httplib::Response& response) {
  std::string name = request.matches[1].str();
  if (!name.empty()) name.erase(0, 1);
  if (name.empty()) name = "index.html";
  const auto file = config_.data / "edu" / name;
  if (!is_safe_file_name(name) || !is_plain_file(file)) {
    answer_error(response, 404, default_error_text(404));
    return;
  }
  std::ifstream stream(file, std::ios::binary);
  std::ostringstream content;
  content << stream.rdbuf();
  response.set_content(content.str(), content_type_of(file));
}

void Service::answer_health(httplib::Response& response) {
  try {
    store_->check();
    response.set_content(R"({"status":"ok"})", "application/json");
  } catch (const StoreError& error) {
    log_.error("health_failed", {{"reason", error.what()}});
    response.status = 503;
    response.set_content(R"({"status":"unavailable"})", "application/json");
  }
}

std::string Service::client_address(const httplib::Request& request) const {
  const auto& peer = request.remote_addr;
  const bool trusted = std::find(config_.trusted_proxies.begin(), config_.trusted_proxies.end(), peer) !=
                       config_.trusted_proxies.end();
  const std::string forwarded = request.get_header_value("X-Forwarded-For");
  if (!trusted || forwarded.empty()) return peer;
  // The reverse proxy appends the address it saw last.
  std::string last =
      forwarded.substr(forwarded.rfind(',') == std::string::npos ? 0 : forwarded.rfind(',') + 1);
  last.erase(0, last.find_first_not_of(' '));
  if (last.empty() || last.size() > 64) return peer;
  return last;
}

// Answers given before routing (a body over the bound) have no start time.
void Service::log_request(const httplib::Request& request, const httplib::Response& response) {
  const double seconds = current.start == Clock_::time_point{} ? 0.0 : seconds_since(current.start);
  metrics_.count_request(current.route, response.status, seconds);
  nlohmann::json fields = {{"method", request.method},
                           {"route", current.route},
                           {"path", request.path.substr(0, max_logged_path)},
                           {"status", response.status},
                           {"ms", static_cast<std::int64_t>(seconds * 1000)},
                           {"address", client_address(request)}};
  if (!current.token_id.empty()) fields["token_id"] = current.token_id;
  log_.info("request", std::move(fields));
  current = RequestContext{};
}

}  // namespace tamrivo::server
