#include "core/neis/neis_paste.h"

#include <functional>

#include <gmock/gmock.h>

#include "core/browser/edge_provisioning.h"
#include "core/browser/task_runner.h"
#include "core/neis/neis_navigation.h"
#include "core/settings/build_settings.h"
#include "neis_page.h"

namespace tamrivo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::IsSupersetOf;

const std::string kBehaviour = "행동특성및종합의견";

const RecordedBox kSuccess{"info", "작업 완료",
                           "자동화 작업을 완료하였습니다.\n이제 여러분이 직접 작업해도 좋습니다."};

// The task runner's general box for a failure of the program or the page.
std::vector<RecordedBox> failure_boxes(const std::string& message) {
  return {{"error", "에러 발생",
           "문제가 생겼습니다.\n잠시 후 다시 시도해 주세요.\n문제가 계속되면 이 화면을 캡쳐하여 " +
               settings::build_settings().support_email + " 으로 제보해주세요.\n\n\n" + message}};
}

// The box that ends a paste whose texts did not all go in.
RecordedBox partial_box(const std::string& details) {
  return {"info", "작업 결과 확인",
          "자동화 작업을 마쳤지만 나이스에 입력하지 못한 학생이 있습니다.\n아래를 확인하고 빠진 학생은 직접 "
          "입력해 주세요.\n\n" +
              details};
}

// The check before pasting, as the teacher is asked.
RecordedQuestion pre_paste_question(const std::string& findings) {
  return {"입력 전 점검", findings, "그대로 입력", "취소"};
}

RecordedBox nothing_typed_box(const std::string& details) {
  return {"error", "오류",
          "나이스에 입력한 내용이 없습니다.\n엑셀 파일의 번호와 내용, 나이스 화면을 확인해 주세요.\n\n" +
              details};
}

std::vector<std::string> behaviour_walk() {
  return {"top:학급담임", "menu:행동특성및종합의견", "leaf:행동특성및종합의견", "button:조회"};
}

using BehaviourPasteTest = NeisPageTest;

// The whole task from the NEIS start page: menu, "조회", the workbook, the grid, "저장",
// and the final word names whom the texts did not reach.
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

  browser::run_prepared(neis::neis_haengteuk);

  EXPECT_THAT(interaction.boxes, ElementsAre(partial_box("나이스 화면의 학생 4명 중 2명 입력\n"
                                                         "나이스 화면에 없는 엑셀 번호: 7, 8\n"
                                                         "엑셀에 내용이 없는 나이스 번호: 3, 07\n"
                                                         "엑셀에서 읽지 않은 행:\n"
                                                         "- 엑셀 4행: [특성] 열이 비어 있음")));
  EXPECT_THAT(saved(kBehaviour), ElementsAre("성실함", "이미 쓴 의견 책임감", "", ""));
  auto expected = behaviour_walk();
  expected.insert(expected.begin(), {"escape:dialog1", "return:닫으시겠습니까?"});
  expected.push_back("button:저장");
  EXPECT_EQ(log(), expected);
  ASSERT_EQ(interaction.open_dialogs.size(), 1u);
  EXPECT_EQ(interaction.open_dialogs[0].title, "붙여 넣을 행동특성및종합의견 엑셀 파일 선택");
  EXPECT_EQ(interaction.open_dialogs[0].filter_label, "엑셀 파일");
  EXPECT_EQ(interaction.open_dialogs[0].filter_pattern, "*.xlsx");
  EXPECT_EQ(interaction.open_dialogs[0].kind, "behaviour");
  EXPECT_THAT(interaction.progress_ends, ElementsAre(false));
  // The dialog NEIS shows after saving stays for the teacher.
  EXPECT_EQ(page("document.querySelectorAll('.modal-msg').length"), 1);
}

// Workbooks and pages as real classes bring them: the final word matches what went in.
TEST_F(BehaviourPasteTest, TheFinalBoxTellsWhatWentIn) {
  struct ReportCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> page_rows;
    std::vector<std::vector<std::string>> workbook;
    std::vector<std::string> texts_after;
    RecordedBox box;
  };
  const ReportCase cases[] = {
      {"numbers written differently on the two sides",
       {{"01", ""}, {"02", ""}},
       {{"번호", "내용"}, {"1", "가"}, {"2", "나"}},
       {"", ""},
       nothing_typed_box(
           "나이스 화면의 학생 2명 중 0명 입력\n나이스 화면에 없는 엑셀 번호: 1, 2\n엑셀에 내용이 "
           "없는 나이스 번호: 01, 02")},
      {"a second run over the same grid",
       {{"1", "가"}, {"2", "기존 나"}},
       {{"번호", "내용"}, {"1", "가"}, {"2", "나"}},
       {"가", "기존 나"},
       kSuccess},
      {"more students on the page than in the workbook",
       {{"1", ""}, {"2", ""}, {"3", ""}},
       {{"번호", "내용"}, {"1", "가"}, {"2", "나"}},
       {"가", "나", ""},
       partial_box("나이스 화면의 학생 3명 중 2명 입력\n엑셀에 내용이 없는 나이스 번호: 3")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open_neis({{"grids", {{kBehaviour, grid(c.page_rows, c.page_rows.size())}}}});
    interaction.boxes.clear();
    interaction.answer_next_dialog(write_students(c.workbook));

    browser::run_prepared(neis::neis_haengteuk);

    EXPECT_THAT(interaction.boxes, ElementsAre(c.box));
    EXPECT_EQ(texts(kBehaviour), c.texts_after);
  }
}

// What the check before pasting finds is the teacher's to judge: "그대로 입력" types
// every text as it is, and the final word follows as without the check.
TEST_F(BehaviourPasteTest, GoingOnAfterTheCheckTypesEveryText) {
  open_neis({{"grids", {{kBehaviour, grid({{"1", ""}, {"7", ""}}, 2)}}}});
  interaction.answer_next_dialog(
      write_students({{"번호", "내용"}, {"1", "성실함"}, {"7", "토익 900점을 받음"}}));
  interaction.answer_next_question(true);

  browser::run_prepared(neis::neis_haengteuk);

  EXPECT_THAT(interaction.questions, ElementsAre(pre_paste_question("7번: '토익 900점' — 공인어학시험 성적은 "
                                                                    "기재할 수 없습니다")));
  EXPECT_THAT(interaction.boxes, ElementsAre(kSuccess));
  EXPECT_THAT(saved(kBehaviour), ElementsAre("성실함", "토익 900점을 받음"));
}

// A grid whose text areas take fewer characters than NEIS keeps: once the page is open
// the texts are looked at again against that limit, and the teacher is asked only
// about what that adds (student 4, over NEIS's own limit, was in the first box). 취소
// types nothing and shows no other box; "그대로 입력" types on, and the final word
// names the texts cut short.
TEST_F(BehaviourPasteTest, AGridWithItsOwnLimitIsCheckedOnceOpen) {
  struct LimitCase {
    const char* name;
    bool go_on;
    std::vector<std::string> texts_after;
    std::vector<RecordedBox> boxes;
  };
  const LimitCase cases[] = {
      {"취소", false, {"", "", "", ""}, {}},
      {"그대로 입력",
       true,
       {"가", "나다라마바", "아자차카타", "가가가가가"},
       {partial_box("나이스 화면의 학생 4명 중 1명 입력\n내용이 끝까지 입력되지 않은 나이스 번호: 2, 3, 4")}},
  };
  std::string over_neis_limit;
  for (int syllable = 0; syllable < 510; ++syllable) over_neis_limit += "가";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open_neis(
        {{"grids", {{kBehaviour, grid({{"1", ""}, {"2", ""}, {"3", ""}, {"4", ""}}, 4)}}}, {"maxLength", 5}});
    interaction.boxes.clear();
    interaction.questions.clear();
    interaction.answer_next_dialog(write_students({{"번호", "내용"},
                                                   {"1", "가"},
                                                   {"2", "나다라마바사"},
                                                   {"3", "아자차카타파하"},
                                                   {"4", over_neis_limit}}));
    interaction.answer_next_question(true);
    interaction.answer_next_question(c.go_on);

    browser::run_prepared(neis::neis_haengteuk);

    EXPECT_THAT(interaction.questions,
                ElementsAre(pre_paste_question("4번: 1,530바이트 — 나이스 제한 1,500바이트를 넘어 잘립니다"),
                            pre_paste_question("2번: 18바이트 — 나이스 제한 5바이트를 넘어 잘립니다\n3번: "
                                               "21바이트 — 나이스 제한 5바이트를 넘어 잘립니다")));
    EXPECT_EQ(interaction.boxes, c.boxes);
    EXPECT_EQ(texts(kBehaviour), c.texts_after);
  }
}

// A workbook the teacher must mend is told at once, in one box of its own that names
// what is needed, before any browser step: no browser is started or touched. A
// cancelled chooser ends the task without a word.
TEST_F(NeisPageTest, TheTeachersOwnMistakesAreToldBeforeTheBrowserInOneBox) {
  struct MistakeCase {
    const char* name;
    browser::TaskPreparation task;
    std::optional<std::vector<std::vector<std::string>>> workbook;  // nothing: the chooser is cancelled
    std::vector<RecordedBox> boxes;
    std::vector<RecordedQuestion> questions = {};
    std::string file_text = "";  // a file that is no workbook at all
  };
  const auto box = [](const std::string& text) { return std::vector<RecordedBox>{{"error", "오류", text}}; };
  const std::string no_students =
      "엑셀 파일에 나이스에 입력할 학생이 없습니다.\n첫 행(열 이름) 아래에 학생마다 한 행씩 번호와 입력할 "
      "내용을 적은 뒤 다시 시도해 주세요.";
  const MistakeCase cases[] = {
      {"a cancelled chooser", neis::neis_haengteuk, std::nullopt, {}},
      {"the notes workbook of the AI comments",
       neis::neis_haengteuk,
       {{{"번호", "특성"}, {"1", "성실함"}}},
       box("업로드한 엑셀 파일에 \n필수적으로 필요한 [ 내용 ] 열이 없어서 \n작업을 진행할 수 "
           "없습니다.\n\n필요한 "
           "열: 번호, 내용 / 찾은 열: 번호, 특성")},
      {"an empty sheet",
       neis::neis_hakjjong,
       {{}},
       box("업로드한 엑셀 파일에 \n필수적으로 필요한 열이 없어서 \n작업을 진행할 수 없습니다.\n\n필요한 열: "
           "번호 / 찾은 열: 없음")},
      {"the header row only", neis::neis_haengteuk, {{{"번호", "내용"}}}, box(no_students)},
      {"the header row only, end-of-semester", neis::neis_hakjjong, {{{"번호", "국어"}}}, box(no_students)},
      {"every row with an empty cell",
       neis::neis_haengteuk,
       {{{"번호", "내용", "비고"}, {"1", "가", ""}, {"2", "나", ""}}},
       box("엑셀 파일에 나이스에 입력할 학생이 없습니다.\n빈 칸이 있는 행은 읽지 않습니다. 빈 칸을 채운 뒤 "
           "다시 "
           "시도해 주세요.\n엑셀에서 읽지 않은 행:\n- 엑셀 2~3행: [비고] 열이 비어 있음")},
      {"a text with a tab",
       neis::neis_haengteuk,
       {{{"번호", "내용"}, {"1", "정상"}, {"2", "앞\t뒤"}}},
       box("엑셀 파일의 2번 학생 [ 내용 ] 칸에 나이스에 입력할 수 없는 문자(탭 등)가 있습니다.\n그 문자를 "
           "지우고 "
           "다시 시도해 주세요.")},
      {"bytes of another encoding",
       neis::neis_hakjjong,
       {{{"번호", "국어"}, {"1", "정상"}, {"2", "앞\xB0\xA1뒤"}}},
       box("엑셀 파일의 2번 학생 [ 국어 ] 칸의 글자를 읽을 수 없습니다(UTF-8이 아닌 글자).\n그 칸의 내용을 "
           "다시 "
           "입력하여 저장한 뒤 다시 시도해 주세요.")},
      {"취소 in the check before pasting",
       neis::neis_haengteuk,
       {{{"번호", "내용"}, {"1", "성실함"}, {"7", "토익 900점을 받음"}}},
       {},
       {pre_paste_question("7번: '토익 900점' — 공인어학시험 성적은 기재할 수 없습니다")}},
      {"a file that is no workbook",
       neis::neis_haengteuk,
       {{}},
       box("올바른 엑셀(.xlsx) 파일이 아닙니다. 암호가 걸린 파일이나 .xls 파일이라면 엑셀에서 암호를 풀고 "
           "'Excel "
           "통합 문서(*.xlsx)'로 다시 저장해주세요."),
       {},
       "번호,내용\n1,가\n"},
  };
  auto session = browser::test_hooks::take_driver();
  bool browser_started = false;
  browser::test_hooks::set_edge_driver_options({{"--headless=new"}, [&]() -> std::filesystem::path {
                                                  browser_started = true;
                                                  throw std::runtime_error("no browser in this test");
                                                }});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    interaction.boxes.clear();
    interaction.questions.clear();
    if (!c.file_text.empty()) {
      const auto path = files / "students.xlsx";
      write_file(path, c.file_text);
      interaction.answer_next_dialog(path.string());
    } else if (c.workbook) {
      interaction.answer_next_dialog(write_students(*c.workbook));
    } else {
      interaction.answer_next_dialog(std::nullopt);
    }

    browser::run_prepared(c.task);

    EXPECT_EQ(interaction.boxes, c.boxes);
    EXPECT_EQ(interaction.questions, c.questions);
    EXPECT_FALSE(browser_started);
    EXPECT_FALSE(interaction.grabbed);
  }
  browser::test_hooks::set_edge_driver_options({{"--headless=new"}, {}});
  browser::test_hooks::set_driver(std::move(session));
}

// More students counted than the grid has: the task ends with a message within its
// bound, each row filled once and nothing saved.
TEST_F(BehaviourPasteTest, StudentCountAboveTheRowsEndsWithAFailure) {
  open_neis({{"grids", {{kBehaviour, grid({{"1", ""}, {"2", ""}}, 5)}}}});
  interaction.answer_next_dialog(write_students({{"번호", "내용"}, {"1", "가"}, {"2", "나"}}));

  browser::run_prepared(neis::neis_haengteuk);

  EXPECT_EQ(
      interaction.boxes,
      failure_boxes("나이스 표의 입력이 10초 동안 더 진행되지 않아 작업을 멈췄습니다. (2 / 5명 처리)\n선택된 "
                    "행이 없거나, 같은 번호의 학생이 두 번 있거나, 화면의 학생 수가 표의 학생보다 많을 때 "
                    "생기는 오류입니다.\n페이지를 확인하고 다시 시도해 주세요."));
  EXPECT_THAT(texts(kBehaviour), ElementsAre("가", "나"));
  EXPECT_THAT(saved(kBehaviour), IsEmpty());
  EXPECT_THAT(interaction.progress_ends, ElementsAre(true));
}

using SemesterPasteTest = NeisPageTest;

// NEIS answers each "조회" only after the 2 s pause, so the student count and the first
// row have to be waited for.
nlohmann::json semester_page(const nlohmann::json& grids) {
  return {{"subjects", {"국어", "수학", "과학"}},
          {"queryDelayMs", 2500},
          {"delayMs", 300},
          {"redraw", true},
          {"grids", grids}};
}

// Each subject column in workbook order: chosen, queried, filled from the first row,
// saved, and both of NEIS's questions answered with Return before the next subject.
// A subject without students has no first row to click and is saved as it is.
TEST_F(SemesterPasteTest, PastesEachSubjectInColumnOrder) {
  open_neis(semester_page({{"국어", grid({{"1", ""}, {"2", "기존"}, {"3", ""}}, 3)},
                           {"수학", grid({{"1", ""}, {"2", ""}, {"3", ""}}, 3)},
                           {"과학", grid({}, 0)}}));
  interaction.answer_next_dialog(write_students({{"번호", "수학", "과학", "국어"},
                                                 {"1", "수학1", "과학1", "국어1"},
                                                 {"2", "수학2", "과학2", "국어2"},
                                                 {"3", "수학3", "과학3", ""}}));

  browser::run_prepared(neis::neis_hakjjong);

  EXPECT_THAT(interaction.boxes, ElementsAre(partial_box("[수학] 나이스 화면의 학생 3명 중 2명 입력\n"
                                                         "[수학] 엑셀에 내용이 없는 나이스 번호: 3\n"
                                                         "[과학] 나이스 화면의 학생 0명 중 0명 입력\n"
                                                         "[과학] 나이스 화면에 없는 엑셀 번호: 1, 2\n"
                                                         "[국어] 나이스 화면의 학생 3명 중 2명 입력\n"
                                                         "[국어] 엑셀에 내용이 없는 나이스 번호: 3\n"
                                                         "엑셀에서 읽지 않은 행:\n"
                                                         "- 엑셀 4행: [국어] 열이 비어 있음")));
  // Student 3 has an empty cell, so the table lacks them in every subject.
  EXPECT_THAT(saved("수학"), ElementsAre("수학1", "수학2", ""));
  EXPECT_THAT(saved("국어"), ElementsAre("국어1", "기존 국어2", ""));
  const auto subject_steps = [](const std::string& subject) {
    return std::vector<std::string>{"combo:과목",  "option:" + subject,        "button:조회",
                                    "button:저장", "return:저장하시겠습니까?", "return:저장되었습니다."};
  };
  auto expected = std::vector<std::string>{"top:학급담임", "menu:학생평가", "leaf:학기말종합의견"};
  for (const auto& subject : {"수학", "과학", "국어"}) {
    const auto steps = subject_steps(subject);
    expected.insert(expected.end(), steps.begin(), steps.end());
  }
  EXPECT_EQ(log(), expected);
  std::vector<std::string> shown;
  for (const auto& step : interaction.progress) shown.push_back(step.text);
  EXPECT_THAT(shown, IsSupersetOf({"학기말종합의견 수학 (1/3과목) 입력 중 3/3 · 3번",
                                   "학기말종합의견 국어 (3/3과목) 입력 중 3/3 · 3번"}));
  // One progress window for the whole task.
  EXPECT_THAT(interaction.progress_ends, ElementsAre(false));
}

// NEIS answers "조회" after 3 s and shows the previous subject's grid and count until
// then: each subject's texts still reach that subject's grid only.
TEST_F(SemesterPasteTest, ASlowQueryIsWaitedForWhileTheOldGridStaysOnScreen) {
  auto page =
      semester_page({{"국어", grid({{"1", ""}, {"2", ""}}, 2)}, {"수학", grid({{"1", ""}, {"2", ""}}, 2)}});
  page["queryDelayMs"] = 3000;
  page["keepGridWhileQuerying"] = true;
  open_neis(page);
  interaction.answer_next_dialog(
      write_students({{"번호", "국어", "수학"}, {"1", "국어1", "수학1"}, {"2", "국어2", "수학2"}}));

  browser::run_prepared(neis::neis_hakjjong);

  EXPECT_THAT(interaction.boxes, ElementsAre(kSuccess));
  EXPECT_THAT(saved("국어"), ElementsAre("국어1", "국어2"));
  EXPECT_THAT(saved("수학"), ElementsAre("수학1", "수학2"));
}

// A query that never brings its grid stops with a box naming the subject, and the
// grid still on screen gets nothing.
TEST_F(SemesterPasteTest, AQueryWithoutAnAnswerStopsBeforeTyping) {
  auto page = semester_page({{"국어", grid({{"1", "이전"}}, 1)}});
  page["keepGridWhileQuerying"] = true;
  page["queryDelayMs"] = 0;
  page["page"] = "학기말종합의견";
  page["queried"] = "국어";
  open_neis(page);
  neis::neis_select_dropdown(browser::driver(), "수학");

  try {
    neis::neis_query(browser::driver(), "수학", std::chrono::seconds(1));
    FAIL() << "the query was taken as answered";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "[ 수학 ] 조회 결과가 1초를 더 기다려도 나이스 화면에 나타나지 않아 작업을 멈췄습니다.\n이 "
              "과목(화면)에는 아무것도 입력하지 않았습니다.\n나이스 화면을 확인하고 다시 시도해 주세요.");
  }
  EXPECT_THAT(texts("국어"), ElementsAre("이전"));
}

// A column that names no subject stops the task before anything is typed, even when
// it is not the first column.
TEST_F(SemesterPasteTest, UnknownSubjectColumnStopsBeforeAnyTyping) {
  open_neis(semester_page({{"국어", grid({{"1", ""}}, 1)}}));
  interaction.answer_next_dialog(write_students({{"번호", "국어", "도덕"}, {"1", "국어1", "도덕1"}}));

  browser::run_prepared(neis::neis_hakjjong);

  EXPECT_THAT(interaction.boxes,
              ElementsAre(RecordedBox{"error", "오류",
                                      "엑셀 파일의 [ 도덕 ] 열과 이름이 같은 과목이 나이스 과목 목록에 "
                                      "없습니다.\n엑셀 파일의 과목명(열 이름)을 나이스의 과목명과 똑같이 "
                                      "고친 뒤 다시 시도해 주세요."}));
  EXPECT_EQ(log(),
            (std::vector<std::string>{"top:학급담임", "menu:학생평가", "leaf:학기말종합의견", "combo:과목"}));
  EXPECT_THAT(texts("국어"), ElementsAre(""));
}

// The stop box: the students typed on the page and what to do with them.
std::string unsaved_text(const std::string& prefix, int count, int typed) {
  const auto students = std::to_string(typed) + "명";
  return prefix + "나이스 화면의 학생 " + std::to_string(count) + "명 중 " + students +
         "을 입력했습니다.\n입력한 " + students +
         "은 아직 저장되지 않았습니다. 나이스 화면에만 있으니, 남기려면 나이스에서 직접 [ 저장 ]을 누르고, "
         "남기지 않으려면 저장하지 말고 그 화면을 나가 주세요.";
}

// The teacher must leave for class and presses "중지" during the fourth row: nothing
// more is typed, "저장" is not pressed, and the box counts the students typed (not the
// one whose text was there already) as on the page unsaved.
TEST_F(BehaviourPasteTest, AStopLeavesTheTypedRowsUnsavedAndSaysSo) {
  open_neis({{"delayMs", 150},
             {"redraw", true},
             {"grids", {{kBehaviour, grid({{"1", ""}, {"2", ""}, {"3", "셋"}, {"4", ""}, {"5", ""}}, 5)}}}});
  interaction.answer_next_dialog(write_students(
      {{"번호", "내용"}, {"1", "하나"}, {"2", "둘"}, {"3", "셋"}, {"4", "넷"}, {"5", "다섯"}}));
  interaction.stop_when([](const ProgressStep& step) { return step.done >= 3; });

  browser::run_prepared(neis::neis_haengteuk);

  EXPECT_THAT(
      interaction.boxes,
      ElementsAre(RecordedBox{"info", "작업 중지", "붙여넣기를 중지했습니다.\n" + unsaved_text("", 5, 2)}));
  EXPECT_THAT(texts(kBehaviour), ElementsAre("하나", "둘", "셋", "", ""));
  EXPECT_THAT(saved(kBehaviour), IsEmpty());
  EXPECT_EQ(log(), behaviour_walk());
  EXPECT_THAT(interaction.progress_ends, ElementsAre(false));
}

// Stopped in the second subject, or while the first was being saved: the first stays
// saved, the second is typed up to the stop and not saved (or not even chosen), the
// rest is never chosen, and the box names them all.
TEST_F(SemesterPasteTest, AStopNamesTheSubjectsSavedBeforeIt) {
  struct StopCase {
    const char* name;
    std::function<bool(const ProgressStep&)> when;
    std::string box;
    std::vector<std::string> steps_after_the_first_subject;
    std::vector<std::string> second_subject_texts;
  };
  const auto shows = [](const char* subject, std::size_t done) {
    return [=](const ProgressStep& step) {
      return step.text.find(subject) != std::string::npos && step.done >= done;
    };
  };
  const StopCase cases[] = {
      {"during the second subject",
       shows("수학", 1),
       "붙여넣기를 중지했습니다.\n저장을 마친 과목: 국어\n" + unsaved_text("[수학] ", 3, 1) +
           "\n입력하지 않은 과목: 과학",
       {"combo:과목", "option:수학", "button:조회"},
       {"수학1", "", ""}},
      {"while the first subject is saved",
       shows("국어", 2),
       "붙여넣기를 중지했습니다.\n저장을 마친 과목: 국어\n입력하지 않은 과목: 수학, 과학",
       {},
       {"", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open_neis(semester_page({{"국어", grid({{"1", ""}, {"2", ""}}, 2)},
                             {"수학", grid({{"1", ""}, {"2", ""}, {"3", ""}}, 3)},
                             {"과학", grid({{"1", ""}}, 1)}}));
    interaction.boxes.clear();
    interaction.answer_next_dialog(write_students({{"번호", "국어", "수학", "과학"},
                                                   {"1", "국어1", "수학1", "과학1"},
                                                   {"2", "국어2", "수학2", "과학2"},
                                                   {"3", "국어3", "수학3", "과학3"}}));
    interaction.stop_when(c.when);

    browser::run_prepared(neis::neis_hakjjong);

    EXPECT_THAT(interaction.boxes, ElementsAre(RecordedBox{"info", "작업 중지", c.box}));
    EXPECT_THAT(saved("국어"), ElementsAre("국어1", "국어2"));
    EXPECT_EQ(texts("수학"), c.second_subject_texts);
    EXPECT_THAT(saved("수학"), IsEmpty());
    auto expected = std::vector<std::string>{
        "top:학급담임",          "menu:학생평가", "leaf:학기말종합의견", "combo:과목",
        "option:국어",           "button:조회",   "button:저장",         "return:저장하시겠습니까?",
        "return:저장되었습니다."};
    expected.insert(expected.end(), c.steps_after_the_first_subject.begin(),
                    c.steps_after_the_first_subject.end());
    EXPECT_EQ(log(), expected);
  }
}

// A record closed for the term shows no "저장": the texts typed stay on the page
// unsaved, so the task fails instead of claiming success, and says how to keep them.
TEST_F(NeisPageTest, APageWithoutSaveFailsWithTheTextsLeftToSave) {
  struct UnsavedCase {
    const char* name;
    browser::TaskPreparation task;
    nlohmann::json page;
    std::string grid;
  };
  auto semester = semester_page({{"국어", grid({{"1", ""}}, 1)}});
  semester["closedForEditing"] = true;
  const UnsavedCase cases[] = {
      {"behavioural comments",
       neis::neis_haengteuk,
       {{"closedForEditing", true}, {"grids", {{kBehaviour, grid({{"1", ""}}, 1)}}}},
       kBehaviour},
      {"end-of-semester comments", neis::neis_hakjjong, semester, "국어"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open_neis(c.page);
    interaction.boxes.clear();
    interaction.answer_next_dialog(
        write_students({{"번호", c.grid == kBehaviour ? "내용" : "국어"}, {"1", "가"}}));

    browser::run_prepared(c.task);

    EXPECT_EQ(interaction.boxes,
              failure_boxes("나이스 화면에서 [ 저장 ] 버튼을 찾지 못해 [ " + c.grid +
                            " ]에 입력한 내용을 저장하지 못했습니다.\n입력한 내용은 아직 나이스 화면에만 "
                            "있습니다. 화면을 떠나지 말고 직접 저장해 주세요.\n다시 실행하면 내용이 두 "
                            "번 들어갑니다."));
    EXPECT_THAT(texts(c.grid), ElementsAre("가"));
    EXPECT_THAT(saved(c.grid), IsEmpty());
  }
}

}  // namespace
}  // namespace tamrivo::test
