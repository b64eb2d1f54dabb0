#include "core/browser/edge_provisioning.h"

#include "core/browser/browser_capabilities.h"
#include "core/browser/driver_provisioning.h"
#include "core/browser/edge_driver_download.h"
#include "core/settings/build_settings.h"
#include "core/settings/local_settings.h"
#include "platform/executables.h"
#include "platform/paths.h"

namespace tamrivo::browser {
namespace {

namespace fs = std::filesystem;

EdgeDriverOptions& options() {
  static EdgeDriverOptions current;
  return current;
}

// The facility's own folder for the archive's contents.
fs::path download_folder() {
  const auto folder = settings::HOME_DIR() / "driver_download";
  fs::create_directories(folder);
  return folder;
}

// Every driver file is checked for Microsoft's signature before use, also one stored
// earlier: the driver folder sits at the root of drive C:, where other accounts may
// write.
DriverSources windows_sources() {
  DriverSources sources;
  sources.consult_server = true;
  sources.verify = [](const fs::path& file) {
    return platform::verify_executable(file, settings::build_settings().driver_publisher);
  };
  sources.facility = [] {
    return download_edge_driver_from_microsoft(find_edge_version_full(), download_folder());
  };
  return sources;
}

// The service server holds Windows drivers only, so it is not asked here; the driver
// comes from the system's packages (Debian's chromedriver), which are trusted as
// installed, like the copies in the user's own driver folder.
DriverSources system_package_sources() {
  DriverSources sources;
  sources.facility = [] {
    const auto browser = platform::find_installed_browser();
    const auto driver = platform::find_system_driver(browser, platform::read_browser_version(browser));
    if (!driver) throw std::runtime_error("no system driver matches the browser");
    return *driver;
  };
  return sources;
}

DriverSources platform_sources() {
  return platform::runs_windows_executables() ? windows_sources() : system_package_sources();
}

}  // namespace

std::string find_edge_version_full() {
  return platform::read_browser_version(platform::find_installed_browser());
}

fs::path get_driver_path() {
  const auto folder = settings::driver_folder();
  fs::create_directories(folder);
  const auto browser = platform::find_installed_browser();
  auto sources = platform_sources();
  sources.driver_folder = folder;
  sources.version = platform::read_browser_version(browser);
  sources.versioned_name = versioned_driver_name(browser.flavour, sources.version);
  return provide_driver(sources);
}

std::unique_ptr<webdriver::Session> create_edge_driver() {
  const auto profile = platform::browser_profile_dir();
  fs::create_directories(profile);
  const auto driver_executable = options().provide_driver ? options().provide_driver() : get_driver_path();
  auto arguments = browser_arguments(profile, platform::browser_needs_no_sandbox());
  const auto& extra = options().extra_browser_arguments;
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  const auto flavour = platform::find_installed_browser().flavour;
  return webdriver::Session::start(driver_executable, session_capabilities(flavour, arguments));
}

bool browser_profile_in_use() {
  const auto profile = platform::browser_profile_dir();
  std::error_code error;
  // Chromium's lock: a symbolic link on POSIX systems, a file held open on Windows.
  return fs::is_symlink(profile / "SingletonLock", error) || fs::exists(profile / "lockfile", error);
}

namespace test_hooks {
void set_edge_driver_options(EdgeDriverOptions new_options) { options() = std::move(new_options); }
void clear_edge_driver_options() { options() = {}; }
}  // namespace test_hooks

}  // namespace tamrivo::browser
