// The program's own client code against the real server on loopback.
#include <gtest/gtest.h>

#include "core/browser/driver_provisioning.h"
#include "core/http/service_server.h"
#include "core/llm/model_client.h"
#include "core/update/update_check.h"
#include "server_fixture.h"

namespace tamrivo {
namespace {

namespace fs = std::filesystem;
using test::RunningServer;
using test::UpstreamStandIn;

class UpdateAgainstServerTest : public ::testing::Test {
 protected:
  // The versions are chosen so that text order misleads: as strings "5.10.0" sorts before
  // "5.9.12", and only a comparison of the numbers finds it newest. Each file holds its own
  // version, so a test can tell which one was downloaded.
  void SetUp() override {
    for (const auto& [version, name] :
         std::vector<std::pair<std::string, std::string>>{{"5.3.3", "tamrivo_5.3.3.exe"},
                                                          {"5.9.12", "tamrivo_5.9.12.exe"},
                                                          {"5.10.0", "tamrivo_5.10.0.exe"}}) {
      test::write_file(server.data() / "releases" / version / name, "program " + version);
    }
    // Newer by name, but not a usable release: no file, or not a version at all.
    fs::create_directories(server.data() / "releases" / "6.0.0");
    test::write_file(server.data() / "releases" / "latest" / "tamrivo.exe", "not a release");
    // The downloaded program lands in the current folder, so the test moves to an empty one. That
    // setting belongs to the whole process, so the old folder is saved first and TearDown restores
    // it before the temporary folders go.
    previous_folder = fs::current_path();
    fs::current_path(start_folder.path());
  }
  void TearDown() override { fs::current_path(previous_folder); }

  // Replaces the steps that would act on the real machine with ones that record what was asked.
  // The hooks hold this, so the options must not outlive the fixture.
  update::UpdateOptions options() {
    update::UpdateOptions result;
    result.flow = update::UpdateFlow::replace_executable;
    result.running_executable = installed.path() / "tamrivo.exe";
    test::write_file(result.running_executable, "running");
    // Accepts any file, since the releases here are plain text without a signature.
    result.hooks.verify = [](const fs::path&, std::string_view) {
      return platform::VerificationResult{true, ""};
    };
    result.hooks.start_process = [this](const fs::path& file, const std::vector<std::string>& arguments) {
      started = file;
      start_arguments = arguments;
    };
    // Unlike a real exit this returns, so check_update comes back to the test, which can then
    // inspect the recorded status.
    result.hooks.exit_process = [this](int status) { exit_status = status; };
    result.hooks.show_info = [this](const std::string& title, const std::string&) {
      notices.push_back(title);
    };
    return result;
  }

  RunningServer server{{}};
  test::TempDir start_folder;
  test::TempDir installed;
  fs::path previous_folder;
  fs::path started;
  std::vector<std::string> start_arguments;
  // Empty means no exit was requested, which a plain int could not tell apart from an exit with
  // status 0.
  std::optional<int> exit_status;
  std::vector<std::string> notices;
};

TEST_F(UpdateAgainstServerTest, AnOlderVersionReceivesTheNewestReleaseComparedPartByPart) {
  // 5.9.2 is older than both 5.9.12 and 5.10.0, and the client must go straight to the newest, not
  // to the next one up.
  update::check_update("5.9.2", {}, options());
  EXPECT_EQ(started, start_folder.path() / "tamrivo_5.10.0.exe");
  EXPECT_EQ(test::read_file(started), "program 5.10.0");
  // The new program is told which file it replaces: the path of the executable that was running.
  EXPECT_EQ(start_arguments,
            (std::vector<std::string>{"--delete-old", (installed.path() / "tamrivo.exe").string()}));
  EXPECT_EQ(exit_status, 0);
}

TEST_F(UpdateAgainstServerTest, TheNewestVersionAndNewerOnesStayWithoutADownload) {
  for (const std::string version : {"5.10.0", "5.10", "5.10.0.1", "7.0.0"}) {
    update::check_update(version, {}, options());
    EXPECT_TRUE(started.empty()) << version;
    EXPECT_FALSE(exit_status) << version;
  }
  EXPECT_TRUE(fs::is_empty(start_folder.path()));
}

TEST_F(UpdateAgainstServerTest, AnnouncingSystemsAreToldOfANewerVersionOnly) {
  auto announce = options();
  announce.flow = update::UpdateFlow::announce_only;
  update::check_update("5.3.3", {}, announce);
  // Found without its namespace through the type of the options argument. The version equals the
  // newest release, so this check adds no second notice.
  check_update("5.10.0", {}, announce);
  EXPECT_EQ(notices, std::vector<std::string>{update::update_notice_title});
  EXPECT_TRUE(fs::is_empty(start_folder.path()));
}

class DriverAgainstServerTest : public ::testing::Test {
 protected:
  // Describes a computer looking for one driver version, with the server consulted before the
  // facility. The facility counts its calls, which is how a test knows whether the server's answer
  // was enough.
  browser::DriverSources sources(const std::string& version) {
    browser::DriverSources result;
    result.driver_folder = driver_folder.path();
    result.version = version;
    result.versioned_name = "msedgedriver_v" + version + ".exe";
    result.consult_server = true;
    result.facility = [this] {
      ++facility_calls;
      test::write_file(facility.path() / "msedgedriver.exe", "facility driver");
      return facility.path() / "msedgedriver.exe";
    };
    return result;
  }

  RunningServer server{{}};
  test::TempDir driver_folder;
  test::TempDir facility;
  int facility_calls = 0;
};

TEST_F(DriverAgainstServerTest, AStoredDriverIsServedUnderItsNameAndAMissingOneFallsBack) {
  test::write_file(server.data() / "drivers" / "120.0.210.91" / "msedgedriver.exe", "server driver");
  const auto from_server = browser::provide_driver(sources("120.0.210.91"));
  // The path shows the source: a driver from the server keeps the name it was served under, while
  // one from the facility gets the versioned name.
  EXPECT_EQ(from_server, driver_folder.path() / "msedgedriver.exe");
  EXPECT_EQ(test::read_file(from_server), "server driver");
  EXPECT_EQ(facility_calls, 0);

  const auto from_facility = provide_driver(sources("121.0.2277.83"));
  EXPECT_EQ(from_facility, driver_folder.path() / "msedgedriver_v121.0.2277.83.exe");
  EXPECT_EQ(facility_calls, 1);
}

// Microsoft's distribution stand-in: /<version> answers with a driver for 120.x only.
struct DriverDistribution {
  DriverDistribution() {
    server.routes.Get(R"(/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
      // Counts refusals too, so the test can see that a version answered with 404 is not requested
      // again.
      ++requests;
      if (request.matches[1] != "120.0.210.91") {
        response.status = 404;
        return;
      }
      response.set_header("Content-Disposition", "attachment; filename=\"msedgedriver.exe\"");
      response.set_content("fetched driver", "application/octet-stream");
    });
    server.start();
  }
  test::LocalHttpServer server;
  std::atomic<int> requests = 0;
};

class DriverFetchTest : public DriverAgainstServerTest {
 protected:
  // Must stay above the server below, whose settings read the address of this already started
  // distribution.
  DriverDistribution distribution;
  // A second server beside the inherited one, which has no distribution set up here. The lambda is
  // called on the spot to build its options.
  RunningServer fetching{[this] {
    RunningServer::Options options;
    options.adjust = [this](server::Config& config) {
      config.driver_upstream = distribution.server.base_url();
    };
    return options;
  }()};
};

TEST_F(DriverFetchTest, AMissingDriverIsFetchedOnceStoredAndServedFromThenOn) {
  // Each time from a computer with an empty driver folder, so that the server is asked.
  const auto provide_fresh = [this](const std::string& version) {
    test::TempDir folder;
    auto fresh = sources(version);
    fresh.driver_folder = folder.path();
    // The folder is deleted on return, so the driver's content is handed back, not its path.
    return test::read_file(browser::provide_driver(fresh));
  };
  EXPECT_EQ(provide_fresh("120.0.210.91"), "fetched driver");
  EXPECT_EQ(provide_fresh("120.0.210.91"), "fetched driver");
  EXPECT_EQ(distribution.requests, 1);
  EXPECT_EQ(test::read_file(fetching.data() / "drivers" / "120.0.210.91" / "msedgedriver.exe"),
            "fetched driver");

  EXPECT_EQ(provide_fresh("121.0.2277.83"), "facility driver");
  EXPECT_EQ(provide_fresh("121.0.2277.83"), "facility driver");
  EXPECT_EQ(distribution.requests, 2) << "a version the distribution lacks is asked for once";
}

class ModelClientAgainstServerTest : public ::testing::Test {
 protected:
  // Declared before the server, which needs its address, and therefore also destroyed after it.
  UpstreamStandIn upstream;
  RunningServer server{RunningServer::Options::proxying_to(upstream.base_url())};
};

TEST_F(ModelClientAgainstServerTest, TheClientTalksToTheModelThroughTheProxyWithoutEverSeeingTheKey) {
  const auto [token, endpoint] = http::get_api_key();
  EXPECT_EQ(endpoint, server.base_url() + "v1");
  EXPECT_EQ(token.find(UpstreamStandIn::real_key), std::string::npos);

  // The reply wraps its JSON in a Markdown code fence, as models often do, so the client has to
  // remove the fence before it parses.
  upstream.answer_with(200, UpstreamStandIn::reply_with_content("```json\n{\"1\": \"성실함\"}\n```"));
  const auto client = llm::get_model_client();
  const auto result = client->invoke("지시문", "{1: \"메모\"}");
  EXPECT_EQ(std::get<nlohmann::json>(result.body), (nlohmann::json{{"1", "성실함"}}));
  EXPECT_EQ(result.request_id, "upstream-request-1");
  EXPECT_EQ(result.token_usage, (llm::TokenUsage{11, 22, 33}));

  const auto seen = upstream.seen();
  ASSERT_EQ(seen.size(), 1u);
  // The client sent its own token, and the server put the real key in its place on the way
  // upstream.
  EXPECT_EQ(seen[0].authorization, std::string("Bearer ") + UpstreamStandIn::real_key);
  const auto request = nlohmann::json::parse(seen[0].body);
  EXPECT_EQ(request["model"], "solar-pro2");
  // Instruction and notes arrive as one text, joined without a separator. The notes are not valid
  // JSON, as the key 1 is unquoted, and pass through as they are.
  EXPECT_EQ(request["messages"][0]["content"][0]["text"], "지시문{1: \"메모\"}");

  const auto usage = server.store().usage_since(0);
  ASSERT_EQ(usage.size(), 1u);
  EXPECT_EQ(usage[0].status, 200);
  EXPECT_EQ(usage[0].total_tokens, 33);
  EXPECT_EQ(usage[0].token_id.size(), 32u) << "the usage names the token's id";
}

TEST_F(ModelClientAgainstServerTest, AnExpiredOrRevokedTokenEndsTheRunWithTheServersMessage) {
  const auto expired = llm::get_model_client();
  // The client was made before the clock moved, so it still holds a token that is now an hour old.
  // The one made further down gets a fresh token and works.
  server.advance_clock(3600);
  // EXPECT_THROW does not hand over the exception, so an inner try checks the message and rethrows
  // it for the macro to see.
  EXPECT_THROW(
      try { expired->invoke("a", "b"); } catch (const llm::ModelCallError& error) {
        EXPECT_NE(std::string(error.what()).find("HTTP 401: AI 사용 권한이"), std::string::npos)
            << error.what();
        throw;
      },
      llm::ModelCallError);

  const auto revoked = llm::get_model_client();
  // This call has to succeed first: its usage record is where the test learns the id of the token
  // to revoke.
  revoked->invoke("a", "b");
  server.store().revoke(server.store().usage_since(0).back().token_id, server.now());
  EXPECT_THROW(revoked->invoke("a", "b"), llm::ModelCallError);
  // Only the call made before the revocation got through; the expired and the revoked token were
  // both refused before the upstream was asked.
  EXPECT_EQ(upstream.seen().size(), 1u);
}

TEST_F(ModelClientAgainstServerTest, TheUpstreamsRefusalReachesTheClientWithItsStatus) {
  upstream.answer_with(400, R"({"error":{"message":"unknown model"}})");
  const auto client = llm::get_model_client();
  try {
    client->invoke("a", "b");
    // FAIL records the failure and returns from the test without throwing, so the handler below
    // sees only what invoke threw.
    FAIL() << "the refusal was taken for an answer";
  } catch (const llm::ModelCallError& error) {
    EXPECT_NE(std::string(error.what()).find("HTTP 400: unknown model"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace tamrivo
