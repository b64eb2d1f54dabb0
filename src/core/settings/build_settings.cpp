/*
 * Keeps one process-wide set of build values, filled on first use and handed out by reference; the
 * test hooks assign over it in place, so a reference taken earlier shows the new values.
 */
#include "core/settings/build_settings.h"

#include "tamrivo/build_config.h"

namespace tamrivo::settings {
namespace {

BuildSettings compiled_settings() {
  namespace c = build_config;
  // Matched to the fields by position: every field is a std::string, so a swapped pair would still
  // compile.
  return {c::version,          c::root_url,         c::support_email,      c::footer,
          c::portal_host,      c::edufine_host,     c::neis_host,          c::neis_token,
          c::update_publisher, c::driver_publisher, c::edgedriver_base_url};
}

BuildSettings& current() {
  static BuildSettings settings = compiled_settings();
  return settings;
}

}  // namespace

const BuildSettings& build_settings() { return current(); }

const std::string& ROOT_URL() { return current().root_url; }

namespace test_hooks {
void override_build_settings(const BuildSettings& settings) { current() = settings; }
void restore_build_settings() { current() = compiled_settings(); }
}  // namespace test_hooks

}  // namespace tamrivo::settings
