/*
 * Finds shipped files under the folder set at start or, while none is set, under one looked up
 * beside the executable again on each call.
 */
#include "core/settings/resource_paths.h"

#include <system_error>

#include "platform/paths.h"
#include "platform/text.h"

namespace tamrivo::settings {
namespace {

std::filesystem::path folder_beside_the_executable() {
  const auto executable_folder = platform::executable_path().parent_path();
  const std::filesystem::path candidates[] = {executable_folder / "data",
                                              executable_folder.parent_path() / "share" / "tamrivo"};
  // For /opt/app/bin/program this tries /opt/app/bin/data, then /opt/app/share/tamrivo.
  for (const auto& candidate : candidates) {
    std::error_code error;
    if (std::filesystem::is_directory(candidate, error)) return candidate;
  }
  // With neither folder present a path is still returned, so the failure shows up where a file is
  // opened.
  return candidates[0];
}

// Set once at start, before any window exists.
std::filesystem::path& chosen_folder() {
  static std::filesystem::path folder;
  return folder;
}

}  // namespace

std::filesystem::path resource_folder() {
  return chosen_folder().empty() ? folder_beside_the_executable() : chosen_folder();
}

void set_resource_folder(const std::filesystem::path& folder) { chosen_folder() = folder; }

std::filesystem::path resource_path(std::string_view relative_path) {
  return resource_folder() / platform::path_from_utf8(relative_path);
}

}  // namespace tamrivo::settings
