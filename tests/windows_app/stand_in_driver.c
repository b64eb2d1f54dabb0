/* Stands in for msedgedriver.exe under wine: starts the test's driver relay (a Linux
 * program: wine runs those from CreateProcess) with this program's own arguments, then
 * stays until it is ended, as a driver does.
 *
 * TAMRIVO_TEST_DRIVER_RELAY holds the relay's Linux path. Wine's process handle for a
 * Linux program neither tells when it ends nor ends it, so the relay lives on by itself
 * and the test ends it and chromedriver by their PIDs. */
#include <windows.h>
/* windows.h first: shlwapi.h relies on its types. */
#include <shlwapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

int wmain(void) {
  const wchar_t* relay = _wgetenv(L"TAMRIVO_TEST_DRIVER_RELAY");
  if (relay == NULL || wcschr(relay, L'"') != NULL) {
    fwprintf(stderr, L"TAMRIVO_TEST_DRIVER_RELAY is not set\n");
    return 2;
  }
  const wchar_t* arguments = PathGetArgsW(GetCommandLineW());
  const size_t length = wcslen(relay) + wcslen(arguments) + 64;
  wchar_t* line = calloc(length, sizeof *line);
  if (line == NULL) return 2;
  swprintf(line, length, L"Z:\\usr\\bin\\python3 \"%ls\" %ls", relay, arguments);

  STARTUPINFOW startup = {sizeof startup};
  PROCESS_INFORMATION started;
  if (!CreateProcessW(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &started)) {
    fwprintf(stderr, L"cannot start the relay: error %lu\n", GetLastError());
    return 1;
  }
  Sleep(INFINITE);
  return 0;
}
