// Requests built to reach past the data folder or to break the server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>

#include "server/versions.h"
#include "server_fixture.h"

namespace tamrivo {
namespace {

namespace fs = std::filesystem;
using test::RunningServer;

TEST(VersionTest, VersionsAreComparedPartByPartAsNumbers) {
  const struct {
    const char* left;
    const char* right;
    std::strong_ordering order;
  } cases[] = {{"5.10.0", "5.9.9", std::strong_ordering::greater},
               {"5.3", "5.3.0", std::strong_ordering::equal},
               {"5.03.3", "5.3.3", std::strong_ordering::equal},
               {"5.3.3", "5.3.3.1", std::strong_ordering::less},
               {"999999999", "1000.0", std::strong_ordering::greater}};
  for (const auto& [left, right, order] : cases) {
    // Both parse results are dereferenced unchecked, so a new row may only hold texts that the
    // parser accepts.
    EXPECT_EQ(
        server::compare_versions(*server::parse_program_version(left), *server::parse_program_version(right)),
        order)
        << left << " against " << right;
  }
  // Writing a parsed version back drops the zeros in front: 00 becomes 0 and 0210 becomes 210. The
  // folder name looked up for a driver therefore has one spelling.
  EXPECT_EQ(server::version_text(*server::parse_edge_version("120.00.0210.91")), "120.0.210.91");
}

// Each test gets its own server and data folder, since GoogleTest builds a new fixture object per
// test. The server member is constructed before SetUp runs, so it is already listening when the
// files below are written.
class HostileRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::write_file(server.data() / "releases" / "5.4.0" / "tamrivo_5.4.0.exe", "release");
    test::write_file(server.data() / "drivers" / "120.0.210.91" / "msedgedriver.exe", "driver");
    test::write_file(server.data() / "edu" / "index.html", "<h1>Tamrivo</h1>");
    // The text written here is the marker that status_of searches for; change both together, or a
    // leak goes unnoticed.
    test::write_file(outside.path() / "secret.txt", "outside the data folder");
  }

  // Returns the status, or -1 when no answer came, which matches no expected status. Every answer
  // is also searched for the outside marker and the token secret, so a refusal that quotes either
  // one fails the test even with the right status.
  int status_of(const std::string& path) {
    auto client = server.client();
    const auto answer = client.Get(path);
    if (!answer) return -1;
    EXPECT_EQ(answer->body.find("outside the data folder"), std::string::npos) << path;
    EXPECT_EQ(answer->body.find(secret()), std::string::npos) << path;
    return answer->status;
  }

  // Cutting at 64 characters leaves out whatever follows the secret in its file, such as a line
  // end, which would otherwise keep a leaked secret from matching.
  std::string secret() const { return test::read_file(server.data() / "token-secret").substr(0, 64); }

  RunningServer server{{}};
  test::TempDir outside;
};

TEST_F(HostileRequestTest, MalformedVersionsAreRefusedAndNoPathLeavesTheDataFolder) {
  const struct {
    std::string path;
    int status;
  } cases[] = {
      {"/update/latest/", 400},
      {"/update/latest/abc", 400},
      {"/update/latest/5..3", 400},
      {"/update/latest/5.3.", 400},
      {"/update/latest/.5", 400},
      {"/update/latest/-1.0", 400},
      {"/update/latest/1.2.3.4.5", 400},
      {"/update/latest/1234567890.0", 400},
      {"/update/latest/5.3.3%20", 400},
      {"/update/latest/5.3.3%00", 400},
      {"/update/latest/..%2F..%2Ftoken-secret", 400},
      {"/update/latest/5.3.3/../../token-secret", 400},
      {"/update/latest/%2e%2e", 400},
      {"/drivers/ms/120.0.210", 400},
      {"/drivers/ms/120.0.210.91.1", 400},
      {"/drivers/ms/..%2F..%2Ftoken-secret", 400},
      {"/drivers/ms/120.0.210.91/../../token-secret", 400},
      {"/drivers/ms/1.2.3.4", 404},
      {"/edu/../token-secret", 404},
      {"/edu/..%2Ftoken-secret", 404},
      {"/edu/%2e%2e/token-secret", 404},
      {"/edu/.hidden", 404},
      {"/edu/sub/index.html", 404},
      {"/../token-secret", 404},
      {"/key/api/../../token-secret", 404},
  };
  for (const auto& [path, status] : cases) EXPECT_EQ(status_of(path), status) << path;
  // These good paths show that the refusals above are not due to missing files: 5.3.3 is older
  // than the 5.4.0 release in the folder, so there is an update to send.
  EXPECT_EQ(status_of("/update/latest/5.3.3"), 200);
  EXPECT_EQ(status_of("/drivers/ms/120.0.210.91"), 200);
  EXPECT_EQ(status_of("/edu"), 200);
  EXPECT_EQ(status_of("/edu/"), 200);
  EXPECT_EQ(status_of("/health"), 200) << "still up";
}

// A few hundred ranges of one release in a header of a few kilobytes would each be sent
// in full, and hold a worker thread for as long as the asker reads.
TEST_F(HostileRequestTest, AFileIsSentAtMostOnceHoweverManyRangesOfItAreAsked) {
  const std::string release(100000, 'r');
  // 5.5.0 outranks the 5.4.0 that SetUp wrote, so this file is the one offered to 5.3.3.
  test::write_file(server.data() / "releases" / "5.5.0" / "tamrivo_5.5.0.exe", release);
  std::string many = "bytes=0-99999";
  // The header grows to 13 + 300 * 8 = 2413 characters but asks for 301 * 100000 bytes, about 30
  // MB.
  for (int i = 0; i < 300; ++i) many += ",0-99999";
  // The number of ranges decides, not their size. Two ranges that cover five of the six bytes of
  // "driver" still get the whole file with 200, while a single range gets 206 and its part: bytes
  // 0-2 are "dri", and 4 to the end is "er".
  const struct {
    const char* path;
    std::string range;
    int status;
    std::string body;
  } cases[] = {{"/update/latest/5.3.3", many, 200, release},
               {"/drivers/ms/120.0.210.91", "bytes=0-2,4-5", 200, "driver"},
               {"/edu", "bytes=0-3,0-3", 200, "<h1>Tamrivo</h1>"},
               {"/drivers/ms/120.0.210.91", "bytes=0-2", 206, "dri"},
               {"/drivers/ms/120.0.210.91", "bytes=4-", 206, "er"}};
  for (const auto& [path, range, status, body] : cases) {
    auto client = server.client();
    const auto answer = client.Get(path, {{"Range", range}});
    ASSERT_TRUE(answer) << path << " " << range.substr(0, 20);
    EXPECT_EQ(answer->status, status) << path << " " << range.substr(0, 20);
    EXPECT_EQ(answer->body.size(), body.size()) << path << " " << range.substr(0, 20);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both bodies on a mismatch, up to
    // 100000 bytes each; the size check above already gives a readable hint.
    EXPECT_TRUE(answer->body == body) << path << " " << range.substr(0, 20);
  }
}

// Everything the server sends back on one connection for `bytes`, until it closes it.
std::string answers_on_one_connection(int port, const std::string& bytes) {
  // A plain socket sends the bytes exactly as written, where an HTTP client would set its own
  // framing headers.
  const int connection = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // With this limit recv gives up after five seconds without data, so a server that keeps the
  // connection open slows the test down but cannot hang it.
  const timeval limit{5, 0};
  setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string received;
  // If the connection fails the result stays empty, and the callers' starts_with checks then fail.
  if (::connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    char buffer[4096];
    // recv gives 0 once the server has closed and -1 on a timeout or reset; both end the loop, and
    // what arrived before is kept.
    for (ssize_t got; (got = ::recv(connection, buffer, sizeof buffer, 0)) > 0;) received.append(buffer, got);
  }
  ::close(connection);
  return received;
}

// Used with "HTTP/1.1 " to count status lines, that is, how many requests the server answered on
// the connection.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A body without a length is refused unread: what it holds must not be answered as
// further requests.
TEST_F(HostileRequestTest, ARefusedBodyIsNeverTakenForTheNextRequests) {
  // Each request is 46 bytes, so the chunk holds 9200 bytes and its size line, which chunked
  // coding wants in hexadecimal, reads 23f0.
  std::string inside;
  for (int i = 0; i < 200; ++i) inside += "GET /update/latest/5.3.3 HTTP/1.1\r\nHost: x\r\n\r\n";
  const auto answers = answers_on_one_connection(
      server.port(), "POST /v1/chat/completions HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
                         (std::ostringstream() << std::hex << inside.size()).str() + "\r\n" + inside +
                         "\r\n0\r\n\r\n");
  EXPECT_TRUE(answers.starts_with("HTTP/1.1 411")) << answers.substr(0, 40);
  // If the server read on after its refusal, the requests inside the chunk would add up to 200
  // more status lines.
  EXPECT_EQ(count_of(answers, "HTTP/1.1 "), 1u);
  EXPECT_EQ(status_of("/health"), 200) << "still up";
}

// A proxy in front could read such framing differently and pass on what this server
// takes for the next request; a header without end would hold memory.
TEST_F(HostileRequestTest, AmbiguousFramingBodiesWhereNoneBelongAndOversizedHeadersEndTheConnection) {
  // Exactly 100 lines of 11 bytes each; the cases below add or cut single lines to land on either
  // side of the bound.
  std::string lines_at_bound;
  for (int i = 0; i < 100; ++i) lines_at_bound += "X-Line: 1\r\n";
  // Each request has one defect and must be refused by itself. Two lengths are refused even when
  // they agree, and so is "+2", which a lenient number parser would read as 2.
  const struct {
    const char* what;
    std::string request;
    const char* status;
  } cases[] = {
      {"two lengths",
       "POST /v1/chat/completions HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\n{}",
       "400"},
      {"a signed length", "POST /v1/chat/completions HTTP/1.1\r\nHost: x\r\nContent-Length: +2\r\n\r\n{}",
       "400"},
      {"a length and chunks",
       "POST /v1/chat/completions HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding: "
       "chunked\r\n\r\n0\r\n\r\n",
       "400"},
      {"a GET with a body", "GET /health HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", "400"},
      {"a HEAD with chunks",
       "HEAD /health HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "400"},
      {"a header past 64 KiB", "GET /health HTTP/1.1\r\nX-Long: " + std::string(70 * 1024, 'a') + "\r\n\r\n",
       "431"},
      {"101 header lines", "GET /health HTTP/1.1\r\n" + lines_at_bound + "Host: x\r\n\r\n", "431"},
      {"a broken request line", "GET\r\n\r\n", "400"},
  };
  for (const auto& [what, request, status] : cases) {
    // A good request follows in the same send. A second status line would mean that the server
    // read on after refusing the first.
    const auto answers =
        answers_on_one_connection(server.port(), request + "GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(answers.starts_with(std::string("HTTP/1.1 ") + status))
        << what << ": " << answers.substr(0, 40);
    EXPECT_EQ(count_of(answers, "HTTP/1.1 "), 1u) << what << ": nothing after it is answered";
  }
  // 100 lines and the Connection line make 101, one too many.
  const auto at_bound = answers_on_one_connection(
      server.port(), "GET /health HTTP/1.1\r\n" + lines_at_bound + "Connection: close\r\n\r\n");
  EXPECT_TRUE(at_bound.starts_with("HTTP/1.1 431")) << "100 lines besides the request line, and one more";
  // Cutting the first 11 characters removes one line, so 99 and the Connection line make exactly
  // 100, which is accepted. "Connection: close" makes the server hang up after answering, so the
  // read ends without waiting for the socket's limit.
  const auto within = answers_on_one_connection(
      server.port(), "GET /health HTTP/1.1\r\n" + lines_at_bound.substr(11) + "Connection: close\r\n\r\n");
  EXPECT_TRUE(within.starts_with("HTTP/1.1 200")) << within.substr(0, 40);
  EXPECT_EQ(status_of("/health"), 200) << "still up";
}

TEST(SlowClientTest, AHeaderThatDoesNotArriveInTimeEndsTheConnectionWhileOthersAreServed) {
  RunningServer server([] {
    RunningServer::Options options;
    // One second keeps the test short; it must stay well below the three seconds checked at the
    // end and the five of the socket.
    options.adjust = [](server::Config& config) { config.request_timeout = std::chrono::seconds(1); };
    return options;
  }());
  const int connection = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(server.port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const timeval limit{5, 0};
  setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ASSERT_EQ(::connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // Taken before the partial header is sent, so the measured time covers the server's whole wait.
  const auto start = std::chrono::steady_clock::now();
  ::send(connection, "GET /health HTTP/1.1\r\nX-Slow: a", 31, MSG_NOSIGNAL);
  auto client = server.client();
  EXPECT_EQ(client.Get("/health")->status, 200) << "served meanwhile";
  char byte = 0;
  // 0 means that the server closed the connection. If the socket's own five-second limit ran out
  // first, recv would return -1, so the two cannot be confused.
  EXPECT_EQ(::recv(connection, &byte, 1, 0), 0) << "closed, not answered";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  ::close(connection);
}

// Each folder added here has a higher version than 5.4.0, so the server has to pass over every one
// of them to offer 5.4.0. Accepting any would change the file name or body checked below.
TEST_F(HostileRequestTest, LinksAndAmbiguousFoldersInTheDataFolderAreNeverServed) {
  const auto releases = server.data() / "releases";
  fs::create_directories(outside.path() / "9.0.0");
  test::write_file(outside.path() / "9.0.0" / "tamrivo_9.0.0.exe", "outside the data folder");
  // Here the version folder itself is the link; in 8.0.0 the folder is real and the file inside is
  // the link.
  fs::create_directory_symlink(outside.path() / "9.0.0", releases / "9.0.0");
  fs::create_directories(releases / "8.0.0");
  fs::create_symlink(outside.path() / "secret.txt", releases / "8.0.0" / "tamrivo_8.0.0.exe");
  test::write_file(releases / "7.0.0" / "a.exe", "two files");
  test::write_file(releases / "7.0.0" / "b.exe", "two files");
  // A quote in the name would end the quoted filename in the Content-Disposition header early.
  test::write_file(releases / "6.0.0" / "quote\".exe", "bad name");
  fs::create_symlink(outside.path() / "secret.txt", server.data() / "edu" / "linked.html");

  auto client = server.client();
  const auto answer = client.Get("/update/latest/5.3.3");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->get_header_value("Content-Disposition"), "attachment; filename=\"tamrivo_5.4.0.exe\"");
  EXPECT_EQ(answer->body, "release");
  EXPECT_EQ(status_of("/edu/linked.html"), 404);
}

}  // namespace
}  // namespace tamrivo
