#include <windows.h>
// windows.h first: the shell headers rely on its types.
#include <objbase.h>
#include <shellapi.h>

#include "platform/shell.h"
#include "platform/text_win.h"

namespace tamrivo::platform {
namespace {

// ShellExecuteW answers 32 or less on failure; below 26 the number is a Win32 error
// code, above it one of the shell's own codes, mapped here to the matching error.
DWORD error_of_shell_result(INT_PTR result) {
  switch (result) {
    case 0:
      return ERROR_OUTOFMEMORY;
    case SE_ERR_SHARE:
      return ERROR_SHARING_VIOLATION;
    case SE_ERR_ASSOCINCOMPLETE:
    case SE_ERR_NOASSOC:
      return ERROR_NO_ASSOCIATION;
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY:
      return ERROR_DDE_FAIL;
    case SE_ERR_DLLNOTFOUND:
      return ERROR_DLL_NOT_FOUND;
    default:
      return static_cast<DWORD>(result);
  }
}

// The default verb, as a double click would do. Some shell extensions need COM on
// the calling thread, which may be a worker thread.
std::optional<std::string> shell_execute(const std::wstring& target) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, nullptr, target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (SUCCEEDED(com)) CoUninitialize();
  if (result > 32) return std::nullopt;
  return win::system_message(error_of_shell_result(result));
}

}  // namespace

std::optional<std::string> open_with_associated_application(const std::filesystem::path& file) {
  return shell_execute(file.native());
}

std::optional<std::string> open_in_default_browser(const std::string& url) {
  return shell_execute(win::widen(url));
}

}  // namespace tamrivo::platform
