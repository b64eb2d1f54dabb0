#include "core/neis/neis_paste.h"

#include <gmock/gmock.h>

#include "core/errors.h"
#include "core/neis/neis_grid.h"
#include "neis_page.h"

namespace tamrivo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::IsSubsetOf;

const std::string kBehaviour = "행동특성및종합의견";

std::vector<std::string> behaviour_walk() {
  return {"top:학급담임", "menu:행동특성및종합의견", "leaf:행동특성및종합의견", "button:조회"};
}

using BehaviourPasteTest = NeisPageTest;

// The whole task from the NEIS start page: menu, "조회", the workbook, the grid, "저장".
TEST_F(BehaviourPasteTest, PastesTheWorkbookIntoTheQueriedGridAndSaves) {
  open_neis({{"dialogs", 1},
             {"delayMs", 300},
             {"redraw", true},
             {"grids", {{kBehaviour, grid({{"1", ""}, {"2", "이미 쓴 의견"}, {"3", ""}, {"07", ""}}, 4)}}}});
  interaction.answer_next_dialog(write_students({{"번호", "내용", "특성"},
                                                 {"1", "성실함", "메모"},
                                                 {"2", "책임감", "메모"},
                                                 {"3", "특성 칸이 빈 학생", ""},
                                                 {"7", "칠번", "메모"},
                                                 {"8", "화면에 없는 학생", "메모"}}));

  neis_haengteuk();

  EXPECT_THAT(saved(kBehaviour), ElementsAre("성실함", "이미 쓴 의견 책임감", "", ""));
  auto expected = behaviour_walk();
  expected.insert(expected.begin(), {"escape:dialog1", "return:닫으시겠습니까?"});
  expected.push_back("button:저장");
  EXPECT_EQ(log(), expected);
  ASSERT_EQ(interaction.open_dialogs.size(), 1u);
  EXPECT_EQ(interaction.open_dialogs[0].title, "");
  EXPECT_EQ(interaction.open_dialogs[0].filter_pattern, "");
  EXPECT_EQ(interaction.progress.back(), "");
  // The dialog NEIS shows after saving stays for the teacher.
  EXPECT_EQ(page("document.querySelectorAll('.modal-msg').length"), 1);
}

TEST_F(BehaviourPasteTest, CancelledFileChoiceTypesNothing) {
  open_neis({{"grids", {{kBehaviour, grid({{"1", ""}}, 1)}}}});
  interaction.answer_next_dialog(std::nullopt);

  EXPECT_THROW(neis_haengteuk(), UserError);

  EXPECT_THAT(interaction.boxes,
              ElementsAre(RecordedBox{"error", "오류", "분석할 엑셀 파일을 업로드 해주세요."}));
  EXPECT_EQ(log(), behaviour_walk());
  EXPECT_THAT(texts(kBehaviour), ElementsAre(""));
  EXPECT_EQ(page("neis.tabs"), 0);
}

// A text that holds a Tab would move the selection in the middle of typing.
TEST_F(BehaviourPasteTest, TextWithATabStopsBeforeTyping) {
  open_neis({{"grids", {{kBehaviour, grid({{"1", ""}, {"2", ""}}, 2)}}}});
  interaction.answer_next_dialog(write_students({{"번호", "내용"}, {"1", "정상"}, {"2", "앞\t뒤"}}));

  EXPECT_THROW(neis_haengteuk(), UserError);

  EXPECT_THAT(interaction.boxes.back().text, HasSubstr("2번 학생 [ 내용 ]"));
  EXPECT_THAT(texts(kBehaviour), ElementsAre("", ""));
}

// More students counted than the grid has: the task ends with a message within its
// bound, each row filled once and nothing saved.
TEST_F(BehaviourPasteTest, StudentCountAboveTheRowsEndsWithAFailure) {
  open_neis({{"grids", {{kBehaviour, grid({{"1", ""}, {"2", ""}}, 5)}}}});
  interaction.answer_next_dialog(write_students({{"번호", "내용"}, {"1", "가"}, {"2", "나"}}));

  try {
    neis_haengteuk();
    FAIL() << "reported as success";
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(error.what(), HasSubstr("(2 / 5명 처리)"));
  }
  EXPECT_THAT(texts(kBehaviour), ElementsAre("가", "나"));
  EXPECT_THAT(saved(kBehaviour), IsEmpty());
  EXPECT_EQ(interaction.progress.back(), "");
}

using SemesterPasteTest = NeisPageTest;

nlohmann::json semester_page(const nlohmann::json& grids) {
  return {{"subjects", {"국어", "수학", "과학"}}, {"delayMs", 300}, {"redraw", true}, {"grids", grids}};
}

// Each subject column in workbook order: chosen, queried, filled from the first row,
// saved, and both of NEIS's questions answered with Return before the next subject.
TEST_F(SemesterPasteTest, PastesEachSubjectInColumnOrder) {
  open_neis(semester_page({{"국어", grid({{"1", ""}, {"2", "기존"}, {"3", ""}}, 3)},
                           {"수학", grid({{"1", ""}, {"2", ""}, {"3", ""}}, 3)}}));
  interaction.answer_next_dialog(write_students(
      {{"번호", "수학", "국어"}, {"1", "수학1", "국어1"}, {"2", "수학2", "국어2"}, {"3", "수학3", ""}}));

  neis_hakjjong();

  // Student 3 has an empty cell, so the table lacks them in every subject.
  EXPECT_THAT(saved("수학"), ElementsAre("수학1", "수학2", ""));
  EXPECT_THAT(saved("국어"), ElementsAre("국어1", "기존 국어2", ""));
  const auto subject_steps = [](const std::string& subject) {
    return std::vector<std::string>{"combo:과목",  "option:" + subject,        "button:조회",
                                    "button:저장", "return:저장하시겠습니까?", "return:저장되었습니다."};
  };
  auto expected = std::vector<std::string>{"top:학급담임", "menu:학생평가", "leaf:학기말종합의견"};
  for (const auto& subject : {"수학", "국어"}) {
    const auto steps = subject_steps(subject);
    expected.insert(expected.end(), steps.begin(), steps.end());
  }
  EXPECT_EQ(log(), expected);
  EXPECT_THAT((std::vector<std::string>{"수학 3 / 3", "국어 3 / 3", ""}), IsSubsetOf(interaction.progress));
}

// A column that names no subject stops the task before anything is typed, even when
// it is not the first column.
TEST_F(SemesterPasteTest, UnknownSubjectColumnStopsBeforeAnyTyping) {
  open_neis(semester_page({{"국어", grid({{"1", ""}}, 1)}}));
  interaction.answer_next_dialog(write_students({{"번호", "국어", "도덕"}, {"1", "국어1", "도덕1"}}));

  EXPECT_THROW(neis_hakjjong(), UserError);

  EXPECT_THAT(interaction.boxes.back().text, HasSubstr("[ 도덕 ] 열과 이름이 같은 과목이"));
  EXPECT_EQ(log(),
            (std::vector<std::string>{"top:학급담임", "menu:학생평가", "leaf:학기말종합의견", "combo:과목"}));
  EXPECT_THAT(texts("국어"), ElementsAre(""));
}

}  // namespace
}  // namespace tamrivo::test
