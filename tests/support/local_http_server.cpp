#include "support/local_http_server.h"

#include <stdexcept>

#include "core/settings/build_settings.h"

namespace tamrivo::test {

LocalHttpServer::LocalHttpServer() = default;

LocalHttpServer::~LocalHttpServer() { stop(); }

void LocalHttpServer::start() {
  port_ = routes.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a local test server");
  thread_ = std::thread([this] { routes.listen_after_bind(); });
  while (!routes.is_running()) std::this_thread::yield();
}

void LocalHttpServer::stop() {
  // Covers a server never started or already stopped, so the destructor can call this after an
  // explicit stop.
  if (!thread_.joinable()) return;
  routes.stop();
  thread_.join();
}

std::string LocalHttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

void LocalHttpServer::serve_as_service_server() const {
  settings::BuildSettings settings = settings::build_settings();
  settings.root_url = base_url();
  settings::test_hooks::override_build_settings(settings);
}

}  // namespace tamrivo::test
