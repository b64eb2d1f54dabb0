/*
 * Runs delete_old_version over a table of argument lists and checks after each that the old file
 * is gone only when the switch comes first and is followed by that file's path, and that a folder
 * survives.
 */
#include "core/update/old_version.h"

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace tamrivo {
namespace {

TEST(DeleteOldVersionTest, DeletesOnlyTheRegularFileNamedAfterTheSwitch) {
  test::TempDir folder;
  const auto old_version = folder / "tamrivo_5.3.2.exe";
  const auto old_folder = folder / "a folder";
  const struct {
    std::vector<std::string> arguments;
    bool file_deleted;
  } cases[] = {
      {{"--delete-old", old_version.string()}, true},
      {{"--delete-old", old_folder.string()}, false},
      {{"--delete-old", (folder / "missing.exe").string()}, false},
      {{"--delete-old", ""}, false},
      {{"--delete-old"}, false},
      {{}, false},
      {{"--other", old_version.string()}, false},
      {{"--delete-old=", old_version.string()}, false},
      {{old_version.string(), "--delete-old", old_version.string()}, false},
  };
  for (const auto& c : cases) {
    // Both are made again for each case: the first case deletes the file, and the later ones prove
    // something only if there is a file they could have deleted.
    test::write_file(old_version, "old version");
    std::filesystem::create_directories(old_folder / "inside");
    update::delete_old_version(c.arguments);
    EXPECT_EQ(!std::filesystem::exists(old_version), c.file_deleted) << ::testing::PrintToString(c.arguments);
    EXPECT_TRUE(std::filesystem::is_directory(old_folder / "inside"))
        << ::testing::PrintToString(c.arguments);
  }
}

}  // namespace
}  // namespace tamrivo
