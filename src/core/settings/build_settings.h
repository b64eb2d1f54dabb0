#pragma once

#include <string>

namespace tamrivo::settings {

// Values fixed when the program is built (cmake -D TAMRIVO_...).
struct BuildSettings {
  std::string version;
  std::string root_url;  // service server, https, ends in "/"
  std::string support_email;
  std::string footer;
  std::string portal_host;  // host-name patterns with {code} for the region code
  std::string edufine_host;
  std::string neis_host;
  std::string neis_token;
  std::string update_publisher;
  std::string driver_publisher;
  std::string edgedriver_base_url;
};

const BuildSettings& build_settings();

// The service server's base address.
const std::string& ROOT_URL();

namespace test_hooks {
// In-process tests point the program at local servers through this one hook.
void override_build_settings(const BuildSettings& settings);
void restore_build_settings();
}  // namespace test_hooks

}  // namespace tamrivo::settings
