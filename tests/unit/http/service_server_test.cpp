/*
 * Runs the download and API key functions against an HTTP server on this machine and checks what
 * they return, what they refuse and what they leave on disk. A fixture test registers its routes
 * first, then calls start_server(), which starts the server and puts its address into the build
 * settings as root URL; the tested functions take no URL and find the server that way. Downloads
 * go to a temporary folder whose listing also reveals leftovers. The tests tell two errors apart:
 * ServiceAnswerError for an answer that arrived but cannot be used, HttpError for a server that is
 * unreachable or too slow, or a body beyond its bound.
 */
#include "core/http/service_server.h"

#include <gtest/gtest.h>

#include "core/settings/build_settings.h"
#include "support/gate.h"
#include "support/local_http_server.h"
#include "support/temp_home.h"

namespace tamrivo::http {
namespace {

using namespace std::chrono_literals;

using test::Gate;

class ServiceServerTest : public ::testing::Test {
 protected:
  // Changes only the root URL in a copy of the current settings. A test may call it again to send
  // later requests elsewhere.
  void point_root_url_at(const std::string& root_url) {
    settings::BuildSettings settings = settings::build_settings();
    settings.root_url = root_url;
    settings::test_hooks::override_build_settings(settings);
  }
  void start_server() {
    server.start();
    point_root_url_at(server.base_url());
  }
  // GoogleTest runs this even after a failed ASSERT has left the test body early, so the override
  // does not reach the next test.
  void TearDown() override { settings::test_hooks::restore_build_settings(); }

  std::vector<std::string> folder_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives entries in no fixed order; sorting lets tests compare the whole
    // list.
    std::sort(names.begin(), names.end());
    return names;
  }

  test::LocalHttpServer server;
  test::TempDir folder;
};

// Both slash and backslash end a folder part, so `..\..\x.exe` and `/etc/x.exe` both give `x.exe`.
// Doubled quotes are dropped, the last filename parameter wins, and a UTF-8 name stays as it is.
TEST(FileNameFromContentDispositionTest, KeepsOnlyAPlainNameInsideTheFolder) {
  const struct {
    std::string header;
    std::string name;
  } cases[] = {
      {"attachment; filename=\"tamrivo_5.4.0.exe\"", "tamrivo_5.4.0.exe"},
      {"attachment; filename=msedgedriver.exe", "msedgedriver.exe"},
      {"attachment; filename=\"\"x.exe\"\"", "x.exe"},
      {"attachment; filename=\"../../x.exe\"", "x.exe"},
      {"attachment; filename=..\\..\\x.exe", "x.exe"},
      {"attachment; filename=\"C:\\Windows\\x.exe\"", "x.exe"},
      {"attachment; filename=/etc/x.exe", "x.exe"},
      {"attachment; filename=\"first.exe\"; filename=\"second.exe\"", "second.exe"},
      {"attachment; filename=\"새 버전.exe\"", "새 버전.exe"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file_name_from_content_disposition(c.header), c.name) << c.header;
  }
}

// Cutting off folders must leave a usable name: `../..` still ends in `..`, and `x.exe/` ends in
// nothing. On Windows a colon selects a drive or a stream, and a trailing dot is dropped from the
// stored name. The byte 0xff never occurs in UTF-8. A parameter after the name also makes the
// header unusable.
TEST(FileNameFromContentDispositionTest, RejectsNamesThatAreNoPlainFileName) {
  const std::optional<std::string> cases[] = {
      std::nullopt,
      "attachment",
      "attachment; filename=",
      "attachment; filename=\"\"",
      "attachment; filename=.",
      "attachment; filename=..",
      "attachment; filename=\"../..\"",
      "attachment; filename=\"x.exe/\"",
      "attachment; filename=\"a\\..\"",
      "attachment; filename=C:x.exe",
      "attachment; filename=\"x.exe:stream\"",
      "attachment; filename=\"x\x01.exe\"",
      "attachment; filename=\"x.exe\"; size=3",
      "attachment; filename=\"x.exe.\"",
      "attachment; filename=\"\xff\xfe.exe\"",
  };
  for (const auto& header : cases) {
    // The absent header has no text to print, so a failure shows it as "(none)".
    EXPECT_THROW(file_name_from_content_disposition(header), ServiceAnswerError) << header.value_or("(none)");
  }
}

TEST_F(ServiceServerTest, UpdateFileIsStreamedUnderItsHeaderName) {
  const std::string payload(20'000, 'u');
  std::string seen_path, seen_query, seen_body;
  std::size_t seen_headers = 0;
  // The pattern accepts anything after the prefix, so the path check below sees exactly what the
  // client appended.
  server.routes.Get(
      R"(/update/latest/(.*))", [&](const httplib::Request& request, httplib::Response& response) {
        seen_path = request.path;
        seen_body = request.body;
        seen_query = std::to_string(request.params.size());
        // Adds two booleans: 0 means that neither header was sent.
        seen_headers = request.has_header("Authorization") + request.has_header("Cookie");
        // The name points to the parent folder; the file must still land inside the given one.
        response.set_header("Content-Disposition", "attachment; filename=\"../tamrivo_9.0.0.exe\"");
        response.set_content(payload, "application/octet-stream");
      });
  start_server();

  const FileAnswer answer = download_latest_update("5.3.3", folder.path());
  EXPECT_EQ(seen_path, "/update/latest/5.3.3");
  EXPECT_EQ(seen_query, "0");
  EXPECT_EQ(seen_body, "");
  EXPECT_EQ(seen_headers, 0u);
  EXPECT_EQ(answer.status, 200);
  ASSERT_TRUE(answer.file);
  EXPECT_EQ(*answer.file, folder / "tamrivo_9.0.0.exe");
  EXPECT_EQ(test::read_file(*answer.file), payload);
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"tamrivo_9.0.0.exe"});
}

// Statuses 204 and 404 come back as ordinary answers with an empty file, not as exceptions.
TEST_F(ServiceServerTest, AnswersThatAreNoFileLeaveTheFolderEmpty) {
  server.routes.Get("/update/latest/5.3.3",
                    [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
  server.routes.Get("/drivers/ms/120.0.2210.91", [](const httplib::Request&, httplib::Response& response) {
    response.status = 404;
    // The 404 has a usable name and a body, so only its status can keep it from being saved.
    response.set_header("Content-Disposition", "attachment; filename=msedgedriver.exe");
    response.set_content("not here", "text/plain");
  });
  start_server();

  const FileAnswer current = download_latest_update("5.3.3", folder.path());
  EXPECT_EQ(current.status, 204);
  EXPECT_FALSE(current.file);
  const FileAnswer no_driver = download_edge_driver("120.0.2210.91", folder.path());
  EXPECT_EQ(no_driver.status, 404);
  EXPECT_FALSE(no_driver.file);
  EXPECT_TRUE(folder_entries().empty());
}

TEST_F(ServiceServerTest, FailedDownloadKeepsTheOldFileAndLeavesNoPart) {
  // Same name as the incoming file, so a download written straight to its final name would destroy
  // this content.
  test::write_file(folder / "msedgedriver.exe", "old driver");
  server.routes.Get("/drivers/ms/1.2.3.4", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Content-Disposition", "attachment; filename=msedgedriver.exe");
    // Promises more than it sends: the transfer ends short.
    response.set_chunked_content_provider("application/octet-stream",
                                          [](std::size_t, httplib::DataSink& sink) {
                                            sink.write(std::string(10'000, 'd').data(), 10'000);
                                            // Returning false ends the response without the final
                                            // chunk that marks a chunked body as complete.
                                            return false;
                                          });
  });
  server.routes.Get("/drivers/ms/5.6.7.8", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("driver without a name", "application/octet-stream");
  });
  start_server();

  EXPECT_ANY_THROW(download_edge_driver("1.2.3.4", folder.path()));
  EXPECT_THROW(download_edge_driver("5.6.7.8", folder.path()), ServiceAnswerError);
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"msedgedriver.exe"});
  EXPECT_EQ(test::read_file(folder / "msedgedriver.exe"), "old driver");
}

// An endless body stops at the bound: the partial file is deleted, an older file stays.
TEST_F(ServiceServerTest, DownloadsStopAtTheirBound) {
  test::write_file(folder / "msedgedriver.exe", "old driver");
  const auto endless = [](const char* name) {
    // Copies only the pointer, which stays valid because the callers pass string literals.
    return [name](const httplib::Request&, httplib::Response& response) {
      response.set_header("Content-Disposition", std::string("attachment; filename=") + name);
      response.set_chunked_content_provider("application/octet-stream",
                                            [](std::size_t, httplib::DataSink& sink) {
                                              const std::string block(16'384, 'x');
                                              // Passing on the result of the write ends the
                                              // provider once the client has hung up; a constant
                                              // true would keep it going.
                                              return sink.write(block.data(), block.size());
                                            });
    };
  };
  server.routes.Get("/update/latest/5.3.3", endless("tamrivo_9.0.0.exe"));
  server.routes.Get("/drivers/ms/1.2.3.4", endless("msedgedriver.exe"));
  server.routes.Get("/drivers/ms/9.9.9.9", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Content-Disposition", "attachment; filename=msedgedriver.exe");
    response.set_content(std::string(100'000, 'n'), "application/octet-stream");
  });
  start_server();

  // Not a multiple of the block size: six blocks make 98,304 bytes, and the seventh crosses the
  // bound at 114,688.
  constexpr std::uint64_t bound = 100'000;
  EXPECT_THROW(download_latest_update("5.3.3", folder.path(), file_timeouts, bound), HttpError);
  EXPECT_THROW(download_edge_driver("1.2.3.4", folder.path(), file_timeouts, bound), HttpError);
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"msedgedriver.exe"});
  EXPECT_EQ(test::read_file(folder / "msedgedriver.exe"), "old driver");

  // A body of exactly the bound is whole.
  const FileAnswer exact = download_edge_driver("9.9.9.9", folder.path(), file_timeouts, bound);
  ASSERT_TRUE(exact.file);
  EXPECT_EQ(std::filesystem::file_size(*exact.file), bound);
}

TEST_F(ServiceServerTest, ApiKeyAnswerGivesKeyThenEndpoint) {
  server.routes.Get("/key/api", [](const httplib::Request&, httplib::Response& response) {
    response.status = 500;  // not examined
    response.set_content(R"({"SOLAR_ENDPOINT":"https://model.test/v1","SOLAR_API_KEY":"k-123","other":1})",
                         "application/json");
  });
  start_server();
  // The key comes first although the JSON lists the endpoint first. Both are strings, so a swap
  // would still compile.
  EXPECT_EQ(get_api_key(), std::make_pair(std::string("k-123"), std::string("https://model.test/v1")));
}

TEST_F(ServiceServerTest, UnusableApiKeyAnswersAreErrors) {
  const struct {
    std::string body;
    std::string message;
  } cases[] = {
      {"<html>busy</html>", "서버에서 받은 AI 접속 정보를 읽을 수 없습니다."},
      {"[\"k\",\"e\"]", "서버에서 받은 AI 접속 정보를 읽을 수 없습니다."},
      {"", "서버에서 받은 AI 접속 정보를 읽을 수 없습니다."},
      {R"({"SOLAR_ENDPOINT":"https://e/"})", "서버에서 받은 AI 접속 정보에 SOLAR_API_KEY 값이 없습니다."},
      {R"({"SOLAR_API_KEY":"k"})", "서버에서 받은 AI 접속 정보에 SOLAR_ENDPOINT 값이 없습니다."},
      {R"({"SOLAR_API_KEY":null,"SOLAR_ENDPOINT":"e"})",
       "서버에서 받은 AI 접속 정보의 SOLAR_API_KEY 값이 올바르지 않습니다."},
      {R"({"SOLAR_API_KEY":"k","SOLAR_ENDPOINT":7})",
       "서버에서 받은 AI 접속 정보의 SOLAR_ENDPOINT 값이 올바르지 않습니다."},
  };
  // The handler reads both variables by reference, so one running server serves all cases. They
  // change only between calls, when no request is under way.
  std::string body;
  int status = 200;
  server.routes.Get("/key/api", [&](const httplib::Request&, httplib::Response& response) {
    response.status = status;
    response.set_content(body, "application/json");
  });
  start_server();
  // Catches by hand because the message text matters too. An exception of another type escapes and
  // fails the test.
  const auto expect_error = [&](const std::string& message) {
    try {
      get_api_key();
      ADD_FAILURE() << "no error for " << status << " " << body;
    } catch (const ServiceAnswerError& error) {
      EXPECT_EQ(std::string(error.what()), message) << status << " " << body;
    }
  };
  for (const auto& c : cases) {
    body = c.body;
    expect_error(c.message);
  }
  // A refusal without the members names the server's answer instead of a missing value.
  for (const int refusal : {429, 503}) {
    // The status matters here because the members are missing; the complete answer in the test
    // above is accepted even with status 500.
    status = refusal;
    body = R"({"detail":"Too many requests"})";
    expect_error("서버가 AI 접속 정보를 보내지 않았습니다 (응답 " + std::to_string(refusal) +
                 "). 잠시 후 다시 시도하세요.");
  }
}

TEST_F(ServiceServerTest, UnreachableAndSlowServersAreHttpErrors) {
  // Local to the test, while the server belongs to the fixture and outlives it. The handlers use
  // the gate by reference, so the server has to stop before this scope ends.
  Gate gate;
  const auto held_back = [&](const httplib::Request&, httplib::Response& response) {
    gate.wait();
    response.set_header("Content-Disposition", "attachment; filename=late.exe");
    // Complete for either route, so the delay alone can cause the errors.
    response.set_content(R"({"SOLAR_API_KEY":"k","SOLAR_ENDPOINT":"e"})", "application/json");
  };
  server.routes.Get("/key/api", held_back);
  server.routes.Get("/update/latest/5.3.3", held_back);
  start_server();
  EXPECT_THROW(get_api_key({1s, 300ms}), HttpError);
  EXPECT_THROW(download_latest_update("5.3.3", folder.path(), {1s, 300ms}), HttpError);
  // Opened before the stop, so that handlers still waiting can finish.
  gate.open();
  server.stop();  // its handlers are done with the gate

  // A loopback port where normally nothing listens, so the connection itself fails instead of the
  // answer being late.
  point_root_url_at("http://127.0.0.1:1/");
  EXPECT_THROW(get_api_key(), HttpError);
  EXPECT_THROW(download_edge_driver("1.2.3.4", folder.path()), HttpError);
  EXPECT_TRUE(folder_entries().empty());
}

}  // namespace
}  // namespace tamrivo::http
