#pragma once

#include <filesystem>
#include <string>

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

}  // namespace tamrivo::platform
