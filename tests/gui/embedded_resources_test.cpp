/*
 * Checks that unpacking writes the files carried under ":/tamrivo/data" into a version-named
 * folder below the temporary directory and makes that the resource folder, or leaves the setting
 * as it was when the folder cannot be made. The fixture points TMPDIR at a folder of its own
 * before each test, and afterwards puts back what is shared by the whole process: TMPDIR and the
 * resource folder.
 */
#include "gui/embedded_resources.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QtGlobal>

#include "core/settings/build_settings.h"
#include "core/settings/resource_paths.h"
#include "support/temp_home.h"

namespace tamrivo::test {
namespace {

// This test program carries two of the shipped files under ":/tamrivo/data" the way
// the one-file Windows program carries all of them.
const char* const embedded_files[] = {"resources/(서식)학기말종합의견.xlsx", "images/시트_과목명.png"};

std::string embedded_bytes(const std::string& relative_path) {
  QFile file(QString::fromStdString(":/tamrivo/data/" + relative_path));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relative_path;
  return file.readAll().toStdString();
}

class EmbeddedResourcesTest : public ::testing::Test {
 protected:
  EmbeddedResourcesTest()
      : had_tmpdir_(qEnvironmentVariableIsSet("TMPDIR")), previous_tmpdir_(qgetenv("TMPDIR")) {
    qputenv("TMPDIR", QByteArray::fromStdString(temp.path().string()));
  }
  ~EmbeddedResourcesTest() override {
    if (had_tmpdir_) {
      qputenv("TMPDIR", previous_tmpdir_);
    } else {
      qunsetenv("TMPDIR");
    }
    settings::set_resource_folder({});
  }

  TempDir temp;
  const std::filesystem::path folder = temp / ("tamrivo-" + settings::build_settings().version);

 private:
  // qgetenv gives an empty array for an unset variable as well as for an empty one, so this flag
  // decides between restoring and unsetting.
  bool had_tmpdir_;
  QByteArray previous_tmpdir_;
};

TEST_F(EmbeddedResourcesTest, FilesAreUnpackedIntoTheProgramsOwnFolderWhichBecomesTheResourceFolder) {
  // A file left by an earlier start that no longer matches, e.g. cut short.
  write_file(folder / "images" / "시트_과목명.png", "cut short");
  gui::unpack_embedded_resources();
  EXPECT_EQ(settings::resource_folder(), folder);
  for (const std::string relative_path : embedded_files) {
    EXPECT_EQ(read_file(settings::resource_path(relative_path)), embedded_bytes(relative_path))
        << relative_path;
  }
}

TEST_F(EmbeddedResourcesTest, UnwritableFolderLeavesTheResourceFolderAlone) {
  const auto before = settings::resource_folder();
  // A regular file holds the folder's name, so no directory can be made there; unlike permission
  // bits, this also stops root.
  write_file(folder, "a file where the folder belongs");
  gui::unpack_embedded_resources();
  EXPECT_EQ(settings::resource_folder(), before);
}

}  // namespace
}  // namespace tamrivo::test
