#pragma once

#include <cstdint>

namespace tamrivo::platform {

enum class TaskbarProgress {
  none,    // no progress on the button
  normal,  // a task running
  error,   // a task that failed, at the point it reached
};

// Shows a long task on the taskbar button of the top-level window `window` (its native
// handle): `done` of `total` in `state`, or none. False where the system has no such
// display (every system but Windows) or did not take it.
bool show_taskbar_progress(std::uintptr_t window, TaskbarProgress state, std::uint64_t done = 0,
                           std::uint64_t total = 0);

}  // namespace tamrivo::platform
