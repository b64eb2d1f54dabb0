/*
 * Answers for the systems other than Windows, as two fixed values.
 */
#include "platform/executables.h"

namespace tamrivo::platform {

std::string_view executable_suffix() { return ""; }

bool runs_windows_executables() { return false; }

}  // namespace tamrivo::platform
