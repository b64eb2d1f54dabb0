#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tamrivo::platform {

enum class BrowserFlavour { edge, chromium };

struct InstalledBrowser {
  BrowserFlavour flavour = BrowserFlavour::edge;
  std::filesystem::path executable;
};

// Finds the browser the program drives. Windows: msedge.exe from the App Paths
// registry key, then the two Program Files locations. Linux: Edge when installed,
// otherwise Debian's Chromium. Fails with "사용자의 msedge.exe를 찾을 수 없습니다."
// when neither is there.
InstalledBrowser find_installed_browser();

// The browser's version as four decimal numbers joined by "." (Windows: the fixed
// file-version words of the executable's version resource).
std::string read_browser_version(const InstalledBrowser& browser);

// Whether the browser must be started with "--no-sandbox" to start at all: on Linux
// when the program runs as root, where Chromium refuses its sandbox. Never on Windows.
bool browser_needs_no_sandbox();

// A driver executable that the system's package manager installed for the browser and
// whose version matches `browser_version` in major.minor.build (Linux: Debian's
// chromedriver for Chromium, msedgedriver on PATH for Edge); nothing when there is
// none. Windows: always nothing, drivers come from Microsoft's distribution there.
std::optional<std::filesystem::path> find_system_driver(const InstalledBrowser& browser,
                                                        std::string_view browser_version);

}  // namespace tamrivo::platform
