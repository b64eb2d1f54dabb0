#pragma once

#include <httplib.h>

#include <string>
#include <thread>

namespace tamrivo::test {

// A real HTTP server on 127.0.0.1 at a free port, serving from its own thread for the
// life of the object. Register handlers on `routes` before calling start().
class LocalHttpServer {
 public:
  LocalHttpServer();
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  // Starts listening; returns once the server accepts connections.
  void start();
  void stop();

  int port() const { return port_; }
  // "http://127.0.0.1:PORT/"
  std::string base_url() const;

  httplib::Server routes;

  // Points the program's service-server address at this server, until the test restores
  // the build settings.
  void serve_as_service_server() const;

 private:
  std::thread thread_;
  int port_ = 0;
};

}  // namespace tamrivo::test
