// tamrivo-server: the program's service server (see --help).
#include <signal.h>
#include <sys/resource.h>

#include <iostream>
#include <thread>

#include "server/http_server.h"
#include "server/service.h"

namespace {

using namespace tamrivo::server;

// SIGINT and SIGTERM end the server after the requests in flight.
sigset_t stop_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

void stop_on_signals(HttpServer& server) {
  const sigset_t signals = stop_signals();
  // sigwait needs these signals blocked in every thread, which serve arranges before this one
  // starts. They arrive here as ordinary control flow, so stop() may lock or allocate, which a
  // signal handler must not do.
  std::thread([signals, &server] {
    int received = 0;
    sigwait(&signals, &received);
    server.stop();
  }).detach();
}

// Each connection and each model call holds descriptors: the soft limit goes up to the
// hard one (systemd's LimitNOFILE sets both).
void raise_descriptor_limit() {
  rlimit limit{};
  // With a soft limit of 1024 and a hard one of 4096, the soft one becomes 4096. If either call
  // fails, the server carries on with the limit it was given.
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

std::string database_kind(const Config& config) { return config.database.empty() ? "sqlite" : "postgresql"; }

int serve(const Config& config) {
  std::filesystem::create_directories(config.data);
  raise_descriptor_limit();
  Log log;
  // Blocked before any thread starts, so that only the one waiting for them gets them.
  const sigset_t signals = stop_signals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::unique_ptr<HttpServer> server;
  try {
    // Binding comes before the store is opened, so a port already in use ends the program with
    // status 1 and a log line.
    server = std::make_unique<HttpServer>(config);
  } catch (const std::system_error& error) {
    log.error("listen_failed", {{"listen", config.listen_host + ":" + std::to_string(config.listen_port)},
                                {"reason", error.what()}});
    return 1;
  }
  Service service(config, open_store(config), system_seconds, log);
  stop_on_signals(*server);
  log.info("started", {{"listen", config.listen_host + ":" + std::to_string(config.listen_port)},
                       {"public_url", config.public_url},
                       {"database", database_kind(config)},
                       {"model_proxy", !config.upstream.empty()},
                       {"max_calls", config.max_calls > 0 ? config.max_calls : default_call_limit()}});
  // Blocks until stop(); finish_work() follows once the server has finished its requests.
  server->run(service);
  service.finish_work();
  // The server keeps a plain pointer to the service, yet by order of declaration it would be
  // destroyed after it; the reset ends it first.
  server.reset();
  log.info("stopped");
  return 0;
}

int revoke(const Config& config, const std::string& token_id) {
  open_store(config)->revoke(token_id, system_seconds());
  std::cout << "revoked " << token_id << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const auto invocation = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
    if (invocation.help) {
      std::cout << help_text();
      return 0;
    }
    // front() needs at least one argument, so parse_command_line has to refuse a revoke that names
    // no token.
    if (invocation.command == "revoke") return revoke(invocation.config, invocation.arguments.front());
    return serve(invocation.config);
  } catch (const ConfigError& error) {
    // Status 2 sets a configuration error apart from other failures, which end with 1.
    std::cerr << "tamrivo-server: " << error.what() << '\n';
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "tamrivo-server: " << error.what() << '\n';
    return 1;
  }
}
