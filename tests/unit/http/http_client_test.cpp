#include "core/http/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/local_http_server.h"

namespace tamrivo::http {
namespace {

// An HTTP proxy that opens the tunnel asked for and then passes nothing through it, as
// a school proxy does in front of a server that has stopped answering.
class SilentTunnelProxy {
 public:
  SilentTunnelProxy() : listener_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("no proxy socket");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~SilentTunnelProxy() {
    stopping_ = true;
    thread_.join();
    close(listener_);
  }
  SilentTunnelProxy(const SilentTunnelProxy&) = delete;
  SilentTunnelProxy& operator=(const SilentTunnelProxy&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  bool wait_for(int descriptor) const {
    pollfd ready{descriptor, POLLIN, 0};
    while (!stopping_) {
      if (poll(&ready, 1, 50) > 0) return true;
    }
    return false;
  }

  void serve() {
    if (!wait_for(listener_)) return;
    const int client = accept(listener_, nullptr, nullptr);
    std::string request;
    char buffer[1024];
    while (request.find("\r\n\r\n") == std::string::npos && wait_for(client)) {
      const auto count = read(client, buffer, sizeof buffer);
      if (count <= 0) break;
      request.append(buffer, static_cast<std::size_t>(count));
    }
    const std::string opened = "HTTP/1.1 200 Connection established\r\n\r\n";
    if (write(client, opened.data(), opened.size()) < 0) return;
    while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    close(client);
  }

  int listener_;
  int port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

TEST(HttpClientTest, StreamsBodyInChunksOfAtMost8192Bytes) {
  test::LocalHttpServer server;
  const std::string payload(20'000, 'x');
  server.routes.Get("/file", [&](const httplib::Request&, httplib::Response& response) {
    response.set_header("Content-Disposition", "attachment; filename=\"a.exe\"");
    response.set_content(payload, "application/octet-stream");
  });
  server.start();

  std::vector<std::size_t> sizes;
  std::string received;
  const auto head = fetch_streamed(Request::get(server.base_url() + "file"), {}, [&](std::string_view chunk) {
    sizes.push_back(chunk.size());
    received.append(chunk);
  });
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("content-disposition"), "attachment; filename=\"a.exe\"");
  EXPECT_EQ(received, payload);
  EXPECT_EQ(sizes, (std::vector<std::size_t>{8192, 8192, 20'000 - 2 * 8192}));
}

TEST(HttpClientTest, HeadHandlerCanLeaveBodyUnread) {
  test::LocalHttpServer server;
  server.routes.Get("/big", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(1 << 20, 'y'), "application/octet-stream");
  });
  server.start();
  bool sink_called = false;
  const auto head = fetch_streamed(
      Request::get(server.base_url() + "big"), [](const ResponseHead& h) { return h.status != 200; },
      [&](std::string_view) { sink_called = true; });
  EXPECT_EQ(head.status, 200);
  EXPECT_FALSE(sink_called);
}

TEST(HttpClientTest, EmptyBodyStillDeliversHeadAndStatus) {
  test::LocalHttpServer server;
  server.routes.Get("/none",
                    [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
  server.start();
  int heads = 0;
  const auto head = fetch_streamed(
      Request::get(server.base_url() + "none"),
      [&](const ResponseHead&) {
        ++heads;
        return true;
      },
      [](std::string_view) {});
  EXPECT_EQ(head.status, 204);
  EXPECT_EQ(heads, 1);
}

TEST(HttpClientTest, PostSendsBodyAndHeaders) {
  test::LocalHttpServer server;
  std::string seen_body, seen_auth;
  server.routes.Post("/echo", [&](const httplib::Request& request, httplib::Response& response) {
    seen_body = request.body;
    seen_auth = request.get_header_value("Authorization");
    response.set_content("{}", "application/json");
  });
  server.start();
  const auto response =
      fetch(Request::post(server.base_url() + "echo", "{\"a\":1}",
                          {{"Authorization", "Bearer k"}, {"Content-Type", "application/json"}}));
  EXPECT_EQ(response.body, "{}");
  EXPECT_EQ(seen_body, "{\"a\":1}");
  EXPECT_EQ(seen_auth, "Bearer k");
}

TEST(HttpClientTest, FailuresBecomeHttpErrors) {
  test::LocalHttpServer server;
  server.routes.Get("/slow", [](const httplib::Request&, httplib::Response& response) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    response.set_content("late", "text/plain");
  });
  server.routes.Get("/large", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(100'000, 'z'), "text/plain");
  });
  server.start();

  auto slow = Request::get(server.base_url() + "slow");
  slow.timeouts.total = std::chrono::milliseconds(300);
  EXPECT_THROW(fetch(slow), HttpError);
  EXPECT_THROW(fetch(Request::get(server.base_url() + "large"), 50'000), HttpError);
  EXPECT_THROW(fetch(Request::get("http://127.0.0.1:1/unreachable")), HttpError);
  EXPECT_THROW(fetch(Request::get("file:///etc/passwd")), HttpError);
}

// The proxy's answer to opening the tunnel is not the server's answer: the server
// behind it that never answers still runs into the first-answer limit.
TEST(HttpClientTest, AProxysOpenTunnelIsNoAnswerFromTheServer) {
  SilentTunnelProxy proxy;
  setenv("https_proxy", proxy.url().c_str(), 1);
  auto request = Request::get("https://service.tamrivo.invalid/update/latest/5.3.3");
  request.timeouts.first_answer = std::chrono::milliseconds(300);
  request.timeouts.connect = std::chrono::seconds(20);
  try {
    fetch(request);
    ADD_FAILURE() << "no answer came, yet the call returned";
  } catch (const HttpError& error) {
    EXPECT_STREQ(error.what(), "서버 응답 시간이 초과되었습니다.");
  }
  unsetenv("https_proxy");
}

// A server or proxy that breaks off in the middle of its answer has dropped the
// connection: worth asking again, and told as such rather than as no connection.
TEST(HttpClientTest, AnAnswerBrokenOffMidBodyIsADroppedConnection) {
  test::LocalHttpServer server;
  const std::string start = "{\"id\":\"chat";
  server.routes.Get("/announced", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(1000, "application/json",
                                  [&](std::size_t, std::size_t, httplib::DataSink& sink) {
                                    sink.write(start.data(), start.size());
                                    return false;
                                  });
  });
  server.routes.Get("/chunked", [&](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("application/json", [&](std::size_t, httplib::DataSink& sink) {
      sink.write(start.data(), start.size());
      return false;
    });
  });
  server.start();
  for (const char* path : {"announced", "chunked"}) {
    try {
      fetch(Request::get(server.base_url() + path));
      ADD_FAILURE() << path << ": a broken-off answer was taken as whole";
    } catch (const HttpError& error) {
      EXPECT_TRUE(error.transient()) << path;
      EXPECT_TRUE(std::string(error.what()).starts_with("서버와의 연결이 응답 도중에 끊어졌습니다."))
          << path << ": " << error.what();
    }
  }
}

}  // namespace
}  // namespace tamrivo::http
