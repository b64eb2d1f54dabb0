/*
 * Runs real programs and the machine's own browser to check output capture and browser discovery.
 * The capture tests cover literal argument passing and failure within a bounded time. The
 * discovery test feeds the version read from the found browser into the driver lookup, so its
 * outcome depends on what is installed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "platform/browser.h"
#include "platform/process.h"

namespace tamrivo::platform {
namespace {

using namespace std::chrono_literals;

TEST(RunAndCaptureOutput, ReturnsStandardOutputOfAProgramThatEndsWell) {
  // A shell would take the semicolon as a command separator; echo printing it unchanged shows that
  // the arguments reach the program directly.
  EXPECT_EQ(run_and_capture_output("/bin/echo", {"Chromium 1.2.3.4", "; no shell"}, 5s),
            "Chromium 1.2.3.4 ; no shell\n");
}

TEST(RunAndCaptureOutput, FailsBoundedOnHangsErrorsAndFloods) {
  struct Case {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {"runs too long", "/bin/sleep", {"10"}},
      {"ends with an error", "/bin/false", {}},
      {"does not exist", "/nonexistent/program", {}},
      {"writes too much", "/usr/bin/yes", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(run_and_capture_output(c.program, c.arguments, 500ms), std::runtime_error);
    // sleep would take 10 s and yes never ends by itself, so finishing within 3 s shows that the
    // 500 ms limit or the output limit cut them off.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  }
}

// This machine has Debian's chromium and chromedriver of the same version.
TEST(InstalledBrowser, ChromiumAndItsDriverAreFoundWithTheirVersion) {
  const auto browser = find_installed_browser();
  if (browser.flavour == BrowserFlavour::edge) GTEST_SKIP() << "Edge is installed here";
  const auto version = read_browser_version(browser);
  EXPECT_TRUE(std::regex_match(version, std::regex(R"((0|[1-9]\d*)(\.(0|[1-9]\d*)){3})"))) << version;
  EXPECT_EQ(find_system_driver(browser, version), std::filesystem::path("/usr/bin/chromedriver"));
  EXPECT_EQ(find_system_driver(browser, "1.0.0.0"), std::nullopt);
}

}  // namespace
}  // namespace tamrivo::platform
