/*
 * Puts the machine into a chosen installation state, then checks which msedge.exe the platform
 * code reports and what version it reads from that file. install() rewrites the App Paths key and
 * both Program Files locations before each lookup, so a table row inherits nothing from the row
 * before it. found_or_error() turns paths, versions and thrown messages into strings that the
 * table can compare. The other two tests read versions straight from fixture files and do not
 * touch the registry.
 */
#include <stdexcept>

#include "check.h"
#include "platform/browser.h"
#include "platform/text.h"
#include "windows_test_support.h"

namespace tamrivo::wintest {
namespace {

using platform::InstalledBrowser;

const std::wstring app_paths_key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";
const std::filesystem::path x86_location =
    L"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe";
const std::filesystem::path x64_location = L"C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe";

// key_without_value creates the key with a named value but no default one; dword_value gives the
// default value a type that is not text.
enum class Registry { none, key_without_value, value, dword_value };
enum class Fallback { none, file, folder };

// The defaults describe a machine without Edge, so install({}) also serves as the clean-up at the
// end of the test.
struct Installation {
  Registry registry = Registry::none;
  std::filesystem::path registered;
  Fallback x86 = Fallback::none;
  Fallback x64 = Fallback::none;
};

// Whatever stands at the location goes first, file or folder, because copy_file refuses an
// existing target. Fallback::none leaves just the parent folder behind.
void place_fallback(const std::filesystem::path& location, Fallback kind, const std::wstring& source) {
  std::filesystem::remove_all(location);
  std::filesystem::create_directories(location.parent_path());
  if (kind == Fallback::file) std::filesystem::copy_file(fixture(source), location);
  if (kind == Fallback::folder) std::filesystem::create_directory(location);
}

// Puts the machine into the given state; the fallback copies carry different versions.
void install(const Installation& installation) {
  // Deleting the key is all that Registry::none needs, and it also drops the value an earlier row
  // wrote.
  delete_registry_key(HKEY_LOCAL_MACHINE, app_paths_key);
  if (installation.registry == Registry::key_without_value) {
    set_registry_text(HKEY_LOCAL_MACHINE, app_paths_key, L"Path", L"C:\\somewhere");
  } else if (installation.registry == Registry::value) {
    // The null name addresses the key's default value, which is where App Paths keeps the
    // program's full path.
    set_registry_text(HKEY_LOCAL_MACHINE, app_paths_key, nullptr, installation.registered.native());
  } else if (installation.registry == Registry::dword_value) {
    const DWORD number = 1;
    set_registry_value(HKEY_LOCAL_MACHINE, app_paths_key, nullptr, REG_DWORD, &number, sizeof number);
  }
  place_fallback(x86_location, installation.x86, L"edge_120.exe");
  place_fallback(x64_location, installation.x64, L"edge_65535.exe");
}

// Gives the path in UTF-8, or "error: " and the message if the lookup throws. In that second case
// `version` is left untouched, so callers pass in an empty string.
std::string found_or_error(std::string& version) {
  try {
    const InstalledBrowser browser = platform::find_installed_browser();
    CHECK(browser.flavour == platform::BrowserFlavour::edge);
    // The inner try keeps the found path when only the version read fails; the row "registered
    // file missing" expects both the path and a failed version.
    try {
      version = platform::read_browser_version(browser);
    } catch (const std::runtime_error& error) {
      version = std::string("error: ") + error.what();
    }
    return platform::path_to_utf8(browser.executable);
  } catch (const std::runtime_error& error) {
    return std::string("error: ") + error.what();
  }
}

WIN_TEST(finds_edge_in_the_registry_then_in_program_files) {
  const auto folder = scratch_folder(L"Edge 설치");
  const auto registered = folder / L"msedge.exe";
  std::filesystem::copy_file(fixture(L"edge_120.exe"), registered);
  // The folder in between is never created, so this path cannot exist.
  const auto missing = folder / L"지워진" / L"msedge.exe";
  const std::string not_found = "error: 사용자의 msedge.exe를 찾을 수 없습니다.";
  const std::string x86 = platform::path_to_utf8(x86_location);
  const std::string x64 = platform::path_to_utf8(x64_location);

  struct Case {
    const char* name;
    Installation installation;
    std::string location;  // or "error: " and the message
    bool version_read;
  };
  const Case cases[] = {
      {"registered path",
       {Registry::value, registered, Fallback::file, Fallback::file},
       platform::path_to_utf8(registered),
       true},
      {"no key: the x86 folder wins", {Registry::none, {}, Fallback::file, Fallback::file}, x86, true},
      {"no key: only the x64 folder", {Registry::none, {}, Fallback::none, Fallback::file}, x64, true},
      {"key without default value",
       {Registry::key_without_value, {}, Fallback::none, Fallback::file},
       x64,
       true},
      {"a folder named msedge.exe is no file",
       {Registry::none, {}, Fallback::folder, Fallback::file},
       x64,
       true},
      {"nothing anywhere", {Registry::none, {}, Fallback::folder, Fallback::none}, not_found, false},
      // Taken as it is: the version read fails and the fallbacks are not tried.
      {"registered file missing",
       {Registry::value, missing, Fallback::file, Fallback::file},
       platform::path_to_utf8(missing),
       false},
  };
  // For example, the row with a folder at the x86 location and a file at the x64 one must yield
  // the x64 path: the folder is skipped and the search goes on.
  for (const auto& test : cases) {
    install(test.installation);
    std::string version;
    CHECK_EQ_IN(test.name, found_or_error(version), test.location);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // An empty version means that no browser was found, and counts as not read.
    CHECK_EQ_IN(test.name, !version.empty() && version.rfind("error: ", 0) != 0, test.version_read);
  }

  // Another registry failure is passed on with the system's text, not replaced by
  // the fallbacks or by the not-found message.
  install({Registry::dword_value, {}, Fallback::file, Fallback::file});
  std::string version;
  const std::string result = found_or_error(version);
  CHECK(result.rfind("error: ", 0) == 0);
  CHECK(result != not_found);
  // The result must be longer than the bare prefix, so some text follows it.
  CHECK(result.size() > std::string("error: ").size());

  install({});
}

WIN_TEST(reads_the_fixed_file_version_words) {
  struct Case {
    std::wstring file;
    std::string version;
  };
  // The fixtures' product version is 1.2.3.4 and their version strings say 9.9.9.9.
  const Case cases[] = {
      {L"edge_120.exe", "120.0.2210.91"},
      {L"edge_65535.exe", "65535.32768.40000.1"},
  };
  // The first three words of the second version, 65535, 32768 and 40000, are above 32767 and would
  // turn negative if a word were read as a signed 16-bit number.
  for (const auto& test : cases) {
    CHECK_EQ(platform::read_browser_version({platform::BrowserFlavour::edge, fixture(test.file)}),
             test.version);
  }
}

WIN_TEST(a_version_read_failure_carries_a_text) {
  // The first file exists and the second does not; reading a version must throw for both.
  const std::filesystem::path files[] = {fixture(L"echo_args.exe"), fixture(L"없는 파일.exe")};
  for (const auto& file : files) {
    std::string text;
    try {
      platform::read_browser_version({platform::BrowserFlavour::edge, file});
    } catch (const std::runtime_error& error) {
      text = error.what();
    }
    // `text` stays empty both when nothing is thrown and when the message is empty, so one check
    // covers the two.
    CHECK_EQ_IN(printable(file), text.empty(), false);
  }
}

}  // namespace
}  // namespace tamrivo::wintest
