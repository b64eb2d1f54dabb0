/*
 * Answers for Windows, as two fixed values that need no system call.
 */
#include "platform/executables.h"

namespace tamrivo::platform {

std::string_view executable_suffix() { return ".exe"; }

bool runs_windows_executables() { return true; }

}  // namespace tamrivo::platform
