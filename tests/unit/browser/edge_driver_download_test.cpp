/*
 * Runs the Edge driver download against a local HTTP server in place of the real download host.
 * Each test chooses the status and archive the server answers with, asks for one fixed version,
 * then checks the result and what is left in the target folder. The build settings point at the
 * server during a test and are restored afterwards.
 */
#include "core/browser/edge_driver_download.h"

#include <gtest/gtest.h>
#include <zip.h>

#include "core/settings/build_settings.h"
#include "support/local_http_server.h"
#include "support/temp_home.h"

namespace tamrivo {
namespace {

namespace fs = std::filesystem;

// A zip archive holding `entries` (name, content), deflated.
std::string make_archive(const std::vector<std::pair<std::string, std::string>>& entries) {
  test::TempDir scratch;
  const auto path = scratch / "archive.zip";
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  for (const auto& [name, content] : entries) {
    // The last argument 0 leaves the bytes owned by the caller, and libzip reads them when the
    // archive is closed, so `entries` must stay alive and unchanged until zip_close.
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
  }
  zip_close(archive);
  return test::read_file(path);
}

class EdgeDriverDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler reads `status` and `archive` when a request arrives, so a test can change the
    // answer while the server runs.
    server.routes.Get("/120.0.210.91/edgedriver_win64.zip",
                      [this](const httplib::Request&, httplib::Response& response) {
                        response.status = status;
                        response.set_content(archive, "application/zip");
                      });
    server.start();
    auto settings = settings::build_settings();
    settings.edgedriver_base_url = server.base_url();
    settings::test_hooks::override_build_settings(settings);
  }
  void TearDown() override { settings::test_hooks::restore_build_settings(); }

  std::vector<std::string> folder_names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
      names.push_back(entry.path().lexically_relative(folder.path()).string());
    }
    return names;
  }

  test::TempDir folder;
  test::LocalHttpServer server;
  std::string archive;
  int status = 200;
};

TEST_F(EdgeDriverDownloadTest, UnpacksOnlyTheDriverEntry) {
  archive =
      make_archive({{"Driver_Notes/credits.html", "<p>notes</p>"}, {"msedgedriver.exe", "MZ driver bytes"}});
  const auto driver = browser::download_edge_driver_from_microsoft("120.0.210.91", folder.path());
  EXPECT_EQ(driver, folder / "msedgedriver.exe");
  EXPECT_EQ(test::read_file(driver), "MZ driver bytes");
  EXPECT_EQ(folder_names(), std::vector<std::string>{"msedgedriver.exe"});
}

TEST_F(EdgeDriverDownloadTest, RefusesAnswersThatHoldNoUsableDriver) {
  // One byte over 128 MiB: (128 << 20) + 1 = 134217729. Zeros deflate to a small archive, so it is
  // the unpacked size that passes the limit.
  const std::string big_driver((128u << 20) + 1, '\0');
  struct Case {
    const char* name;
    int status;
    std::string archive;
  };
  // The 404 case carries a usable archive, so only the status can cause its refusal. The first
  // case has the right file name, but under other paths.
  const Case cases[] = {
      {"no driver at the top", 200,
       make_archive({{"bin/msedgedriver.exe", "x"}, {"../msedgedriver.exe", "x"}})},
      {"not an archive", 200, "<html>maintenance</html>"},
      {"no such version", 404, make_archive({{"msedgedriver.exe", "x"}})},
      {"driver over the size limit", 200, make_archive({{"msedgedriver.exe", big_driver}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    status = c.status;
    archive = c.archive;
    EXPECT_THROW(browser::download_edge_driver_from_microsoft("120.0.210.91", folder.path()), std::exception);
    // The cases share the folder, so a refused download must not leave even a partial file.
    EXPECT_TRUE(folder_names().empty());
  }
}

}  // namespace
}  // namespace tamrivo
