/*
 * Starts echo_args.exe in its different modes and checks what the child received, printed or left
 * behind. Arguments travel through a real command line and come back through a file, so quoting is
 * tested from end to end. The other tests cover failed starts, the limits on captured output, and
 * the ways a child can end.
 */
#include <chrono>
#include <stdexcept>
#include <thread>

#include "check.h"
#include "platform/process.h"
#include "platform/text.h"
#include "windows_test_support.h"

namespace tamrivo::wintest {
namespace {

// Polls every 10 milliseconds and gives false if the child is still running once the limit has
// passed.
bool ends_within(platform::ChildProcess& child, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (child.running()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

WIN_TEST(detached_process_receives_its_arguments_unchanged) {
  // A program path with blanks, brackets and Korean letters, as an update may have.
  const auto folder = scratch_folder(L"새 폴더 (테스트)");
  const auto program = folder / L"echo args.exe";
  std::filesystem::copy_file(fixture(L"echo_args.exe"), program);

  // The rows aim at the splitting rules of CommandLineToArgvW, where a backslash is special only
  // in front of a quote. An argument with a blank that ends in a backslash, such as "C:\새 폴더\",
  // needs that backslash doubled inside quotes, or it would escape the closing quote and swallow
  // the next argument.
  const std::vector<std::vector<std::string>> cases = {
      {"--delete-old", "C:\\Program Files\\Tamrivo 5.3.3\\타므리보 구버전.exe"},
      {"", "a b", "tab\there", "line\nbreak"},
      {"say \"hi\"", "\"", "back\\slash", "trailing\\", "trailing space\\ ", "C:\\새 폴더\\",
       "\\\\server\\share\\"},
      {"slashes before quote\\\\\"", "\\\"", "a\\\\b"},
      {"성적표 2학기.xlsx", "한글"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Each row gets its own output file, so the wait cannot be satisfied by the result of an
    // earlier row.
    const auto output = folder / (L"output " + std::to_wstring(i));
    // echo_args takes the first argument as its output file and does not echo it, so the received
    // list should equal the row alone.
    std::vector<std::string> arguments = {platform::path_to_utf8(output)};
    arguments.insert(arguments.end(), cases[i].begin(), cases[i].end());
    platform::start_detached_process(program, arguments);
    const auto written = wait_for_file(output);
    CHECK(written.has_value());
    const auto received = echoed_arguments(written.value_or(""));
    CHECK_EQ(received.size(), cases[i].size());
    // Both bounds are needed because a failed size check is recorded without ending the test.
    for (std::size_t k = 0; k < received.size() && k < cases[i].size(); ++k) {
      CHECK_EQ_IN("case " + std::to_string(i), received[k], cases[i][k]);
    }
  }
}

WIN_TEST(starting_a_missing_program_fails) {
  const auto missing = scratch_folder(L"missing") / L"없음.exe";
  bool detached_failed = false;
  try {
    platform::start_detached_process(missing, {"--delete-old", "x"});
  } catch (const std::runtime_error&) {
    detached_failed = true;
  }
  CHECK(detached_failed);
  bool child_failed = false;
  try {
    // The constructor itself must throw; no call to running() is needed to notice the failure.
    platform::ChildProcess child(missing, {});
  } catch (const std::runtime_error&) {
    child_failed = true;
  }
  CHECK(child_failed);
}

WIN_TEST(captures_the_output_of_a_short_run) {
  using std::chrono::milliseconds;
  const auto program = fixture(L"echo_args.exe");
  const std::string version = "Microsoft Edge WebDriver 120.0.2210.91 (버전)\n";
  const std::string long_text(100, 'x');
  const auto output =
      platform::run_and_capture_output(program, {"--print", version, "0"}, milliseconds(10000));
  CHECK_EQ(output, version);

  struct Case {
    const char* name;
    std::filesystem::path program;
    std::vector<std::string> arguments;
    milliseconds limit;
    std::size_t max_bytes;
  };
  // Each row breaks one condition: a status other than 0, a child that sleeps for a minute against
  // a limit of 300 milliseconds, 100 bytes of output against a maximum of 10, and a program that
  // does not exist.
  const Case failures[] = {
      {"exit status 3", program, {"--print", "x", "3"}, milliseconds(10000), 1024},
      {"too slow", program, {"--sleep"}, milliseconds(300), 1024},
      {"too much output", program, {"--print", long_text, "0"}, milliseconds(10000), 10},
      {"missing program", fixture(L"없음.exe"), {}, milliseconds(10000), 1024},
  };
  for (const auto& test : failures) {
    const auto started = std::chrono::steady_clock::now();
    bool failed = false;
    try {
      platform::run_and_capture_output(test.program, test.arguments, test.limit, test.max_bytes);
    } catch (const std::runtime_error&) {
      failed = true;
    }
    CHECK_EQ_IN(test.name, failed, true);
    // Shows that the call gives up at its limit; waiting for the sleeping child would take 60
    // seconds.
    CHECK_EQ_IN(test.name, std::chrono::steady_clock::now() - started < std::chrono::seconds(5), true);
  }
}

WIN_TEST(child_process_ends_when_terminated_or_on_its_own) {
  platform::ChildProcess sleeping(fixture(L"echo_args.exe"), {"--sleep"});
  CHECK(sleeping.running());
  sleeping.terminate();
  // Asked without polling, so terminate() may return only once the child has really ended.
  CHECK(!sleeping.running());

  const auto output = scratch_folder(L"child") / L"output";
  platform::ChildProcess quick(fixture(L"echo_args.exe"), {platform::path_to_utf8(output), "done"});
  CHECK(ends_within(quick, std::chrono::seconds(10)));
  // No waiting is needed here: echo_args renames its finished file into place before it ends. Only
  // "done" is echoed.
  CHECK_EQ(echoed_arguments(read_file(output)).size(), 1u);
  quick.terminate();  // already ended: nothing to do
}

WIN_TEST(exit_process_now_runs_no_clean_up) {
  const auto marker = scratch_folder(L"exit") / L"clean-up ran";
  // 7 is the status echo_args hands to exit_process_now; it would be 3 if the marker DLL or its
  // function could not be loaded.
  CHECK_EQ(run_and_wait(fixture(L"echo_args.exe"), {L"--exit-now", marker.native()}), 7ul);
  // Both a static destructor in echo_args and the detach code of the DLL would create this file.
  CHECK(!std::filesystem::exists(marker));
}

}  // namespace
}  // namespace tamrivo::wintest
