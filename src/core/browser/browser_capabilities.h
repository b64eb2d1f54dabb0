#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/browser.h"

namespace tamrivo::browser {

// The browser's argument list: "--user-data-dir=" with the program's own profile
// folder, and "--no-sandbox" only when the system needs it to start the browser.
std::vector<std::string> browser_arguments(const std::filesystem::path& profile_dir, bool without_sandbox);

// The "capabilities" of New Session for the flavour: Edge is "MicrosoftEdge" with
// "ms:edgeOptions", Chromium is "chrome" with "goog:chromeOptions" (chromedriver
// refuses other browser names and ignores other vendors' options).
nlohmann::json session_capabilities(platform::BrowserFlavour flavour,
                                    const std::vector<std::string>& arguments);

}  // namespace tamrivo::browser
