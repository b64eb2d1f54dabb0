// Test helper. Forms:
//   echo_args <output file> [arguments...]  writes the arguments it received, as
//                                            CommandLineToArgvW splits them, each
//                                            followed by a NUL byte, in UTF-8
//   echo_args --print <text> <status>        writes the text to standard output and
//                                            ends with the status
//   echo_args --sleep                        waits a minute
//   echo_args --exit-now <marker file>       ends through exit_process_now(7); the
//                                            marker appears if destructors or DLL
//                                            detach code (exit_marker.dll) ran
#include <windows.h>
// windows.h first: shellapi.h relies on its types.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/process.h"

namespace {

std::string utf8(const wchar_t* text) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), length, nullptr, nullptr);
  return bytes;  // ends in the NUL that separates the arguments
}

std::wstring marker_path;

void write_marker() {
  if (FILE* marker = _wfopen(marker_path.c_str(), L"wb")) std::fclose(marker);
}

struct WritesMarkerWhenDestroyed {
  ~WritesMarkerWhenDestroyed() {
    if (!marker_path.empty()) write_marker();
  }
} destroyed_at_exit;

int echo(int argc, wchar_t** argv) {
  const std::wstring output = argv[1];
  const std::wstring partial = output + L".part";
  FILE* file = _wfopen(partial.c_str(), L"wb");
  if (file == nullptr) return 1;
  for (int i = 2; i < argc; ++i) {
    const std::string bytes = utf8(argv[i]);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
  }
  std::fclose(file);
  // Readers see the whole file or none.
  return MoveFileExW(partial.c_str(), output.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}

}  // namespace

int wmain() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc < 2) return 2;
  const std::wstring mode = argv[1];
  if (mode == L"--print" && argc == 4) {
    std::string text = utf8(argv[2]);
    text.pop_back();
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
              nullptr);
    return _wtoi(argv[3]);
  }
  if (mode == L"--sleep") {
    Sleep(60000);
    return 0;
  }
  if (mode == L"--exit-now" && argc == 3) {
    marker_path = argv[2];
    const HMODULE library = LoadLibraryW(L"exit_marker.dll");
    const auto set_exit_marker =
        library == nullptr ? nullptr
                           : reinterpret_cast<void (*)(const wchar_t*)>(
                                 reinterpret_cast<void*>(GetProcAddress(library, "set_exit_marker")));
    if (set_exit_marker == nullptr) return 3;
    set_exit_marker(argv[2]);
    tamrivo::platform::exit_process_now(7);
  }
  return echo(argc, argv);
}
