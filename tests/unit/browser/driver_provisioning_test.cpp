#include "core/browser/driver_provisioning.h"

#include <gtest/gtest.h>

#include <atomic>

#include "core/browser/edge_provisioning.h"
#include "core/http/http_client.h"
#include "core/http/service_server.h"
#include "core/settings/build_settings.h"
#include "platform/network.h"
#include "platform/paths.h"
#include "support/local_http_server.h"
#include "support/temp_home.h"

namespace tamrivo {
namespace {

namespace fs = std::filesystem;

constexpr const char* version = "120.0.210.91";
constexpr const char* versioned_name = "msedgedriver_v120.0.210.91.exe";
constexpr const char* driver_route = "/drivers/ms/120.0.210.91";

class DriverProvisioningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler looks up `answer` at request time, so a test can replace it after the server has
    // started, as long as it does so before calling provide_driver.
    server.routes.Get(driver_route, [this](const httplib::Request&, httplib::Response& response) {
      ++requests;
      answer(response);
    });
    server.start();
    point_at(server.base_url());
    test::write_file(facility_folder / "msedgedriver.exe", "facility driver");
    fs::last_write_time(facility_folder / "msedgedriver.exe",
                        fs::file_time_type::clock::now() - std::chrono::hours(50));
  }

  void TearDown() override { settings::test_hooks::restore_build_settings(); }

  static void point_at(const std::string& root_url) {
    auto settings = settings::build_settings();
    settings.root_url = root_url;
    settings::test_hooks::override_build_settings(settings);
  }

  // Windows-like sources: the server is asked and every driver file must carry the
  // text "signed" to pass the check.
  browser::DriverSources sources() {
    browser::DriverSources sources;
    sources.driver_folder = folder.path();
    sources.version = version;
    sources.versioned_name = versioned_name;
    sources.consult_server = true;
    sources.verify = [this](const fs::path& file) {
      checked.push_back(file.filename().string());
      const bool signed_driver = test::read_file(file).find("signed") != std::string::npos;
      return platform::VerificationResult{signed_driver, signed_driver ? "" : "no signature"};
    };
    sources.facility = [this] {
      ++facility_calls;
      if (facility_fails) throw std::runtime_error("the distribution is down");
      return facility_folder / "msedgedriver.exe";
    };
    return sources;
  }

  void answer_with_file(const std::string& name, const std::string& body) {
    // Captures copies because the lambda is stored and runs after the parameters are gone.
    answer = [name, body](httplib::Response& response) {
      response.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
      response.set_content(body, "application/octet-stream");
    };
  }

  std::vector<std::string> folder_names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path()))
      names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order; sorting makes the lists comparable.
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempDir folder;
  test::TempDir facility_folder;
  test::LocalHttpServer server;
  // By default the server has no driver, so a test that sets no answer goes on to the facility.
  std::function<void(httplib::Response&)> answer = [](httplib::Response& response) { response.status = 404; };
  // Atomic because the server's thread increments it while the test thread reads it.
  std::atomic<int> requests = 0;
  int facility_calls = 0;
  bool facility_fails = false;
  std::vector<std::string> checked;
};

TEST_F(DriverProvisioningTest, AStoredDriverIsUsedWithoutAnyRequest) {
  test::write_file(folder / versioned_name, "signed stored driver");
  EXPECT_EQ(browser::provide_driver(sources()), folder / versioned_name);
  EXPECT_EQ(requests, 0);
  EXPECT_EQ(facility_calls, 0);
  EXPECT_EQ(checked, std::vector<std::string>{versioned_name}) << "checked again before every start";
}

TEST_F(DriverProvisioningTest, AStoredDriverThatFailsTheCheckIsDeletedAndReplaced) {
  test::write_file(folder / versioned_name, "planted by another account");
  answer_with_file("msedgedriver_server.exe", "signed server driver");
  EXPECT_EQ(browser::provide_driver(sources()), folder / "msedgedriver_server.exe");
  EXPECT_EQ(folder_names(), std::vector<std::string>{"msedgedriver_server.exe"});
}

TEST_F(DriverProvisioningTest, NoDriverOnTheServerLeadsToTheFacilityAndTheCopyIsFoundNextTime) {
  test::write_file(facility_folder / "msedgedriver.exe", "signed facility driver");
  const auto source_time = fs::last_write_time(facility_folder / "msedgedriver.exe");
  EXPECT_EQ(browser::provide_driver(sources()), folder / versioned_name);
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(facility_calls, 1);
  EXPECT_EQ(test::read_file(folder / versioned_name), "signed facility driver");
  EXPECT_EQ(fs::last_write_time(folder / versioned_name), source_time) << "copied with its time stamps";
  EXPECT_EQ(folder_names(), std::vector<std::string>{versioned_name});

  EXPECT_EQ(browser::provide_driver(sources()), folder / versioned_name);
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(facility_calls, 1);
}

TEST_F(DriverProvisioningTest, TheServersDriverKeepsItsNameAndIsChecked) {
  answer_with_file("msedgedriver_server.exe", "signed server driver");
  EXPECT_EQ(browser::provide_driver(sources()), folder / "msedgedriver_server.exe");
  EXPECT_EQ(test::read_file(folder / "msedgedriver_server.exe"), "signed server driver");
  EXPECT_EQ(checked, std::vector<std::string>{"msedgedriver_server.exe"});
  EXPECT_EQ(facility_calls, 0);
}

TEST_F(DriverProvisioningTest, AnExistingFileOfTheServersNameIsUsedAndTheBodyLeftUnread) {
  test::write_file(folder / "msedgedriver_server.exe", "signed earlier download");
  constexpr std::size_t body_size = 64u << 20;
  std::atomic<std::size_t> sent = 0;
  answer = [&sent](httplib::Response& response) {
    response.set_header("Content-Disposition", "attachment; filename=msedgedriver_server.exe");
    response.set_content_provider(body_size, "application/octet-stream",
                                  [&sent](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                    const std::string chunk(std::min<std::size_t>(length, 65536), 'x');
                                    if (!sink.write(chunk.data(), chunk.size())) return false;
                                    sent = offset + chunk.size();
                                    return true;
                                  });
  };
  EXPECT_EQ(browser::provide_driver(sources()), folder / "msedgedriver_server.exe");
  server.stop();
  EXPECT_EQ(test::read_file(folder / "msedgedriver_server.exe"), "signed earlier download");
  EXPECT_LT(sent, body_size);
  EXPECT_EQ(folder_names(), std::vector<std::string>{"msedgedriver_server.exe"})
      << "no partial download left";
}

TEST_F(DriverProvisioningTest, AServerDriverThatFailsTheCheckIsDeletedAndTheFacilityUsed) {
  answer_with_file("msedgedriver_server.exe", "tampered");
  test::write_file(facility_folder / "msedgedriver.exe", "signed facility driver");
  EXPECT_EQ(browser::provide_driver(sources()), folder / versioned_name);
  EXPECT_EQ(folder_names(), std::vector<std::string>{versioned_name});
}

TEST_F(DriverProvisioningTest, AnUnreachableServerFailsWithTheRequestsTextAndNoFallback) {
  point_at("http://127.0.0.1:" + std::to_string(platform::free_loopback_port()) + "/");
  try {
    browser::provide_driver(sources());
    FAIL() << "provided";
  } catch (const http::HttpError& error) {
    EXPECT_NE(std::string(error.what()).find("서버에 연결할 수 없습니다."), std::string::npos)
        << error.what();
  }
  EXPECT_EQ(facility_calls, 0);
}

TEST_F(DriverProvisioningTest, AnAnswerWithoutAFileNameFailsProvisioning) {
  answer = [](httplib::Response& response) { response.set_content("signed", "application/octet-stream"); };
  EXPECT_THROW(browser::provide_driver(sources()), http::ServiceAnswerError);
  EXPECT_EQ(facility_calls, 0);
  EXPECT_TRUE(folder_names().empty());
}

// A facility that fails points at the browser version; a driver that fails the
// signature check says so, with the check's reason, and not a word about versions.
TEST_F(DriverProvisioningTest, FacilityFailuresSayWhatFailed) {
  const std::string version_message =
      "버전에 맞는 Microsoft Edge 드라이버를 설치할 수 없습니다.\n현재 사용하시는 Ms Edge 브라우저 버전을 "
      "최신으로 "
      "업데이트하세요.\n현재 선생님의 Ms Edge 브라우저 버전: 120.0.210.91";
  const std::string unverified_message =
      "Microsoft Edge 드라이버의 서명을 확인하지 못해 드라이버를 사용하지 않았습니다.\n확인하지 못한 이유: "
      "no "
      "signature";
  for (const bool unsigned_copy : {false, true}) {
    SCOPED_TRACE(unsigned_copy ? "the facility's driver fails the check" : "the facility fails");
    facility_fails = !unsigned_copy;
    try {
      browser::provide_driver(sources());
      ADD_FAILURE() << "provided";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), unsigned_copy ? unverified_message : version_message);
    }
    EXPECT_TRUE(folder_names().empty());
  }
}

// Where the server offers no drivers for the system and driver files are trusted.
TEST_F(DriverProvisioningTest, WithoutTheServerTheFacilityFollowsTheStoredDriverDirectly) {
  auto linux_sources = sources();
  linux_sources.consult_server = false;
  linux_sources.verify = nullptr;
  linux_sources.versioned_name = "chromedriver_v120.0.210.91";
  EXPECT_EQ(browser::provide_driver(linux_sources), folder / "chromedriver_v120.0.210.91");
  EXPECT_EQ(requests, 0);
  EXPECT_EQ(test::read_file(folder / "chromedriver_v120.0.210.91"), "facility driver");
}

TEST(VersionedDriverName, FollowsTheBrowser) {
#ifdef _WIN32
  const std::string suffix = ".exe";
#else
  const std::string suffix;
#endif
  EXPECT_EQ(browser::versioned_driver_name(platform::BrowserFlavour::edge, "120.0.210.91"),
            "msedgedriver_v120.0.210.91" + suffix);
  EXPECT_EQ(browser::versioned_driver_name(platform::BrowserFlavour::chromium, "156.0.8078.149"),
            "chromedriver_v156.0.8078.149" + suffix);
}

// The browser's own profile folder exists even when no driver can be had.
TEST(CreateEdgeDriver, MakesTheProfileFolderBeforeProvisioning) {
  test::TempHome home;
  ASSERT_FALSE(fs::exists(platform::browser_profile_dir()));
  browser::test_hooks::set_edge_driver_options(
      {{}, []() -> fs::path { throw std::runtime_error("no driver"); }});
  EXPECT_THROW(browser::create_edge_driver(), std::runtime_error);
  browser::test_hooks::clear_edge_driver_options();
  EXPECT_TRUE(fs::is_directory(platform::browser_profile_dir()));
}

}  // namespace
}  // namespace tamrivo
