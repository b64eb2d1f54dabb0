#pragma once

#include <string_view>

namespace tamrivo::platform {

// How this system names its executables: ".exe" on Windows, nothing elsewhere.
std::string_view executable_suffix();

// Whether this system runs the Windows executables that the service server hands out
// (the program's new versions and Edge drivers). Elsewhere new versions come through
// the package manager and drivers from the system's packages.
bool runs_windows_executables();

}  // namespace tamrivo::platform
