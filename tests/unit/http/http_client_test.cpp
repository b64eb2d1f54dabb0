/*
 * Runs fetch and fetch_streamed against a local HTTP server, with the routes set before it starts
 * and its address asked afterwards. The streamed form shows the head to one callback and passes
 * the body to a sink piece by piece, while fetch returns the body whole. Time, size, connection
 * and scheme failures all have to arrive as HttpError.
 */
#include "core/http/http_client.h"

#include <gtest/gtest.h>

#include "support/local_http_server.h"

namespace tamrivo::http {
namespace {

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
  // With an empty head handler the body is read without asking.
  const auto head = fetch_streamed(Request::get(server.base_url() + "file"), {}, [&](std::string_view chunk) {
    sizes.push_back(chunk.size());
    received.append(chunk);
  });
  EXPECT_EQ(head.status, 200);
  // The server sent the name with capitals, so the lookup must not depend on case.
  EXPECT_EQ(head.header("content-disposition"), "attachment; filename=\"a.exe\"");
  EXPECT_EQ(received, payload);
  // The exact sizes 8192, 8192 and 3616 require full chunks up to the last one, however the bytes
  // arrive from the network.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{8192, 8192, 20'000 - 2 * 8192}));
}

TEST(HttpClientTest, HeadHandlerCanLeaveBodyUnread) {
  test::LocalHttpServer server;
  server.routes.Get("/big", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(1 << 20, 'y'), "application/octet-stream");
  });
  server.start();
  bool sink_called = false;
  // The handler returns false for status 200, which ends the transfer before the sink gets a byte.
  // That is no error: the head is still returned.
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
  // Counted, not just flagged, so a second call for the same answer would fail the test.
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
  // The handler sleeps 1500 ms, so this limit runs out long before the answer.
  slow.timeouts.total = std::chrono::milliseconds(300);
  EXPECT_THROW(fetch(slow), HttpError);
  // A body of 100,000 bytes over a bound of 50,000 is an error, not a shortened answer.
  EXPECT_THROW(fetch(Request::get(server.base_url() + "large"), 50'000), HttpError);
  EXPECT_THROW(fetch(Request::get("http://127.0.0.1:1/unreachable")), HttpError);
  EXPECT_THROW(fetch(Request::get("file:///etc/passwd")), HttpError);
}

}  // namespace
}  // namespace tamrivo::http
