#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace tamrivo::server {

// A setting that cannot be used; the message names it.
class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Event loops: one per core, up to four.
int default_io_threads();

struct Config {
  std::string listen_host = "127.0.0.1";
  int listen_port = 8080;
  // releases/<version>/<file>, drivers/<version>/<file>, edu/, the SQLite file.
  std::filesystem::path data = "/var/lib/tamrivo-server";
  // The address clients see, ending in "/"; the model proxy is handed out below it.
  std::string public_url = "http://127.0.0.1:8080/";
  // The model interface's base address (chat/completions is below it); empty: no proxy.
  std::string upstream;
  std::filesystem::path upstream_key_file;
  // Where a missing Edge driver is fetched from once (GET <this><version>); empty: never.
  std::string driver_upstream;
  // "postgresql://..."; empty: SQLite in the data folder.
  std::string database;
  // HMAC secret of the tokens; empty: <data>/token-secret, made on first start.
  std::filesystem::path secret_file;
  std::chrono::seconds token_lifetime{3600};
  int token_requests_per_minute = 30;
  int address_requests_per_minute = 300;
  std::size_t max_request_bytes = 256 * 1024;
  std::chrono::seconds upstream_timeout{180};
  // Peers whose X-Forwarded-For names the client (the reverse proxy in front).
  std::vector<std::string> trusted_proxies = {"127.0.0.1", "::1"};
  // Threads that run database statements; connections and model calls wait on the
  // event loops (`io_threads`), not on threads.
  int threads = 64;
  int io_threads = default_io_threads();
  std::size_t database_connections = 8;
  // Each statement, and each wait for a database connection, gives up after this.
  std::chrono::milliseconds database_timeout{1500};
  // Model calls waiting on the upstream at once; 0: sized to the descriptor limit.
  std::size_t max_calls = 0;
  int listen_backlog = 4096;
  // From a request's first byte to the end of its header, and again for its body.
  std::chrono::seconds request_timeout{10};

  std::filesystem::path effective_secret_file() const;
  std::string proxy_base_url() const { return public_url + "v1"; }
};

// What the command line asks for.
struct Invocation {
  Config config;
  bool help = false;
  // Empty: serve. "revoke" with the token id in `arguments`.
  std::string command;
  std::vector<std::string> arguments;
};

// Reads "--config FILE" first, then every other flag on top of the file's settings.
// Throws ConfigError with a message for the operator.
Invocation parse_command_line(const std::vector<std::string>& arguments);

// Applies the "name = value" lines of a config file ("#" starts a comment line).
void apply_config_text(Config& config, const std::string& text);

// Checks what the settings must satisfy together (public URL shape, key file with
// an upstream). Throws ConfigError.
void validate(const Config& config);

std::string help_text();

}  // namespace tamrivo::server
