/*
 * Exercises the two steps that follow a finished workbook: asking where to save it and opening it.
 * The save tests queue the dialog's answer, call get_xlsx_save_path and then read the options the
 * port recorded. The open tests put a fake opener in place, call open_file and check the path the
 * opener noted or the text printed, because a failed opening ends in a printed line and not in an
 * exception.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/errors.h"
#include "core/workbook/save_and_open.h"
#include "support/fake_opener.h"
#include "support/scripted_interaction.h"
#include "support/temp_home.h"

namespace tamrivo {
namespace {

TEST(SaveDialogTest, ProposesTheResultNameAndTreatsCancelAsAnError) {
  test::ScriptedInteraction port;
  port.answer_next_dialog("/tmp/x/결과.xlsx");
  EXPECT_EQ(workbook::get_xlsx_save_path("AI_문장_생성_결과", "AI 문장 생성"), "/tmp/x/결과.xlsx");
  ASSERT_EQ(port.save_dialogs.size(), 1u);
  const FileDialogOptions& options = port.save_dialogs[0];
  EXPECT_EQ(options.title, "AI 문장 생성 파일 저장 위치 선택");
  // The first argument becomes the file name between prefix and suffix; the second goes into the
  // title.
  EXPECT_EQ(options.initial_name, "(Tamrivo)AI_문장_생성_결과.xlsx");
  EXPECT_EQ(options.filter_label, "엑셀 파일");
  EXPECT_EQ(options.filter_pattern, "*.xlsx");
  EXPECT_EQ(options.default_suffix, "xlsx");
  EXPECT_TRUE(port.boxes.empty());

  // An empty answer is a cancelled dialog. It ends in a UserError with one box, so the caller gets
  // no empty path to handle.
  port.answer_next_dialog(std::nullopt);
  EXPECT_THROW(workbook::get_xlsx_save_path("x", "랜덤 평어 세트"), UserError);
  EXPECT_EQ(port.boxes,
            (std::vector<test::RecordedBox>{{"error", "오류", "파일 저장 위치를 선택하지 않았습니다."}}));
}

// A result's save dialog opens beside the workbook it was made from, and the folder
// chosen is remembered for the result's kind of file.
TEST(SaveDialogTest, OpensInTheFolderOfTheSourceWorkbook) {
  test::ScriptedInteraction port;
  test::TempDir folder;
  test::write_file(folder / "평가기준.xlsx", "x");
  port.answer_next_dialog((folder / "결과.xlsx").string());
  workbook::get_xlsx_save_path("평가기준_세트", "랜덤 평어 세트", "semester",
                               (folder / "평가기준.xlsx").string());
  ASSERT_EQ(port.save_dialogs.size(), 1u);
  EXPECT_EQ(port.save_dialogs[0].initial_folder, std::filesystem::canonical(folder.path()).string());
  EXPECT_EQ(port.save_dialogs[0].kind, "semester");
}

TEST(OpenFileTest, OpensTheAbsolutePathWithLinksResolved) {
  test::TempDir folder;
  test::write_file(folder / "원본.xlsx", "x");
  std::filesystem::create_symlink(folder / "원본.xlsx", folder / "링크.xlsx");
  test::FakeOpener opener(folder.path());
  const auto previous = std::filesystem::current_path();
  // The relative name resolves only from inside the folder. The working directory belongs to the
  // whole process, so it is put back before the checks.
  std::filesystem::current_path(folder.path());
  testing::internal::CaptureStdout();
  workbook::open_file("링크.xlsx");
  const std::string printed = testing::internal::GetCapturedStdout();
  std::filesystem::current_path(previous);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(opener.wait_for_opened(1),
            std::vector<std::string>{(std::filesystem::canonical(folder.path()) / "원본.xlsx").string()});
}

// The opener runs on its own: one that takes long does not hold the caller.
TEST(OpenFileTest, AnOpenerThatRunsOnIsNotWaitedFor) {
  test::TempDir folder;
  test::FakeOpener opener(folder.path());
  // This opener notes its path only once the test lets it go (or after 5 s).
  const auto release = folder / "release";
  // Without the turn limit, a test that ended before writing the release file would leave this
  // script looping for good.
  test::write_file(folder / "bin" / "xdg-open", "#!/bin/sh\ni=0\nwhile [ ! -e '" + release.string() +
                                                    "' ] && [ $i -lt 500 ]; do\n  sleep 0.01\n"
                                                    "  i=$((i + 1))\ndone\nprintf '%s\\n' \"$1\" >> '" +
                                                    (folder / "opened").string() + "'\n");
  testing::internal::CaptureStdout();
  workbook::open_file((folder / "결과.xlsx").string());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // Nothing is noted while the release file is absent, which shows that open_file came back with
  // the script still looping.
  EXPECT_TRUE(opener.opened().empty());
  test::write_file(release, "");
  // The workbook itself was not created, and canonical throws for a missing path, hence
  // weakly_canonical.
  EXPECT_EQ(opener.wait_for_opened(1),
            std::vector<std::string>{std::filesystem::weakly_canonical(folder / "결과.xlsx").string()});
}

TEST(OpenFileTest, AFailureIsOneLineOnStandardOutput) {
  test::TempDir folder;
  test::FakeOpener opener(folder.path(), test::FakeOpener::Kind::missing);
  testing::internal::CaptureStdout();
  workbook::open_file((folder / "결과.xlsx").string());
  const std::string printed = testing::internal::GetCapturedStdout();
  // Searching backwards from position 0 can match only at the start, so this is a prefix check
  // that leaves the reason after it open.
  EXPECT_EQ(printed.rfind("파일 자동 열기 실패: ", 0), 0u) << printed;
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
  EXPECT_EQ(printed.back(), '\n');
}

}  // namespace
}  // namespace tamrivo
