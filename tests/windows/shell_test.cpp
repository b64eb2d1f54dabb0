/*
 * Registers echo_args.exe as the handler of a test file type and of a test address scheme, opens
 * one of each through the platform code, and reads back what the handler was given. The
 * registrations go into HKEY_CLASSES_ROOT and are deleted at the end of each test that makes them.
 * One more test opens a file type that nobody handles and expects a failure text.
 */
#include "platform/shell.h"
#include "check.h"
#include "platform/text.h"
#include "windows_test_support.h"

namespace tamrivo::wintest {
namespace {

// Registers echo_args.exe as the opener of a file type or an address scheme; it
// writes what it was given to `output`.
void register_opener(const std::wstring& class_key, const std::filesystem::path& output) {
  // The shell puts the opened file or address in place of %1. The quotes keep paths with blanks
  // together, and echo_args uses up the output path itself, so exactly one argument should be
  // echoed.
  const std::wstring command =
      L"\"" + fixture(L"echo_args.exe").native() + L"\" \"" + output.native() + L"\" \"%1\"";
  set_registry_text(HKEY_CLASSES_ROOT, class_key + L"\\shell\\open\\command", nullptr, command);
}

WIN_TEST(opens_a_file_with_its_associated_program) {
  const auto folder = scratch_folder(L"shell");
  const auto output = folder / L"opened";
  // The extension's default value names the class under which the open command is looked up.
  set_registry_text(HKEY_CLASSES_ROOT, L".tamrivotest", nullptr, L"Tamrivo.TestDocument");
  register_opener(L"Tamrivo.TestDocument", output);
  const auto document = folder / L"학급 명렬표.tamrivotest";
  write_file(document, "x");

  // An empty optional means success; a failure would carry a text.
  CHECK_EQ(platform::open_with_associated_application(document), std::optional<std::string>());
  // The opener runs as a separate process, so its output may appear only after the call has
  // returned.
  const auto written = wait_for_file(output);
  CHECK(written.has_value());
  const auto received = echoed_arguments(written.value_or(""));
  CHECK_EQ(received.size(), 1u);
  if (!received.empty()) CHECK_EQ(received[0], platform::path_to_utf8(document));

  delete_registry_key(HKEY_CLASSES_ROOT, L".tamrivotest");
  delete_registry_key(HKEY_CLASSES_ROOT, L"Tamrivo.TestDocument");
}

WIN_TEST(a_file_type_without_program_gives_a_failure_text) {
  const auto document = scratch_folder(L"shell-none") / L"결과.tamrivo-none";
  write_file(document, "x");
  const auto failure = platform::open_with_associated_application(document);
  CHECK(failure.has_value());
  CHECK(!failure.value_or("").empty());
}

WIN_TEST(opens_an_address_with_the_registered_browser) {
  const auto output = scratch_folder(L"browser") / L"opened";
  set_registry_text(HKEY_CLASSES_ROOT, L"tamrivo-test", nullptr, L"URL:Tamrivo test");
  // The presence of this value is what marks a class as an address scheme for Windows.
  set_registry_text(HKEY_CLASSES_ROOT, L"tamrivo-test", L"URL Protocol", L"");
  register_opener(L"tamrivo-test", output);

  // The query has ?, = and &, which must reach the opener unchanged and within a single argument.
  const std::string address = "tamrivo-test://tamrivo.kr/edu?a=1&b=2";
  CHECK_EQ(platform::open_in_default_browser(address), std::optional<std::string>());
  const auto received = echoed_arguments(wait_for_file(output).value_or(""));
  CHECK_EQ(received.size(), 1u);
  if (!received.empty()) CHECK_EQ(received[0], address);

  delete_registry_key(HKEY_CLASSES_ROOT, L"tamrivo-test");
}

}  // namespace
}  // namespace tamrivo::wintest
