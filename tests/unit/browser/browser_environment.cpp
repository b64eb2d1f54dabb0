#include "unit/browser/browser_environment.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>

#include "core/browser/edge_provisioning.h"
#include "core/browser/task_runner.h"
#include "core/settings/local_settings.h"

namespace tamrivo::test {
namespace {

class BrowserEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    home = std::make_unique<TempHome>();
    settings::save_region("서울");
    portal = std::make_unique<PortalSite>();
    settings::test_hooks::override_build_settings(portal->settings());
    browser::test_hooks::set_edge_driver_options({{"--headless=new", "--ignore-certificate-errors"}, {}});
  }

  void TearDown() override {
    end_shared_session();
    browser::test_hooks::clear_edge_driver_options();
    settings::test_hooks::restore_build_settings();
    portal.reset();
    home.reset();
  }

  std::unique_ptr<TempHome> home;
  std::unique_ptr<PortalSite> portal;
};

// GoogleTest owns and deletes the environment; this pointer only lets site() reach the portal,
// which exists between SetUp and TearDown.
BrowserEnvironment* const environment =
    static_cast<BrowserEnvironment*>(::testing::AddGlobalTestEnvironment(new BrowserEnvironment));

}  // namespace

PortalSite& site() { return *environment->portal; }

const webdriver::Session& shared_session() {
  if (browser::test_hooks::current_driver() == nullptr)
    browser::test_hooks::set_driver(browser::create_edge_driver());
  return *browser::test_hooks::current_driver();
}

void end_shared_session() {
  if (auto* session = browser::test_hooks::current_driver()) {
    try {
      session->quit();
    } catch (const WebDriverError&) {
    }
  }
  browser::test_hooks::set_driver(nullptr);
}

void kill_browser(const webdriver::Session& session) {
  // A missing process id becomes 0, which must not reach kill: pid 0 would signal the test's own
  // process group.
  const int browser = session.capabilities().value("goog:processID", 0);
  ASSERT_GT(browser, 0);
  kill(browser, SIGKILL);
}

}  // namespace tamrivo::test
