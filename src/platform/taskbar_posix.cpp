/*
 * Answers false whatever the arguments, touching no window or state.
 */
#include "platform/taskbar.h"

namespace tamrivo::platform {

bool show_taskbar_progress(std::uintptr_t, TaskbarProgress, std::uint64_t, std::uint64_t) { return false; }

}  // namespace tamrivo::platform
