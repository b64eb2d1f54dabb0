#include <windows.h>

#include <memory>
#include <thread>

#include "check.h"
#include "platform/files.h"
#include "platform/text.h"
#include "windows_test_support.h"

namespace tamrivo::wintest {
namespace {

// Another program's handle on a file, without sharing deletion or renaming.
class HeldOpen {
 public:
  // FILE_SHARE_DELETE is left out on purpose of the share mode: without it Windows refuses to
  // delete, rename or replace the file while this handle is open.
  explicit HeldOpen(const std::filesystem::path& file)
      : handle_(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr)) {}
  ~HeldOpen() { CloseHandle(handle_); }
  // A copy would close the same handle a second time.
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// Fails with the system's error code and a text in UTF-8, as the rest of the program
// writes it, not in the ANSI code page.
bool replace_fails(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Only filesystem_error is caught; another exception type escapes and fails the running case. A
  // replacement that succeeds ends in the false below.
  try {
    platform::replace_file(from, to);
  } catch (const std::filesystem::filesystem_error& error) {
    CHECK(platform::is_valid_utf8(error.what()));
    return error.code().value() != 0;
  }
  return false;
}

WIN_TEST(replace_file_moves_in_one_step_or_fails) {
  const auto folder = scratch_folder(L"replace");
  const auto from = folder / L"새 버전.exe.part";
  const auto to = folder / L"타므리보.exe";

  write_file(from, "new");
  write_file(to, "old");
  platform::replace_file(from, to);
  CHECK_EQ(read_file(to), "new");
  CHECK(!std::filesystem::exists(from));

  write_file(from, "newer");
  {
    // The inner block closes the handle again before the contents are compared.
    const HeldOpen running(to);
    CHECK(running.valid());
    CHECK(replace_fails(from, to));
  }
  CHECK_EQ(read_file(to), "new");
  CHECK_EQ(read_file(from), "newer");

  CHECK(replace_fails(folder / L"없음", to));
}

// A scanner's short look at the new file, or at the old one, does not fail the move.
WIN_TEST(replace_file_waits_out_a_handle_held_for_a_moment) {
  const auto folder = scratch_folder(L"replace-held");
  const std::filesystem::path files[] = {folder / L"새 성적.xlsx.tmp", folder / L"성적.xlsx"};
  for (const auto& held : files) {
    write_file(files[0], "new");
    write_file(files[1], "old");
    auto scanner = std::make_unique<HeldOpen>(held);
    CHECK(scanner->valid());
    std::thread letting_go([&scanner] {
      Sleep(200);
      scanner.reset();
    });
    platform::replace_file(files[0], files[1]);
    letting_go.join();
    CHECK_EQ_IN(printable(held), read_file(files[1]), std::string("new"));
    CHECK_EQ_IN(printable(held), std::filesystem::exists(files[0]), false);
  }
}

WIN_TEST(delete_regular_file_removes_only_regular_files) {
  const auto folder = scratch_folder(L"delete");
  struct Case {
    const char* name;
    std::filesystem::path path;
    bool gone;  // what the call answers, and whether the path is gone afterwards
  };
  const auto regular = folder / L"password.txt";
  const auto sub_folder = folder / L"password.txt 폴더";
  const auto read_only = folder / L"읽기 전용.txt";
  const auto open = folder / L"열림.txt";
  write_file(regular, "secret");
  write_file(read_only, "x");
  write_file(open, "x");
  std::filesystem::create_directory(sub_folder);
  SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_READONLY);
  // Must outlive the loop below, or the row "file held open" would find a file that can be
  // deleted.
  const HeldOpen holder(open);

  const Case cases[] = {
      {"regular file", regular, true}, {"missing file", folder / L"없음.txt", true},
      {"folder", sub_folder, false},   {"read-only file", read_only, false},
      {"file held open", open, false},
  };
  // One flag serves both checks: a missing file counts as success because the path is gone
  // afterwards, while a refused deletion must answer false and leave the path in place.
  for (const auto& test : cases) {
    CHECK_EQ_IN(test.name, platform::delete_regular_file(test.path), test.gone);
    CHECK_EQ_IN(test.name, !std::filesystem::exists(test.path), test.gone);
  }
  // Windows does not delete a file that carries the read-only attribute, so it is taken off again
  // for later clean-up.
  SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace tamrivo::wintest
