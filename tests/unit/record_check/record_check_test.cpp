/*
 * Runs check_texts over small made-up classes and compares the exact Korean lines a teacher would
 * read, their order included. Most cases share a fixture with a temporary home, into which some
 * write a rules file before checking, so that file's rules and the shipped ones are seen working
 * together. The findings then feed the other half of the tests: the text shown before pasting and
 * the closing line that counts students. A last test covers the step before checking, turning a
 * workbook table into the texts to check.
 */
#include "core/record_check/record_check.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/record_check/check_sheet.h"
#include "core/settings/local_settings.h"
#include "support/temp_home.h"

namespace tamrivo::record_check {
namespace {

// Each "가" is three bytes in UTF-8 and counts as 3 towards the limit, so hangul(500) lands exactly
// on 1,500 and hangul(501) gives 1,503.
std::string hangul(std::size_t characters) {
  std::string text;
  for (std::size_t i = 0; i < characters; ++i) text += "가";
  return text;
}

// Keeps the order of the findings, so comparing its result also pins the order in which
// check_texts reports them.
std::vector<std::string> lines_of(const std::vector<Finding>& findings) {
  std::vector<std::string> lines;
  for (const auto& finding : findings) lines.push_back(finding.line);
  return lines;
}

class RecordCheck : public ::testing::Test {
 protected:
  void write_teacher_rules(const std::string& bytes) {
    // The home directory may not exist yet, and writing a file does not create its parent; an
    // existing directory is no error here.
    std::filesystem::create_directories(settings::HOME_DIR());
    test::write_file(teacher_rules_file(), bytes);
  }

  // GoogleTest builds a new fixture for each test, so this is set up before a test body writes
  // rules and ends with that test.
  test::TempHome home;
};

TEST_F(RecordCheck, LengthOverTheLimitIsNamedWithTheBytes) {
  const std::string over = hangul(600) + std::string(40, 'a');  // 1,840 bytes
  const std::vector<StudentText> texts = {
      {"19", "", hangul(500)},  // exactly 1,500 bytes: kept whole
      {"20", "", over},
      {"21", "", hangul(499) + "\n"},  // 1,497 + a line break of 2 = 1,499
  };
  // The limit itself is still allowed: 500 characters of 3 bytes give no length finding. Only the
  // first finding is compared, so other checks may add more after it.
  const auto findings = check_texts(Field::behaviour, texts);
  ASSERT_GE(findings.size(), 1u);
  EXPECT_EQ(findings[0], (Finding{{"20"},
                                  "",
                                  "나이스 제한 초과",
                                  "1,840바이트",
                                  "20번: 1,840바이트 — 나이스 제한 1,500바이트를 넘어 잘립니다"}));
  EXPECT_EQ(lines_of(check_texts(Field::behaviour, {{"1", "", hangul(501)}})),
            std::vector<std::string>{"1번: 1,503바이트 — 나이스 제한 1,500바이트를 넘어 잘립니다"});
}

TEST_F(RecordCheck, APageLimitWins) {
  const std::vector<StudentText> texts = {{"3", "국어", hangul(400)}};
  // 400 characters are 1,200 bytes: over a page limit of 1,000, under one of 2,000. With 0 the
  // usual 1,500 applies; taken literally, 0 would report every text that isn't empty.
  EXPECT_EQ(lines_of(check_texts(Field::semester, texts, 1'000)),
            std::vector<std::string>{"[국어] 3번: 1,200바이트 — 나이스 제한 1,000바이트를 넘어 잘립니다"});
  EXPECT_TRUE(check_texts(Field::semester, texts, 2'000).empty());
  EXPECT_TRUE(check_texts(Field::semester, texts, 0).empty());  // no limit a grid means
}

TEST_F(RecordCheck, EveryFindingNamesTheStudentAndTheWords) {
  const std::string shared = "밝고 명랑한 성격으로 친구들과 잘 어울림.";
  const std::vector<StudentText> texts = {
      {"3", "", shared},
      {"7", "", "토익 900점을 받아 영어에 자신감을 가짐."},
      {"15", "", " 밝고 명랑한  성격으로 친구들과 잘 어울림."},
      {"16", "", "   "},  // blank: nothing to check
      {"22", "", shared},
  };
  // Findings about single students come first in the order of the texts, and groups with the same
  // text follow. Number 15 differs from 3 and 22 only in blanks, yet joins their group, so blanks
  // don't count in that comparison. Its double blank is still reported on its own.
  EXPECT_EQ(lines_of(check_texts(Field::behaviour, texts)),
            (std::vector<std::string>{
                "7번: '토익 900점' — 공인어학시험 성적은 기재할 수 없습니다",
                "15번: '명랑한  성격으로' — 빈칸이 두 칸 이상 이어집니다. 확인해 주세요",
                "3번, 15번, 22번: 같은 내용",
            }));
}

TEST_F(RecordCheck, SemesterCommentsCompareWholeCommentsWithinASubject) {
  const std::string sentence = "글의 중심 내용을 정확하게 파악하여 요약함.";
  const std::vector<StudentText> texts = {
      {"1", "국어", sentence + " 발표를 잘함."}, {"2", "국어", sentence + " 글씨가 바름."},
      {"3", "국어", sentence + " 발표를 잘함."}, {"4", "국어", sentence + " 토론에 앞장섬."},
      {"1", "수학", sentence + " 글씨가 바름."},  // the same as 2's 국어: another subject
  };
  // All four 국어 comments open with the same sentence, but only 1 and 3 agree as a whole, so a
  // shared sentence alone gives no finding for this field.
  const auto findings = check_texts(Field::semester, texts);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].line, "[국어] 1번, 3번: 같은 내용");
  EXPECT_EQ(findings[0].subject, "국어");
  EXPECT_EQ(findings[0].numbers, (std::vector<std::string>{"1", "3"}));
}

TEST_F(RecordCheck, ABehaviourSentenceSharedAcrossTheClass) {
  const std::string shared = "친구들과 사이좋게 지내며 학급 일에 앞장섬.";
  const std::vector<StudentText> texts = {
      {"1", "", "수학을 좋아하고 문제를 끈기 있게 품. " + shared},
      {"2", "", shared + " 책을 즐겨 읽고 독후감을 잘 씀."},
      {"3", "", "운동을 좋아하여 체육 시간에 활발함. " + shared},
      {"4", "", "그림 그리기에 재능이 있어 미술 시간에 돋보임."},
  };
  // Three of four students are 75%, well over the 30% mark. The sentence is recognised whether it
  // ends a text or begins one, so texts are compared sentence by sentence here.
  EXPECT_EQ(
      lines_of(check_texts(Field::behaviour, texts)),
      std::vector<std::string>{"1번, 2번, 3번: 같은 문장 '친구들과 사이좋게 지내며 학급 일에 앞장섬.' — 반의 "
                               "30%가 넘는 학생에게 같은 문장이 있습니다. 확인해 주세요"});
}

TEST_F(RecordCheck, TheTeachersOwnRulesCountAndABadLineIsNamed) {
  write_teacher_rules(
      "# 우리 학교\n"
      "교명\t확인\t단어:한빛고\t예\t학교 이름은 적지 않습니다. 확인해 주세요\n"
      "틀린줄\t금지\t단어:가\n");
  const auto findings = check_texts(Field::behaviour, {{"4", "", "한빛고 축제에서 사회를 봄."}});
  EXPECT_EQ(lines_of(findings), (std::vector<std::string>{
                                    "점검규칙.txt 3번째 줄: 칸이 5개(번호, 종류, 찾는 말, 단어 단위, 이유)가 "
                                    "아니고 3개입니다 (칸은 탭으로 "
                                    "나눕니다) — 이 규칙은 빼고 점검했습니다",
                                    "4번: '한빛고' — 학교 이름은 적지 않습니다. 확인해 주세요",
                                }));
  // A broken rule belongs to no student, so its finding carries no numbers and closing_line leaves
  // it out of the count.
  EXPECT_TRUE(findings[0].numbers.empty());
  EXPECT_EQ(findings[0].item, "점검 규칙 오류");
}

TEST_F(RecordCheck, AnUnreadableTeachersFileIsNamedAndTheShippedRulesStillCount) {
  write_teacher_rules("\xFF\xFF\t\xFF\n");  // neither UTF-8 nor the legacy code page
  EXPECT_EQ(lines_of(check_texts(Field::behaviour, {{"7", "", "토플 공부를 함."}})),
            (std::vector<std::string>{
                "점검규칙.txt: 글자를 읽을 수 없습니다. UTF-8로 저장해 주세요 — 이 규칙은 빼고 점검했습니다",
                "7번: '토플' — 공인어학시험 성적은 기재할 수 없습니다"}));
}

TEST_F(RecordCheck, TheBoxShowsTwentyLinesThenTheRest) {
  std::vector<StudentText> texts;
  for (int i = 1; i <= 25; ++i) texts.push_back({std::to_string(i), "", "토플 " + std::to_string(i) + "0점"});
  const auto findings = check_texts(Field::behaviour, texts);
  ASSERT_EQ(findings.size(), 25u);
  const std::string text = pre_paste_text(findings);
  EXPECT_TRUE(text.starts_with("1번: '토플 10점' — 공인어학시험 성적은 기재할 수 없습니다\n2번: ")) << text;
  EXPECT_TRUE(text.ends_with("\n20번: '토플 200점' — 공인어학시험 성적은 기재할 수 없습니다\n외 5건"))
      << text;
  // Twenty finding lines and the "외 5건" line make 21 lines with 20 breaks between them and none at
  // the end.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 20);

  // Exactly twenty findings fit, so no line about a rest is added.
  const std::vector<Finding> twenty(findings.begin(), findings.begin() + 20);
  EXPECT_FALSE(pre_paste_text(twenty).ends_with("건"));
  EXPECT_EQ(pre_paste_text({}), "");
  EXPECT_EQ(std::string(PRE_PASTE_TITLE), "입력 전 점검");
}

// Texts come from workbooks the teacher edits: broken UTF-8, control bytes and odd
// line breaks are checked like any text, never a crash.
TEST_F(RecordCheck, BrokenTextsAreCheckedLikeAnyOther) {
  // The length 7 is needed for number 2: 3 bytes, a NUL and 3 more. Without it the string would
  // end at the NUL.
  const std::vector<StudentText> texts = {
      {"1", "", "\xFF\xFE 학원\x80에서"},
      {"2", "", std::string("가\0나", 7)},
      {"3", "", "\xED\x95"},
      {"4", "", "TOEIC\r"},
      {"5", "", "\x80\x80\x80"},
      {"6", "", "끝 \r\n"},
  };
  std::vector<Finding> findings;
  ASSERT_NO_THROW(findings = check_texts(Field::behaviour, texts));
  // Number 1's word is found between broken bytes. Number 6's blank counts as trailing although CR
  // LF follows it, while number 4's lone CR is no trailing blank.
  EXPECT_EQ(lines_of(findings), (std::vector<std::string>{
                                    "1번: '학원' — 사교육(학원, 과외)에 관한 내용은 기재할 수 없습니다",
                                    "4번: 'TOEIC' — 공인어학시험 성적은 기재할 수 없습니다",
                                    "6번: '끝 ' — 줄 끝에 빈칸이 있습니다. 확인해 주세요",
                                }));
}

TEST_F(RecordCheck, ClosingLineCountsStudentsOnce) {
  const std::vector<Finding> findings = {
      {{"3"}, "", "a", "", ""}, {{"3", "5"}, "", "b", "", ""}, {{}, "", "점검 규칙 오류", "", ""}};
  // Student 3 is in two findings but counts once, and the rule error adds nobody: 3 and 5 make
  // two.
  EXPECT_EQ(students_named(findings), 2u);
  EXPECT_EQ(closing_line(findings), "점검에서 2명의 문장을 확인해 주세요. (엑셀의 '점검' 시트)");
  EXPECT_EQ(closing_line({}), "");
}

TEST(TextsFromTable, TakesTheTextColumnsInRowOrder) {
  workbook::StudentTable table;
  table.columns = {"특성", "국어", "내용", "수학"};
  table.keys = {"1", "2"};
  table.cells.push_back({"밝음", "국어1", "내용1", "수학1"});
  table.cells.push_back({"차분함", "국어2", "내용2", "수학2"});

  const auto behaviour = texts_from_table(table, Field::behaviour, {});
  ASSERT_EQ(behaviour.size(), 2u);
  EXPECT_EQ(behaviour[1].number, "2");
  EXPECT_EQ(behaviour[1].subject, "");
  EXPECT_EQ(behaviour[1].text, "내용2");

  // 과학 has no column and is skipped, leaving two subjects for each of two students. Texts run
  // student by student, so index 1 is still student 1 and index 2 starts student 2.
  const auto semester = texts_from_table(table, Field::semester, {"국어", "과학", "수학"});
  ASSERT_EQ(semester.size(), 4u);
  EXPECT_EQ(semester[1].subject, "수학");
  EXPECT_EQ(semester[1].text, "수학1");
  EXPECT_EQ(semester[2].number, "2");
  EXPECT_EQ(semester[2].text, "국어2");
}

}  // namespace
}  // namespace tamrivo::record_check
