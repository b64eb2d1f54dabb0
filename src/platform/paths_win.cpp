#include <windows.h>
// windows.h first: the shell headers rely on its types. initguid.h makes the
// known-folder identifiers defined here rather than in a separate GUID library.
#include <initguid.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>

#include "platform/paths.h"

namespace tamrivo::platform {
namespace {

std::filesystem::path user_profile() {
  wchar_t* folder = nullptr;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &folder))) {
    std::filesystem::path path(folder);
    CoTaskMemFree(folder);
    return path;
  }
  CoTaskMemFree(folder);
  if (const wchar_t* profile = _wgetenv(L"USERPROFILE"); profile != nullptr && *profile != L'\0')
    return profile;
  return std::filesystem::temp_directory_path();
}

}  // namespace

std::filesystem::path home_dir() { return L"C:\\Tamrivo"; }

std::filesystem::path legacy_password_file() { return L"C:\\GPKI\\password.txt"; }

std::filesystem::path browser_profile_dir() {
  return user_profile() / L"AppData" / L"Local" / L"Microsoft" / L"Edge" / L"TamrivoProfile";
}

std::filesystem::path executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A full buffer means the name was cut short.
    if (length < buffer.size()) return buffer.substr(0, length);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace tamrivo::platform
