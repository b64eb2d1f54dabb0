/*
 * Finds an installed browser and a driver that fits it, and reads versions by running the
 * executable with "--version" and parsing what it prints. The flavour stored with the browser
 * decides which driver is looked for. A browser that is absent or gives no readable version is an
 * exception, while a driver that is absent, unreadable or of another build is an empty result.
 */
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <stdexcept>

#include "platform/browser.h"
#include "platform/process.h"
#include "platform/search_path_posix.h"

namespace tamrivo::platform {
namespace {

using namespace std::chrono_literals;

constexpr auto version_time_limit = 10s;

// The first of `names` on PATH, else the first existing `fixed_locations`.
std::optional<std::filesystem::path> locate(std::initializer_list<const char*> names,
                                            std::initializer_list<const char*> fixed_locations) {
  // All names are tried on PATH before the first fixed location is looked at.
  for (const char* name : names) {
    if (auto found = find_on_path(name)) return found;
  }
  for (const char* location : fixed_locations) {
    if (is_executable_file(location)) return std::filesystem::path(location);
  }
  return std::nullopt;
}

// The first four-part version in a "--version" line, without leading zeros.
std::optional<std::string> four_part_version(const std::string& text) {
  static const std::regex pattern(R"((\d+)\.(\d+)\.(\d+)\.(\d+))");
  std::smatch match;
  if (!std::regex_search(text, match, pattern)) return std::nullopt;
  std::string version;
  for (int part = 1; part <= 4; ++part) {
    const auto digits = match[part].str();
    const auto first = digits.find_first_not_of('0');
    // A part made up of zeros alone becomes "0": "120.0.06099.000" gives "120.0.6099.0".
    version += (part > 1 ? "." : "") + (first == std::string::npos ? "0" : digits.substr(first));
  }
  return version;
}

std::optional<std::string> reported_version(const std::filesystem::path& executable) {
  try {
    return four_part_version(run_and_capture_output(executable, {"--version"}, version_time_limit));
  } catch (const std::exception&) {
    // A failed run counts as no version, and the callers decide what that means.
    return std::nullopt;
  }
}

// "major.minor.build" of a four-part version.
std::string without_patch(const std::string& version) { return version.substr(0, version.rfind('.')); }

}  // namespace

InstalledBrowser find_installed_browser() {
  // Edge comes first, so Chromium is used only where no Edge is found.
  if (auto edge = locate({"microsoft-edge", "microsoft-edge-stable"}, {"/opt/microsoft/msedge/msedge"})) {
    return {BrowserFlavour::edge, *edge};
  }
  if (auto chromium = locate({"chromium"}, {"/usr/bin/chromium"}))
    return {BrowserFlavour::chromium, *chromium};
  throw std::runtime_error("사용자의 msedge.exe를 찾을 수 없습니다.");
}

std::string read_browser_version(const InstalledBrowser& browser) {
  if (auto version = reported_version(browser.executable)) return *version;
  throw std::runtime_error("브라우저 버전을 읽을 수 없습니다: " + browser.executable.string());
}

bool browser_needs_no_sandbox() { return geteuid() == 0; }

std::optional<std::filesystem::path> find_system_driver(const InstalledBrowser& browser,
                                                        std::string_view browser_version) {
  const auto driver = browser.flavour == BrowserFlavour::edge
                          ? locate({"msedgedriver"}, {})
                          : locate({"chromedriver"}, {"/usr/bin/chromedriver"});
  if (!driver) return std::nullopt;
  const auto version = reported_version(*driver);
  // Only the last part may differ: driver 120.0.6099.71 fits browser 120.0.6099.109.
  // `browser_version` needs all four parts, since the last one is cut off unseen.
  if (!version || without_patch(*version) != without_patch(std::string(browser_version))) return std::nullopt;
  return driver;
}

}  // namespace tamrivo::platform
