/*
 * Turns the command line and the config file into one checked Config. A single table of options
 * drives the flags, the file's lines and the help text; each entry carries the function that
 * parses its value and stores it. parse_command_line first collects the flags, then applies the
 * config file, then the remaining flags, so a flag wins wherever it stands, and validates at the
 * end, when the settings can be judged together. Whatever is refused leaves as a ConfigError.
 */
#include "server/config.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "server/tokens.h"

namespace tamrivo::server {
namespace {

// One setting, under the same name as a flag and as a key in the file. `apply` may throw
// ConfigError for a value it refuses.
struct Option {
  const char* name;
  const char* value;
  const char* help;
  std::function<void(Config&, const std::string&)> apply;
};

// Accepts the text only when from_chars uses up all of it: "60s" stops at the "s" and is refused,
// as are an empty text, a leading space or "+", and a number too large for the type. Both bounds
// are allowed values.
template <typename Number>
Number parse_number(const std::string& name, const std::string& text, Number min, Number max) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < min || value > max) {
    throw ConfigError(name + ": expected a whole number from " + std::to_string(min) + " to " +
                      std::to_string(max) + ", got \"" + text + "\"");
  }
  return value;
}

void apply_listen(Config& config, const std::string& text) {
  // An IPv6 address has colons of its own, so the last one separates the port.
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0)
    throw ConfigError("listen: expected ADDR:PORT, got \"" + text + "\"");
  std::string host = text.substr(0, colon);
  // make_address, which later reads the host, takes an IPv6 address without its brackets.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  config.listen_host = host;
  // Port 0 is accepted and lets the system pick a free port.
  config.listen_port = parse_number<int>("listen", text.substr(colon + 1), 0, 65535);
}

// Spaces around an item are dropped and blank items skipped, so "a, ,b" gives two items. An empty
// text gives an empty list, which then replaces the default one.
std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream stream(text);
  for (std::string item; std::getline(stream, item, ',');) {
    const auto first = item.find_first_not_of(' ');
    const auto last = item.find_last_not_of(' ');
    if (first != std::string::npos) items.push_back(item.substr(first, last - first + 1));
  }
  return items;
}

// Built on the first call and unchanged after that, so references to its entries stay valid for
// the rest of the run. The order here is the order in the help text.
const std::vector<Option>& options() {
  static const std::vector<Option> table = {
      {"listen", "ADDR:PORT", "address and port to serve plain HTTP on (default 127.0.0.1:8080)",
       apply_listen},
      {"data", "DIR",
       "data folder: releases/<version>/<file>, drivers/<version>/<file>, edu/, the SQLite file",
       [](Config& c, const std::string& v) { c.data = v; }},
      {"public-url", "URL",
       "the address clients reach this server at, ending in / (default http://127.0.0.1:8080/)",
       [](Config& c, const std::string& v) { c.public_url = v; }},
      {"upstream", "URL", "base address of the model interface; chat/completions lies below it",
       [](Config& c, const std::string& v) { c.upstream = v; }},
      {"upstream-key-file", "FILE", "file holding the model interface's key (only this server reads it)",
       [](Config& c, const std::string& v) { c.upstream_key_file = v; }},
      {"driver-upstream", "URL",
       "where a missing Edge driver is fetched from once, as URL<version>; off when absent",
       [](Config& c, const std::string& v) { c.driver_upstream = v; }},
      {"database", "URL",
       "postgresql://... to share state between servers; SQLite in the data folder when absent",
       [](Config& c, const std::string& v) { c.database = v; }},
      {"secret-file", "FILE",
       "token signing secret, shared by all servers (default <data>/token-secret, made once)",
       [](Config& c, const std::string& v) { c.secret_file = v; }},
      {"token-lifetime", "SECONDS", "how long a handed-out token is valid, 60 to 3600 (default 3600)",
       [](Config& c, const std::string& v) {
         c.token_lifetime = std::chrono::seconds(parse_number<int>("token-lifetime", v, 60, 3600));
       }},
      {"token-rate", "N", "model calls per minute allowed to one token (default 30)",
       [](Config& c, const std::string& v) {
         c.token_requests_per_minute = parse_number<int>("token-rate", v, 1, 1'000'000);
       }},
      {"address-rate", "N",
       "model calls and token requests per minute allowed to one client address (default 300)",
       [](Config& c, const std::string& v) {
         c.address_requests_per_minute = parse_number<int>("address-rate", v, 1, 1'000'000);
       }},
      {"max-request-bytes", "N", "largest model request body accepted (default 262144)",
       [](Config& c, const std::string& v) {
         c.max_request_bytes = parse_number<std::size_t>("max-request-bytes", v, 1024, 64 * 1024 * 1024);
       }},
      {"upstream-timeout", "SECONDS", "time limit of one call to the model interface (default 180)",
       [](Config& c, const std::string& v) {
         c.upstream_timeout = std::chrono::seconds(parse_number<int>("upstream-timeout", v, 1, 3600));
       }},
      {"trusted-proxies", "ADDR,...", "peers whose X-Forwarded-For names the client (default 127.0.0.1,::1)",
       [](Config& c, const std::string& v) { c.trusted_proxies = split_list(v); }},
      {"threads", "N",
       "threads that run database statements; connections and model calls wait on the event loops "
       "(default 64)",
       [](Config& c, const std::string& v) { c.threads = parse_number<int>("threads", v, 1, 4096); }},
      {"io-threads", "N", "event-loop threads serving the connections (default: one per core, up to 4)",
       [](Config& c, const std::string& v) { c.io_threads = parse_number<int>("io-threads", v, 1, 256); }},
      {"max-calls", "N",
       "model calls waiting on the upstream at once; more get 503 with Retry-After (default: what the "
       "descriptor limit allows)",
       [](Config& c, const std::string& v) {
         // Zero is refused here although it is the default: leaving the setting out is how to get
         // the limit sized to the descriptors.
         c.max_calls = parse_number<std::size_t>("max-calls", v, 1, 10'000'000);
       }},
      {"listen-backlog", "N",
       "connections the system holds for the server before it accepts them (default 4096)",
       [](Config& c, const std::string& v) {
         c.listen_backlog = parse_number<int>("listen-backlog", v, 16, 1'000'000);
       }},
      {"request-timeout", "SECONDS",
       "time a client has for a request's header from its first byte, and again for its body (default 10)",
       [](Config& c, const std::string& v) {
         c.request_timeout = std::chrono::seconds(parse_number<int>("request-timeout", v, 1, 300));
       }},
      {"database-connections", "N", "PostgreSQL connections kept open (default 8)",
       [](Config& c, const std::string& v) {
         c.database_connections = parse_number<std::size_t>("database-connections", v, 1, 256);
       }},
      {"database-timeout", "MILLISECONDS",
       "time limit of each database statement and of waiting for a connection (default 1500)",
       [](Config& c, const std::string& v) {
         c.database_timeout = std::chrono::milliseconds(parse_number<int>("database-timeout", v, 50, 60'000));
       }},
  };
  return table;
}

// The name has to match exactly, and an unknown one throws instead of being passed over. "config"
// is not in the table, so a config file cannot name another.
const Option& option_named(const std::string& name) {
  for (const auto& option : options()) {
    if (name == option.name) return option;
  }
  throw ConfigError("unknown setting \"" + name + "\" (see --help)");
}

// Dropping "\r" as well lets a file with CRLF line ends read like any other.
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::string read_text_file(const std::string& file) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) throw ConfigError("cannot read the config file " + file);
  std::ostringstream text;
  text << stream.rdbuf();
  return text.str();
}

// "--name value" and "--name=value", in order; "--config" and "--help" are the callers'.
struct Flag {
  std::string name;
  // Empty for a flag written as "--database=", which sets the empty text.
  std::string value;
};

// The first word without two leading dashes becomes the command and later ones its arguments.
// Flags are only collected here, since the config file has to be applied before them.
std::vector<Flag> read_flags(const std::vector<std::string>& arguments, Invocation& invocation) {
  std::vector<Flag> flags;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      invocation.help = true;
      continue;
    }
    if (!argument.starts_with("--")) {
      if (invocation.command.empty()) {
        invocation.command = argument;
      } else {
        invocation.arguments.push_back(argument);
      }
      continue;
    }
    const auto equals = argument.find('=');
    // The first "=" ends the name: in "--data=/srv" it is at index 6, so four characters from
    // index 2 give "data". Any later "=" belongs to the value.
    Flag flag{argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2), {}};
    if (equals != std::string::npos) {
      flag.value = argument.substr(equals + 1);
    } else if (i + 1 < arguments.size()) {
      // The next argument is taken as it is, even one starting with dashes, and skipped by the
      // loop.
      flag.value = arguments[++i];
    } else {
      throw ConfigError("--" + flag.name + " needs a value");
    }
    flags.push_back(std::move(flag));
  }
  return flags;
}

}  // namespace

// hardware_concurrency may give 0 when the count is unknown; the lower bound turns that into one
// loop. Sixteen cores give four.
int default_io_threads() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)); }

std::filesystem::path Config::effective_secret_file() const {
  // Worked out on each call, so it follows `data` whatever order the settings came in.
  return secret_file.empty() ? data / "token-secret" : secret_file;
}

void apply_config_text(Config& config, const std::string& text) {
  std::stringstream lines(text);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    // Blank and comment lines count too, so the number in the message is the one an editor shows.
    ++number;
    line = trimmed(line);
    // A "#" further along the line is part of the value.
    if (line.empty() || line.front() == '#') continue;
    const auto equals = line.find('=');
    if (equals == std::string::npos) {
      throw ConfigError("config line " + std::to_string(number) + ": expected name = value");
    }
    // Applied at once, so of two lines with the same name the later one wins. The first "=" splits
    // the line, and a URL may hold more of them.
    option_named(trimmed(line.substr(0, equals))).apply(config, trimmed(line.substr(equals + 1)));
  }
}

Invocation parse_command_line(const std::vector<std::string>& arguments) {
  Invocation invocation;
  const auto flags = read_flags(arguments, invocation);
  // Help is answered before the config file is read or a setting checked, so an unusable value
  // does not hide it.
  if (invocation.help) return invocation;
  for (const auto& flag : flags) {
    if (flag.name == "config") apply_config_text(invocation.config, read_text_file(flag.value));
  }
  for (const auto& flag : flags) {
    if (flag.name != "config") option_named(flag.name).apply(invocation.config, flag.value);
  }
  if (!invocation.command.empty() && invocation.command != "revoke") {
    throw ConfigError("unknown command \"" + invocation.command + "\" (see --help)");
  }
  if (invocation.command == "revoke" && invocation.arguments.size() != 1) {
    throw ConfigError("revoke needs exactly one token id");
  }
  // A revocation of anything else would stop nothing.
  if (invocation.command == "revoke" && !is_token_id(invocation.arguments.front())) {
    throw ConfigError("\"" + invocation.arguments.front() +
                      "\" is not a token id (32 hex digits, as logged and in usage_records)");
  }
  // Last, because an upstream in the file may get its key file from a flag.
  validate(invocation.config);
  return invocation;
}

void validate(const Config& config) {
  const auto& url = config.public_url;
  // proxy_base_url appends "v1" to the address as it is, so without the final slash the host or
  // path would run into it.
  if (!(url.starts_with("https://") || url.starts_with("http://")) || !url.ends_with('/')) {
    throw ConfigError("public-url must be an http:// or https:// address ending in /");
  }
  for (const auto* url : {&config.upstream, &config.driver_upstream}) {
    if (!url->empty() && !url->starts_with("https://") && !url->starts_with("http://")) {
      throw ConfigError("upstream and driver-upstream must be http:// or https:// addresses");
    }
  }
  // There is no default key file to fall back on, so an upstream alone is refused.
  if (!config.upstream.empty() && config.upstream_key_file.empty()) {
    throw ConfigError("upstream needs upstream-key-file");
  }
  if (!config.database.empty() && !config.database.starts_with("postgresql://") &&
      !config.database.starts_with("postgres://")) {
    throw ConfigError("database must be a postgresql:// address");
  }
}

std::string help_text() {
  std::string text =
      "Usage: tamrivo-server [--config FILE] [OPTIONS]\n"
      "       tamrivo-server [--config FILE] [OPTIONS] revoke TOKEN_ID\n\n"
      "Serves program updates, Edge drivers, the information page and a proxy to the\n"
      "language-model interface that hands out short-lived tokens instead of its key.\n\n"
      "  --config FILE\n      settings as \"name = value\" lines; flags given as well win\n";
  for (const auto& option : options()) {
    text += "  --" + std::string(option.name) + " " + option.value + "\n      " + option.help + "\n";
  }
  text +=
      "  --help\n      this text\n\n"
      "revoke TOKEN_ID stops the token with that id (as logged and in usage_records) at once\n"
      "on every server that shares the database.\n";
  return text;
}

}  // namespace tamrivo::server
