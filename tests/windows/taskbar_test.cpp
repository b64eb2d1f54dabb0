#include <windows.h>

#include "check.h"
#include "platform/taskbar.h"

namespace tamrivo::wintest {
namespace {

// A window of this process for the taskbar calls, destroyed at the end. Message-only,
// as the tests run without a display.
class OwnWindow {
 public:
  OwnWindow()
      : handle_(CreateWindowExW(0, L"STATIC", L"Tamrivo", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr)) {}
  ~OwnWindow() { DestroyWindow(handle_); }
  OwnWindow(const OwnWindow&) = delete;
  OwnWindow& operator=(const OwnWindow&) = delete;

  std::uintptr_t handle() const { return reinterpret_cast<std::uintptr_t>(handle_); }

 private:
  HWND handle_;
};

// A paste's way through the states: the shell takes each of them, so the program's
// button shows the bar, the failure, and then nothing again.
WIN_TEST(the_taskbar_button_takes_a_task_from_start_to_failure) {
  const OwnWindow window;
  CHECK(window.handle() != 0);
  CHECK(platform::show_taskbar_progress(window.handle(), platform::TaskbarProgress::normal, 0, 30));
  CHECK(platform::show_taskbar_progress(window.handle(), platform::TaskbarProgress::normal, 12, 30));
  CHECK(platform::show_taskbar_progress(window.handle(), platform::TaskbarProgress::error));
  CHECK(platform::show_taskbar_progress(window.handle(), platform::TaskbarProgress::none));
}

}  // namespace
}  // namespace tamrivo::wintest
