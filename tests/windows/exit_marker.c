/* Test helper DLL: writes a marker file when the process detaches it, which
   ExitProcess does and an immediate termination does not. */
#include <windows.h>

static wchar_t marker[MAX_PATH];

__declspec(dllexport) void set_exit_marker(const wchar_t* path) { lstrcpynW(marker, path, MAX_PATH); }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reserved;
  if (reason == DLL_PROCESS_DETACH && marker[0] != L'\0') {
    HANDLE file = CreateFileW(marker, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  return TRUE;
}
