#include "core/browser/browser_capabilities.h"

#include "platform/text.h"

namespace tamrivo::browser {

std::vector<std::string> browser_arguments(const std::filesystem::path& profile_dir, bool without_sandbox) {
  std::vector<std::string> arguments{"--user-data-dir=" + platform::path_to_utf8(profile_dir)};
  if (without_sandbox) arguments.emplace_back("--no-sandbox");
  return arguments;
}

nlohmann::json session_capabilities(platform::BrowserFlavour flavour,
                                    const std::vector<std::string>& arguments) {
  const bool edge = flavour == platform::BrowserFlavour::edge;
  nlohmann::json always_match;
  always_match["browserName"] = edge ? "MicrosoftEdge" : "chrome";
  // The doubled braces make an object with the key "args"; a single pair would become a
  // two-element array.
  always_match[edge ? "ms:edgeOptions" : "goog:chromeOptions"] = {{"args", arguments}};
  return {{"alwaysMatch", always_match}};
}

}  // namespace tamrivo::browser
