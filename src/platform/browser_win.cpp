#include <windows.h>

#include <array>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "platform/browser.h"
#include "platform/text_win.h"

namespace tamrivo::platform {
namespace {

constexpr const wchar_t* app_paths_key =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";

constexpr std::array<const wchar_t*, 2> fallback_locations = {
    L"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
    L"C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe",
};

[[noreturn]] void fail_with_system_text(DWORD code) { throw std::runtime_error(win::system_message(code)); }

// Reads a key's default value as text; the status tells what went wrong.
LSTATUS read_default_value(HKEY key, std::wstring& value) {
  constexpr DWORD text_types = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
  value.assign(MAX_PATH, L'\0');
  for (;;) {
    DWORD bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    const LSTATUS status = RegGetValueW(key, nullptr, nullptr, text_types, nullptr, value.data(), &bytes);
    if (status != ERROR_MORE_DATA) {
      value.resize(status == ERROR_SUCCESS ? wcsnlen(value.data(), bytes / sizeof(wchar_t)) : 0);
      return status;
    }
    value.assign(bytes / sizeof(wchar_t) + 1, L'\0');
  }
}

// The default value of the App Paths key, or nothing when the key or the value does
// not exist. Other registry failures are errors carrying the system's text.
std::optional<std::wstring> registered_location() {
  HKEY key = nullptr;
  LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, app_paths_key, 0, KEY_READ, &key);
  if (status == ERROR_SUCCESS) {
    std::wstring value;
    status = read_default_value(key, value);
    RegCloseKey(key);
    if (status == ERROR_SUCCESS) return value;
  }
  if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
  fail_with_system_text(static_cast<DWORD>(status));
}

std::optional<std::filesystem::path> first_existing_fallback() {
  for (const wchar_t* location : fallback_locations) {
    std::error_code error;
    if (std::filesystem::is_regular_file(location, error)) return std::filesystem::path(location);
  }
  return std::nullopt;
}

}  // namespace

InstalledBrowser find_installed_browser() {
  // A registered path is taken as it is: when it names a missing file, reading the
  // version fails and the fallbacks are not tried.
  if (auto registered = registered_location()) return {BrowserFlavour::edge, std::move(*registered)};
  if (auto fallback = first_existing_fallback()) return {BrowserFlavour::edge, std::move(*fallback)};
  throw std::runtime_error("사용자의 msedge.exe를 찾을 수 없습니다.");
}

std::string read_browser_version(const InstalledBrowser& browser) {
  const wchar_t* file = browser.executable.c_str();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file, &ignored);
  if (size == 0) fail_with_system_text(GetLastError());
  std::string block(size, '\0');
  if (!GetFileVersionInfoW(file, 0, size, block.data())) fail_with_system_text(GetLastError());

  // The root block holds the fixed file version; product version and the version
  // strings are not used.
  void* root = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\", &root, &length) || length < sizeof(VS_FIXEDFILEINFO)) {
    throw std::runtime_error("실행 파일에 버전 정보가 없습니다: " + win::narrow(browser.executable.native()));
  }
  const auto* info = static_cast<const VS_FIXEDFILEINFO*>(root);
  char text[48];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", HIWORD(info->dwFileVersionMS),
                LOWORD(info->dwFileVersionMS), HIWORD(info->dwFileVersionLS), LOWORD(info->dwFileVersionLS));
  return text;
}

bool browser_needs_no_sandbox() { return false; }

// Drivers come from Microsoft's distribution on Windows, never from the system.
std::optional<std::filesystem::path> find_system_driver(const InstalledBrowser&, std::string_view) {
  return std::nullopt;
}

}  // namespace tamrivo::platform
