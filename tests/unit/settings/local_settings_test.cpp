#include "core/settings/local_settings.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <utility>

#include "core/errors.h"
#include "platform/paths.h"
#include "support/scripted_interaction.h"
#include "support/temp_home.h"

namespace tamrivo {
namespace {

using test::read_file;
using test::RecordedBox;
using test::write_file;

class LocalSettingsTest : public ::testing::Test {
 protected:
  test::TempHome home;
  test::ScriptedInteraction port;
};

TEST_F(LocalSettingsTest, RegionTableHasSeventeenRowsInDialogOrder) {
  const auto& table = settings::region_params();
  ASSERT_EQ(table.size(), 17u);
  EXPECT_EQ(table.front(), std::make_pair(std::string("서울"), std::string("sen")));
  EXPECT_EQ(table[3], std::make_pair(std::string("부산"), std::string("pen")));
  EXPECT_EQ(table.back(), std::make_pair(std::string("제주"), std::string("jje")));
}

TEST_F(LocalSettingsTest, FirstStartShowsBoxThenCreatesRegionFileWithSeoul) {
  EXPECT_EQ(settings::get_region(), "서울");
  ASSERT_EQ(port.boxes.size(), 1u);
  EXPECT_EQ(port.boxes[0],
            (RecordedBox{"error", "오류",
                         "지역 교육청 정보가 없습니다.\n설정에서 등록하세요.\n기본 지역은 '서울'입니다."}));
  EXPECT_EQ(read_file(home.path() / "Tamrivo" / "region.txt"), "서울");
}

// Runs `meanwhile` while an error box waits for the teacher, as another copy of the
// program started by a second double-click goes on meanwhile.
class BoxWithOtherCopy : public test::ScriptedInteraction {
 public:
  void show_error(const std::string& title, const std::string& text) override {
    ScriptedInteraction::show_error(title, text);
    if (meanwhile) std::exchange(meanwhile, nullptr)();
  }
  std::function<void()> meanwhile;
};

// Two copies started at once both find no region file; the teacher dismisses one box,
// saves a region in that copy, then dismisses the other box.
TEST_F(LocalSettingsTest, FirstStartKeepsARegionSavedMeanwhileByAnotherCopy) {
  BoxWithOtherCopy other_copy;
  other_copy.meanwhile = [] { settings::save_region("부산"); };
  EXPECT_EQ(settings::get_region(), "부산");
  EXPECT_EQ(read_file(settings::region_file()), "부산");
  EXPECT_EQ(settings::read_region(), "부산");
  ASSERT_EQ(other_copy.boxes.size(), 1u);
  EXPECT_EQ(other_copy.boxes[0].text,
            "지역 교육청 정보가 없습니다.\n설정에서 등록하세요.\n기본 지역은 '서울'입니다.");
}

TEST_F(LocalSettingsTest, RegionFileIsTrimmedWhenRead) {
  struct Case {
    std::string bytes;
    std::string expected;
  } cases[] = {
      {" 부산\n", "부산"},
      {"\xEF\xBB\xBF경기\r\n", "경기"},
      {"", ""},
      {"\u3000제주\t", "제주"},
  };
  for (const auto& c : cases) {
    write_file(settings::region_file(), c.bytes);
    EXPECT_EQ(settings::get_region(), c.expected) << c.bytes;
    EXPECT_EQ(settings::initial_region_choice(), c.expected) << c.bytes;
  }
  EXPECT_TRUE(port.boxes.empty());
}

TEST_F(LocalSettingsTest, MissingRegionFileFailsWithBoxWhenAddressesAreBuilt) {
  EXPECT_THROW(settings::read_region(), UserError);
  ASSERT_EQ(port.boxes.size(), 1u);
  EXPECT_EQ(port.boxes[0], (RecordedBox{"error", "오류", "지역 교육청 정보가 없습니다. 설정해주세요."}));
  EXPECT_EQ(settings::initial_region_choice(), "서울");
}

TEST_F(LocalSettingsTest, SavingWritesExactlyTheNameWithoutLineBreak) {
  settings::save_region("경기");
  EXPECT_EQ(read_file(settings::region_file()), "경기");
  settings::save_region(" 부산 ");
  EXPECT_EQ(read_file(settings::region_file()), " 부산 ");
}

// Files may grow to `bytes` only while the object lives, as on a nearly full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &previous_);
    // Exceeding the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write fail with an error that the code under test can handle.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit = previous_;
    // Only the soft limit is lowered, so the destructor can raise it again without privileges.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The limit goes back before the signal's default action does, so no write in between can end
    // the program.
    setrlimit(RLIMIT_FSIZE, &previous_);
    signal(SIGXFSZ, SIG_DFL);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit previous_{};
};

TEST_F(LocalSettingsTest, AFailedSaveKeepsTheOldRegion) {
  settings::save_region("서울");
  {
    const FileSizeLimit nearly_full(2);
    EXPECT_THROW(settings::save_region("경기"), std::runtime_error);
  }
  EXPECT_EQ(read_file(settings::region_file()), "서울");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(settings::HOME_DIR()), {}), 1);
}

TEST_F(LocalSettingsTest, UnwritableHomeIsToldAndStartGoesOn) {
  write_file(home.path() / "Tamrivo", "a file where the folder should be");
  EXPECT_EQ(settings::get_region(), "서울");
  ASSERT_EQ(port.boxes.size(), 2u);
  EXPECT_EQ(port.boxes[1].title, "오류");
  EXPECT_NE(port.boxes[1].text.find("설정 폴더를 만들 수 없습니다."), std::string::npos);
  EXPECT_THROW(settings::save_region("경기"), std::runtime_error);
}

// The folder of each kind of file is remembered beside the region file: a new folder
// replaces the kind's old one and leaves the other kinds; nothing unreadable is kept.
TEST_F(LocalSettingsTest, FoldersAreRememberedPerKindOfFile) {
  EXPECT_EQ(settings::remembered_folder("notes"), std::filesystem::path());
  settings::remember_folder("notes", "/home/교사/특성");
  settings::remember_folder("criteria", "/home/교사/평어");
  settings::remember_folder("notes", "/home/교사/2학기 특성");
  EXPECT_EQ(settings::folders_file().parent_path(), settings::region_file().parent_path());
  EXPECT_EQ(read_file(settings::folders_file()), "criteria\t/home/교사/평어\nnotes\t/home/교사/2학기 특성\n");
  EXPECT_EQ(settings::remembered_folder("notes"), std::filesystem::path("/home/교사/2학기 특성"));
  EXPECT_EQ(settings::remembered_folder("criteria"), std::filesystem::path("/home/교사/평어"));
  EXPECT_EQ(settings::remembered_folder("template"), std::filesystem::path());

  // A line break or tab would break the file's lines: such a folder is not remembered.
  settings::remember_folder("notes", "/home/교사/둘째\n줄");
  settings::remember_folder("no\tkind", "/home/교사");
  settings::remember_folder("", "/home/교사");
  EXPECT_EQ(read_file(settings::folders_file()), "criteria\t/home/교사/평어\nnotes\t/home/교사/2학기 특성\n");

  // A hand-edited file with stray lines still gives what it can.
  write_file(settings::folders_file(), "garbage\r\nnotes\t /home/교사/특성 \r\n\n");
  EXPECT_EQ(settings::remembered_folder("notes"), std::filesystem::path("/home/교사/특성"));
  EXPECT_EQ(settings::remembered_folder("garbage"), std::filesystem::path());
}

TEST_F(LocalSettingsTest, AFolderThatCannotBeRememberedIsOnlyForgotten) {
  write_file(home.path() / "Tamrivo", "a file where the folder should be");
  settings::remember_folder("notes", "/home/교사/특성");
  EXPECT_EQ(settings::remembered_folder("notes"), std::filesystem::path());
  EXPECT_TRUE(port.boxes.empty());
}

TEST_F(LocalSettingsTest, LegacyPasswordFileIsRemovedSilently) {
  settings::delete_legacy_password_file();  // nothing there: nothing happens
  write_file(platform::legacy_password_file(), "secret");
  settings::delete_legacy_password_file();
  EXPECT_FALSE(std::filesystem::exists(platform::legacy_password_file()));

  std::filesystem::create_directories(platform::legacy_password_file() /
                                      "inner");  // cannot be removed as a file
  settings::delete_legacy_password_file();
  EXPECT_TRUE(std::filesystem::exists(platform::legacy_password_file()));
  EXPECT_TRUE(port.boxes.empty());
}

}  // namespace
}  // namespace tamrivo
