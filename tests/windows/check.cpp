#include "check.h"

#include <windows.h>

#include <cstdio>
#include <exception>
#include <string_view>

#include "windows_test_support.h"

namespace tamrivo::wintest {
namespace {

int failures_in_case = 0;

// The tests write to the registry and the trusted-root store of the machine they run
// on; they are meant for a throw-away wine prefix only.
bool running_under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

std::vector<TestCase>& test_cases() {
  static std::vector<TestCase> cases;
  return cases;
}

std::string printable(const std::wstring& text) { return utf8(text); }
std::string printable(const std::filesystem::path& path) { return utf8(path.native()); }
std::string printable(const std::optional<std::string>& text) { return text ? *text : "(nothing)"; }

void record_failure(const char* file, int line, const std::string& message) {
  ++failures_in_case;
  std::printf("  %s:%d: %s\n", file, line, message.c_str());
}

}  // namespace tamrivo::wintest

// Arguments: the fixture folder, then optionally a part of a case name to run only those.
int wmain(int argc, wchar_t** argv) {
  using namespace tamrivo::wintest;
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (!running_under_wine() || argc < 2) {
    std::printf(
        "usage under wine only: tamrivo_windows_tests <fixture folder> [case filter]\n0 passed, 1 failed\n");
    return 1;
  }
  set_fixture_folder(argv[1]);
  const std::wstring filter = argc > 2 ? argv[2] : L"";
  int passed = 0;
  int failed = 0;
  for (const auto& test : test_cases()) {
    const std::string name = test.name;
    if (!filter.empty() && utf16(name).find(filter) == std::wstring::npos) continue;
    failures_in_case = 0;
    try {
      test.body();
    } catch (const std::exception& error) {
      record_failure(__FILE__, __LINE__, std::string("unexpected exception: ") + error.what());
    }
    std::printf("%s %s\n", failures_in_case == 0 ? "ok  " : "FAIL", name.c_str());
    (failures_in_case == 0 ? passed : failed) += 1;
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
