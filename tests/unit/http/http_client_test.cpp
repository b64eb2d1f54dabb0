/*
 * Tests the HTTP client against real sockets on the loopback address: a local server for normal
 * and broken-off answers, and a proxy that goes silent after opening its tunnel. The tests cover
 * how a body is streamed, when the head handler and the sink are called, and which failures become
 * an HttpError, with what text and whether it is transient. Each test registers its routes before
 * it starts the server.
 */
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

#include "curl/curl.h"
#include "support/local_http_server.h"

namespace tamrivo::http {
namespace {

// An HTTP proxy that opens the tunnel asked for and then passes nothing through it, as
// a school proxy does in front of a server that has stopped answering.
class SilentTunnelProxy {
 public:
  // The port is left at zero, so the system picks a free one, and getsockname writes it back into
  // the same address. The thread starts last, when the socket is listening and the other members
  // are set, because serve uses them at once.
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
  // The flag must be set before the join, or serve would never leave its loops. The listening
  // socket is closed only after the join, so the thread cannot poll a closed descriptor.
  ~SilentTunnelProxy() {
    stopping_ = true;
    thread_.join();
    close(listener_);
  }
  SilentTunnelProxy(const SilentTunnelProxy&) = delete;
  SilentTunnelProxy& operator=(const SilentTunnelProxy&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  // Polls in steps of 50 ms instead of blocking, so that the destructor is not held up by a client
  // that never comes. False means the proxy is stopping.
  bool wait_for(int descriptor) const {
    pollfd ready{descriptor, POLLIN, 0};
    while (!stopping_) {
      if (poll(&ready, 1, 50) > 0) return true;
    }
    return false;
  }

  // Serves a single connection, which is all one fetch needs.
  void serve() {
    if (!wait_for(listener_)) return;
    const int client = accept(listener_, nullptr, nullptr);
    std::string request;
    char buffer[1024];
    // The request may arrive in several pieces, so it is gathered until the empty line that ends
    // its headers.
    while (request.find("\r\n\r\n") == std::string::npos && wait_for(client)) {
      const auto count = read(client, buffer, sizeof buffer);
      if (count <= 0) break;
      request.append(buffer, static_cast<std::size_t>(count));
    }
    // After this answer the connection is held open without a byte. Closing it would give the
    // client a dropped connection instead of a wait.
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
  // No head handler is given here, and the body is still delivered in full.
  const auto head = fetch_streamed(Request::get(server.base_url() + "file"), {}, [&](std::string_view chunk) {
    sizes.push_back(chunk.size());
    received.append(chunk);
  });
  EXPECT_EQ(head.status, 200);
  // The server sent the name as Content-Disposition, and the lookup finds it in lower case.
  EXPECT_EQ(head.header("content-disposition"), "attachment; filename=\"a.exe\"");
  EXPECT_EQ(received, payload);
  // Chunks are filled up before they are handed on: 8192 + 8192 + 3616 = 20,000, however the bytes
  // arrived from the network.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{8192, 8192, 20'000 - 2 * 8192}));
}

TEST(HttpClientTest, HeadHandlerCanLeaveBodyUnread) {
  test::LocalHttpServer server;
  server.routes.Get("/big", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(1 << 20, 'y'), "application/octet-stream");
  });
  server.start();
  bool sink_called = false;
  // The handler returns false for status 200, which means the body is not wanted. That is no
  // failure: the call returns the head as usual and the sink gets nothing of the 1 MiB.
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
        // A 204 answer has no body, so the head cannot be reported on the arrival of the first
        // body bytes alone. It must come exactly once all the same.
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
    // The handler fills both strings before the answer goes out, so they are set by the time fetch
    // returns.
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
  // The route waits 1500 ms before it answers, five times the limit set here.
  slow.timeouts.total = std::chrono::milliseconds(300);
  EXPECT_THROW(fetch(slow), HttpError);
  // The second argument limits the size of the body: 100,000 bytes against 50,000 must fail rather
  // than return a shortened text.
  EXPECT_THROW(fetch(Request::get(server.base_url() + "large"), 50'000), HttpError);
  EXPECT_THROW(fetch(Request::get("http://127.0.0.1:1/unreachable")), HttpError);
  // libcurl itself can read file URLs, so the client has to refuse the scheme.
  EXPECT_THROW(fetch(Request::get("file:///etc/passwd")), HttpError);
}

// The proxy's answer to opening the tunnel is not the server's answer: the server
// behind it that never answers still runs into the first-answer limit.
TEST(HttpClientTest, AProxysOpenTunnelIsNoAnswerFromTheServer) {
  SilentTunnelProxy proxy;
  // libcurl takes the proxy for https addresses from this variable, so it must be set before the
  // fetch. The host name never has to resolve, since it is passed to the proxy inside the tunnel
  // request.
  setenv("https_proxy", proxy.url().c_str(), 1);
  auto request = Request::get("https://service.tamrivo.invalid/update/latest/5.3.3");
  // The limit for the first answer is far below the one for connecting. If the proxy's 200 counted
  // as an answer, the 300 ms limit would be met and the call would go on waiting.
  request.timeouts.first_answer = std::chrono::milliseconds(300);
  request.timeouts.connect = std::chrono::seconds(20);
  try {
    fetch(request);
    ADD_FAILURE() << "no answer came, yet the call returned";
  } catch (const HttpError& error) {
    // The whole text is compared, so no library text in brackets may follow when this limit ends
    // the call.
    EXPECT_STREQ(
        error.what(),
        "서버 응답 시간이 초과되었습니다. 인터넷 연결이 느리거나 서버가 바쁠 수 있으니 잠시 후 다시 시도해 "
        "주세요.");
  }
  // The variable belongs to the whole process and would send the https requests of later tests to
  // a proxy that is gone.
  unsetenv("https_proxy");
}

// A server or proxy that breaks off in the middle of its answer has dropped the
// connection: worth asking again, and told as such rather than as no connection.
TEST(HttpClientTest, AnAnswerBrokenOffMidBodyIsADroppedConnection) {
  test::LocalHttpServer server;
  const std::string start = "{\"id\":\"chat";
  server.routes.Get("/announced", [&](const httplib::Request&, httplib::Response& response) {
    // Announces 1000 bytes, sends 11 and gives up, so the client can tell from the length that the
    // body is short.
    response.set_content_provider(1000, "application/json",
                                  [&](std::size_t, std::size_t, httplib::DataSink& sink) {
                                    sink.write(start.data(), start.size());
                                    return false;
                                  });
  });
  server.routes.Get("/chunked", [&](const httplib::Request&, httplib::Response& response) {
    // A chunked answer has no length to compare. Here the sign is that the closing chunk of size
    // zero never comes.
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
      // Transient marks a failure that is worth another try.
      EXPECT_TRUE(error.transient()) << path;
      EXPECT_TRUE(std::string(error.what()).starts_with("서버와의 연결이 응답 도중에 끊어졌습니다."))
          << path << ": " << error.what();
    }
  }
}

// Each kind of network failure is told with what the teacher can check, and libcurl's
// own words follow in brackets for support.
TEST(HttpClientTest, FailuresAreToldInTheTeachersWordsWithTheLibrarysTextAfter) {
  // Starts with a blank because it is added straight after another sentence.
  const std::string network = " 학교 인터넷 연결이나 방화벽·프록시 설정을 확인해 주세요.";
  // Several codes share one text where the teacher would check the same thing: both proxy codes,
  // and both the failed certificate check and the failed TLS handshake. The hint about the school
  // network is left out where the text already says what to do.
  const struct {
    int code;
    std::string text;
  } cases[] = {
      {CURLE_COULDNT_CONNECT, "서버에 연결할 수 없습니다." + network},
      {CURLE_COULDNT_RESOLVE_HOST, "서버 주소를 찾을 수 없습니다." + network},
      {CURLE_COULDNT_RESOLVE_PROXY,
       "프록시 서버를 거쳐 연결할 수 없습니다. 인터넷 옵션의 프록시 설정을 확인해 주세요."},
      {CURLE_PROXY, "프록시 서버를 거쳐 연결할 수 없습니다. 인터넷 옵션의 프록시 설정을 확인해 주세요."},
      {CURLE_OPERATION_TIMEDOUT,
       "서버 응답 시간이 초과되었습니다. 인터넷 연결이 느리거나 서버가 바쁠 수 있으니 잠시 후 다시 시도해 "
       "주세요."},
      {CURLE_PEER_FAILED_VERIFICATION,
       "서버의 보안 인증서를 확인할 수 없습니다. 컴퓨터의 날짜와 시간, 학교 보안 프로그램이나 프록시의 HTTPS "
       "검사 "
       "설정을 확인해 주세요."},
      {CURLE_SSL_CONNECT_ERROR,
       "서버의 보안 인증서를 확인할 수 없습니다. 컴퓨터의 날짜와 시간, 학교 보안 프로그램이나 프록시의 HTTPS "
       "검사 "
       "설정을 확인해 주세요."},
      {CURLE_RECV_ERROR, "서버와의 연결이 끊어졌습니다." + network},
      {CURLE_PARTIAL_FILE, "서버와의 연결이 응답 도중에 끊어졌습니다. 잠시 후 다시 시도해 주세요."},
      {CURLE_TOO_MANY_REDIRECTS, "서버와 통신할 수 없습니다." + network},
  };
  for (const auto& c : cases) {
    // The library's text goes on a line of its own, in brackets, after the sentence for the
    // teacher.
    EXPECT_EQ(describe_transfer_failure(c.code, "Some library text"), c.text + "\n(Some library text)")
        << c.code;
    EXPECT_EQ(describe_transfer_failure(c.code, ""), c.text) << c.code;
  }

  // As a real refused connection and a TLS handshake with a server that speaks plain HTTP tell it.
  test::LocalHttpServer plain;
  plain.routes.Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("ok", "text/plain");
  });
  plain.start();
  // Only the start and the closing bracket are compared, since the words between them are
  // libcurl's and may differ between versions. A refused connection may work a moment later and is
  // transient, while a failed TLS handshake is not.
  const struct {
    std::string url;
    std::string starts;
    bool transient;
  } transfers[] = {
      {"http://127.0.0.1:1/", "서버에 연결할 수 없습니다." + network + "\n(", true},
      {"https://127.0.0.1:" + std::to_string(plain.port()) + "/", "서버의 보안 인증서를 확인할 수 없습니다.",
       false},
  };
  for (const auto& transfer : transfers) {
    try {
      fetch(Request::get(transfer.url));
      ADD_FAILURE() << transfer.url << " answered";
    } catch (const HttpError& error) {
      const std::string text = error.what();
      EXPECT_TRUE(text.starts_with(transfer.starts)) << text;
      EXPECT_TRUE(text.ends_with(")")) << text;
      EXPECT_EQ(error.transient(), transfer.transient) << text;
    }
  }
}

}  // namespace
}  // namespace tamrivo::http
