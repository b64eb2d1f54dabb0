#include <windows.h>
// windows.h first: the shell headers rely on its types.
#include <shobjidl.h>

#include "platform/taskbar.h"

namespace tamrivo::platform {
namespace {

// The shell's taskbar object, made once on the GUI thread, the only caller; nothing
// where the shell offers none. COM is usually running there already (Qt uses OLE for
// drag and drop); initialising it again is harmless and kept for the whole process.
ITaskbarList3* taskbar() {
  static ITaskbarList3* const list = []() -> ITaskbarList3* {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ITaskbarList3* made = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                reinterpret_cast<void**>(&made)))) {
      return nullptr;
    }
    if (FAILED(made->HrInit())) {
      made->Release();
      return nullptr;
    }
    return made;
  }();
  return list;
}

TBPFLAG flag_of(TaskbarProgress state) {
  switch (state) {
    case TaskbarProgress::normal:
      return TBPF_NORMAL;
    case TaskbarProgress::error:
      return TBPF_ERROR;
    case TaskbarProgress::none:
      break;
  }
  return TBPF_NOPROGRESS;
}

}  // namespace

bool show_taskbar_progress(std::uintptr_t window, TaskbarProgress state, std::uint64_t done,
                           std::uint64_t total) {
  ITaskbarList3* list = taskbar();
  if (list == nullptr) return false;
  const auto handle = reinterpret_cast<HWND>(window);
  // Setting a value turns the bar to normal, so the state comes after it.
  if (state != TaskbarProgress::none && total > 0 && FAILED(list->SetProgressValue(handle, done, total)))
    return false;
  return SUCCEEDED(list->SetProgressState(handle, flag_of(state)));
}

}  // namespace tamrivo::platform
