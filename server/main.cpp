// tamrivo-server: the program's service server (see --help).
#include <signal.h>

#include <iostream>
#include <thread>

#include "server/service.h"

namespace {

using namespace tamrivo::server;

// SIGINT and SIGTERM end the server after the requests in flight.
void stop_on_signals(httplib::Server& server) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Threads started from here on inherit the mask, so the signal stays pending for sigwait instead
  // of killing the process through a worker thread. This must therefore run before the server
  // starts listening.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // The set is copied because this function returns while the thread is still waiting.
  std::thread([signals, &server] {
    int received = 0;
    sigwait(&signals, &received);
    server.stop();
  }).detach();
}

std::string database_kind(const Config& config) { return config.database.empty() ? "sqlite" : "postgresql"; }

int serve(const Config& config) {
  // Comes before open_store, since the SQLite file lies in this folder.
  std::filesystem::create_directories(config.data);
  Log log;
  Service service(config, open_store(config), system_seconds, log);
  httplib::Server server;
  service.install(server);
  stop_on_signals(server);
  // Binding is separate from listening so that "started" is logged only once the port is held.
  if (!server.bind_to_port(config.listen_host, config.listen_port)) {
    log.error("listen_failed", {{"listen", config.listen_host + ":" + std::to_string(config.listen_port)}});
    return 1;
  }
  log.info("started", {{"listen", config.listen_host + ":" + std::to_string(config.listen_port)},
                       {"public_url", config.public_url},
                       {"database", database_kind(config)},
                       {"model_proxy", !config.upstream.empty()}});
  // Blocks until the signal thread calls stop.
  server.listen_after_bind();
  log.info("stopped");
  return 0;
}

int revoke(const Config& config, const std::string& token_id) {
  // The store is a temporary, closed again before the success line is printed; a failure throws to
  // main instead.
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
    // front() relies on parse_command_line having put the token id into arguments.
    if (invocation.command == "revoke") return revoke(invocation.config, invocation.arguments.front());
    return serve(invocation.config);
  } catch (const ConfigError& error) {
    // ConfigError is itself a std::exception, so this handler must stay first. Exit status 2 tells
    // a bad setting from other failures, which give 1.
    std::cerr << "tamrivo-server: " << error.what() << '\n';
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "tamrivo-server: " << error.what() << '\n';
    return 1;
  }
}
