/*
 * Checks how the platform layer converts legacy and UTF-8 text and which fixed locations it
 * reports on Windows. Expected values are spelled out as literals, apart from the profile folder,
 * which comes from the environment.
 */
#include "check.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "windows_test_support.h"

namespace tamrivo::wintest {
namespace {

// Two bytes make one Hangul syllable here, so BA CE BB EA gives 부산, while ASCII, spaces and CR LF
// come through unchanged.
WIN_TEST(legacy_region_text_is_read_as_code_page_949) {
  struct Case {
    std::string bytes;
    std::optional<std::string> utf8;
  };
  const Case cases[] = {
      {"\xBA\xCE\xBB\xEA", "부산"},
      {" \xBC\xAD\xBF\xEF\r\n", " 서울\r\n"},
      {"Seoul", "Seoul"},
      {"\xBA", std::nullopt},  // a lead byte without its trail byte
  };
  for (const auto& test : cases) CHECK_EQ(platform::legacy_codepage_to_utf8(test.bytes), test.utf8);
}

WIN_TEST(utf8_paths_become_wide_windows_paths) {
  const std::string text = "C:\\Tamrivo\\성적 2학기\\학생.xlsx";
  const auto path = platform::path_from_utf8(text);
  // The wide form is compared before converting back, because a round trip alone would also pass
  // if both directions were wrong in matching ways.
  CHECK_EQ(path.native(), std::wstring(L"C:\\Tamrivo\\성적 2학기\\학생.xlsx"));
  CHECK_EQ(platform::path_to_utf8(path), text);
}

WIN_TEST(fixed_places_and_the_running_executable) {
  CHECK_EQ(platform::home_dir().native(), std::wstring(L"C:\\Tamrivo"));
  CHECK_EQ(platform::legacy_password_file().native(), std::wstring(L"C:\\GPKI\\password.txt"));
  const std::wstring profile = _wgetenv(L"USERPROFILE");
  CHECK_EQ(platform::browser_profile_dir().native(),
           profile + L"\\AppData\\Local\\Microsoft\\Edge\\TamrivoProfile");
  const auto executable = platform::executable_path();
  CHECK_EQ(executable.filename().native(), std::wstring(L"tamrivo_windows_tests.exe"));
  CHECK(executable.is_absolute() && std::filesystem::is_regular_file(executable));
}

}  // namespace
}  // namespace tamrivo::wintest
