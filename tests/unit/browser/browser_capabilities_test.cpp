#include "core/browser/browser_capabilities.h"

#include <gtest/gtest.h>

namespace tamrivo {
namespace {

using nlohmann::json;
using platform::BrowserFlavour;

TEST(BrowserCapabilities, FollowTheBrowserAndAddNoSandboxOnlyWhereNeeded) {
  struct Case {
    BrowserFlavour flavour;
    bool without_sandbox;
    json expected;
  };
  const json profile_only = {"--user-data-dir=/home/t/TamrivoProfile"};
  const json with_no_sandbox = {"--user-data-dir=/home/t/TamrivoProfile", "--no-sandbox"};
  const Case cases[] = {
      {BrowserFlavour::edge,
       false,
       {{"alwaysMatch", {{"browserName", "MicrosoftEdge"}, {"ms:edgeOptions", {{"args", profile_only}}}}}}},
      {BrowserFlavour::edge,
       true,
       {{"alwaysMatch",
         {{"browserName", "MicrosoftEdge"}, {"ms:edgeOptions", {{"args", with_no_sandbox}}}}}}},
      {BrowserFlavour::chromium,
       false,
       {{"alwaysMatch", {{"browserName", "chrome"}, {"goog:chromeOptions", {{"args", profile_only}}}}}}},
      {BrowserFlavour::chromium,
       true,
       {{"alwaysMatch", {{"browserName", "chrome"}, {"goog:chromeOptions", {{"args", with_no_sandbox}}}}}}},
  };
  for (const auto& c : cases) {
    const auto arguments = browser::browser_arguments("/home/t/TamrivoProfile", c.without_sandbox);
    EXPECT_EQ(browser::session_capabilities(c.flavour, arguments), c.expected) << c.expected.dump();
  }
}

}  // namespace
}  // namespace tamrivo
