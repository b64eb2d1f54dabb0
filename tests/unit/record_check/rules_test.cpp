/*
 * Tests the rules of the record check from the outside in: sentences run through a Checker with
 * the shipped rules, then rule-file text through parse_rules, then word boundaries and a large
 * rule set on their own. The sentence tests share a fixture that loads the rules under a temporary
 * home, and found_in turns findings into short strings that a table can state. Sentences to flag
 * and near misses stand in two tables, so a rule made wider is also held against text it must
 * leave alone.
 */
#include <gtest/gtest.h>

#include "core/record_check/record_check.h"
#include "core/record_check/rule_file.h"
#include "core/record_check/rule_matcher.h"
#include "support/temp_home.h"

namespace tamrivo::record_check {
namespace {

// "금지 토익 900점": the kind and the words of each finding for one student's text.
std::vector<std::string> found_in(const Checker& checker, const std::string& text) {
  std::vector<std::string> found;
  for (const auto& finding : checker.check(Field::behaviour, {{"1", "", text}})) {
    // The kind is cut from the front of item by bytes. 금지 and 확인 both take 6 bytes in UTF-8, so
    // one length serves both and splits no syllable.
    found.push_back(finding.item.substr(0, std::string("금지").size()) + " " + finding.content);
  }
  return found;
}

class ShippedRules : public ::testing::Test {
 protected:
  test::TempHome home;  // no teacher's rules file
  // Members are initialised in the order they stand, so the temporary home is in place before
  // load_rules runs. Swapped, the result could depend on the machine's own home.
  RuleSet rules = load_rules();
};

TEST_F(ShippedRules, ReadWithoutAProblem) {
  EXPECT_EQ(rules.problems, std::vector<RuleProblem>{});
  // A lower bound leaves room for new rules, while a nearly empty set, which would also have no
  // problems, still fails.
  EXPECT_GE(rules.rules.size(), 20u);
}

TEST_F(ShippedRules, FlagWhatTheRecordRulesForbid) {
  const Checker checker(rules);
  // One string stands for one finding, its words joined by commas. A doubtful word inside a
  // forbidden match gives no second finding: 모의고사 alone is 확인, but with a grade after it only 금지
  // is expected. The last case has seven lone letters: five are listed and the other two only
  // counted, hence 외 2개.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"토익 900점을 받아 영어 실력이 뛰어남.", {"금지 토익 900점"}},
      {"토플 공부를 꾸준히 함.", {"금지 토플"}},
      {"TOEFL 110점과 HSK 5급을 취득함.", {"금지 TOEFL 110점, HSK 5급"}},
      {"JLPT N2에 합격함.", {"금지 JLPT N2"}},
      {"한자능력검정시험 3급에 합격함.", {"금지 한자능력검정시험 3급"}},
      {"3월 모의고사에서 국어 1등급을 받음.", {"금지 모의고사에서 국어 1등급"}},
      {"교외 과학 탐구 대회에서 금상을 수상함.", {"금지 교외 과학 탐구 대회"}},
      {"전국 수학 경시대회에서 대상을 받음.", {"금지 전국 수학 경시대회에서 대상"}},
      {"한국수학올림피아드에 참가함.", {"금지 올림피아드"}},
      {"소논문을 작성하여 학회 발표를 함.", {"금지 소논문, 학회 발표"}},
      {"직접 쓴 동화책을 펴냄.", {"금지 동화책을 펴냄"}},
      {"발명 특허를 출원함.", {"금지 특허"}},
      {"여름 방학에 해외 봉사에 참여하고 어학연수를 다녀옴.", {"금지 해외 봉사, 어학연수"}},
      {"성적 우수 장학생으로 선발됨.", {"금지 장학생"}},
      {"아버지가 변호사로 일하셔서 법에 관심이 많음.", {"금지 아버지가 변호사"}},
      {"어머니께서 의사로 일하시는 병원을 견학함.", {"금지 어머니께서 의사로 일"}},
      {"의사이신 어머니의 영향으로 생명 과학에 관심을 가짐.", {"금지 의사이신 어머니"}},
      {"서울대에 진학하고 싶어 함.", {"금지 서울대"}},
      {"○○대학교 캠프에 참여함.", {"금지 ○○대학교"}},
      {"연세대학교 탐방 후 꿈을 키움.", {"금지 연세대학교"}},
      {"KAIST 영재 캠프에 다녀옴.", {"금지 KAIST"}},
      {"영어학원에서 배운 표현을 발표함.", {"금지 영어학원"}},
      {"방과 후 학원에 다니며 복습함.", {"금지 학원"}},
      {"수학 과외를 받으며 실력을 키움.", {"금지 과외"}},
      {"전국 경시대회에 나가려고 교내 경시대회를 준비함.", {"확인 경시대회"}},
      {"모의고사를 앞두고 계획을 세움.", {"확인 모의고사"}},
      {"Hello 인사를 잘 함.", {"확인 Hello"}},
      {"성실함.  친구를 도움.", {"확인 성실함.  친구를"}},
      {"성실함. \n친구를 도움.", {"확인 성실함. "}},
      {"★ 모범적인 생활 태도 ※ 참고", {"확인 ★, ※"}},
      {"A, B, C, D, E, F, G를 외움.", {"확인 A, B, C, D, E 외 2개"}},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(found_in(checker, text), expected);
  }
}

TEST_F(ShippedRules, LeaveOrdinarySentencesAlone) {
  const Checker checker(rules);
  // Near misses for the table above. Several hold a flagged word inside a longer one, such as 학원
  // in 대학원생 and 입학원서, or 의사 in 의사소통. Others differ by context: a prize at a 교내 contest passes,
  // while 교외 and 전국 contests are flagged.
  const std::vector<std::string> ordinary = {
      "체육대회에서 반 대표로 이어달리기에 참여함.",
      "합창대회에서 지휘를 맡아 친구들을 이끎.",
      "교내 토론 대회에서 최우수상을 받음.",
      "교내 수학 경시대회에서 우수상을 받음.",
      "어머니께 감사하는 마음을 편지로 씀.",
      "학부모 공개 수업에서 모둠 대표로 발표함.",
      "부모님과 의사소통을 잘 하며 자신의 의사 표현이 분명함.",
      "부모님께서 기뻐하셨고 학급 회장으로 선출됨.",
      "과학 원리를 탐구하고 수학원리와 과학원리를 연결함.",
      "대학원생 멘토와 함께 실험함.",
      "입학원서 쓰는 법을 배움.",
      "서울대공원으로 현장체험학습을 다녀옴.",
      "고려대장경에 대해 조사하여 발표함.",
      "교과외 활동과 과외 활동에 적극적으로 참여함.",
      "배구에서 토스를 정확하게 함.",
      "장학사 선생님의 수업 참관에서 발표함.",
      "위인의 저서를 읽고 독후감을 씀.",
      "중학교 생활에 잘 적응함.",
      "책임감이 강하고 성실함. 친구들과 사이좋게 지냄.",
      "1학기 동안 100권의 책을 읽음.",
  };
  for (const auto& text : ordinary) {
    SCOPED_TRACE(text);
    EXPECT_EQ(found_in(checker, text), std::vector<std::string>{});
  }
  // TEPS inside another word is no language test; the word is still Latin letters.
  EXPECT_EQ(found_in(checker, "여러 STEPS를 거쳐 완성함."), std::vector<std::string>{"확인 STEPS"});
}

TEST(RuleFile, GoodLinesCountAndBadOnesAreNamed) {
  const std::string text =
      "\xEF\xBB\xBF# 우리 학교 규칙\n"
      "\n"
      "교명\t확인\t단어:한빛고, 한빛고등학교\t예\t학교 이름은 적지 않습니다\r\n"
      "브랜드\t금지\t패턴:(갤럭시|아이폰)\t아니오\t상품 이름은 기재할 수 없습니다\n"
      "칸부족\t금지\t단어:가\n"
      "종류틀림\t주의\t단어:가\t예\t이유\n"
      "접두없음\t금지\t가나다\t예\t이유\n"
      "빈단어\t금지\t단어: , \t예\t이유\n"
      "패턴틀림\t금지\t패턴:(가\t예\t이유\n"
      "빈패턴\t금지\t패턴:가*\t예\t이유\n"
      "단위틀림\t금지\t단어:가\t네\t이유\n"
      "이유없음\t금지\t단어:가\t예\t \n"
      "교명\t금지\t단어:나\t예\t이유\n"
      "어학시험\t금지\t단어:다\t예\t이유\n";
  // The third argument holds rules that exist already. Their ids are taken, so 어학시험 clashes though
  // the text has it once, but they are not returned: the set has just the two good lines.
  const RuleSet set =
      parse_rules(text, "점검규칙.txt", {Rule{"어학시험", RuleKind::forbidden, "토익", false, "x", {}}});
  ASSERT_EQ(set.rules.size(), 2u);
  EXPECT_EQ(set.rules[0].id, "교명");
  EXPECT_EQ(set.rules[0].kind, RuleKind::doubtful);
  EXPECT_EQ(set.rules[0].pattern, "한빛고|한빛고등학교");
  EXPECT_TRUE(set.rules[0].whole_word);
  EXPECT_EQ(set.rules[1].reason, "상품 이름은 기재할 수 없습니다");
  const std::string name = "점검규칙.txt";
  EXPECT_EQ(set.problems,
            (std::vector<RuleProblem>{
                {name, 5,
                 "칸이 5개(번호, 종류, 찾는 말, 단어 단위, 이유)가 아니고 3개입니다 (칸은 탭으로 나눕니다)"},
                {name, 6, "종류는 '금지' 또는 '확인'이어야 합니다"},
                {name, 7, "찾는 말은 '단어:' 또는 '패턴:'으로 시작해야 합니다"},
                {name, 8, "찾는 단어가 없습니다"},
                {name, 9, "찾는 패턴을 해석할 수 없습니다"},
                {name, 10, "찾는 패턴이 빈 글에도 맞습니다"},
                {name, 11, "단어 단위 칸은 '예' 또는 '아니오'여야 합니다"},
                {name, 12, "이유가 비어 있습니다"},
                {name, 13, "규칙 번호 '교명'이(가) 이미 있습니다"},
                {name, 14, "규칙 번호 '어학시험'이(가) 이미 있습니다"},
            }));
}

TEST(RuleMatcher, WholeWordsStandAlone) {
  // Offsets count bytes, three to a Hangul syllable: 학원 is 3 to 9 in 대학원, and 7 to 13 in 영어 학원,
  // after two syllables and a blank.
  const std::vector<std::tuple<std::string, std::size_t, std::size_t, bool>> cases = {
      {"HSK 5급", 0, 3, true},    {"HSK에서", 0, 3, true},  // a particle after Latin letters
      {"STEPS", 1, 5, false},                               // a Latin word runs on before
      {"TEPSA", 0, 4, false},                               // and after
      {"학원에서", 0, 6, true},                             // a particle after a Hangul word
      {"대학원", 3, 9, false},                              // a Hangul word runs into it
      {"영어 학원", 7, 13, true}, {"(학원)", 1, 7, true},
  };
  for (const auto& [text, begin, end, alone] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(stands_alone(text, begin, end), alone);
  }
}

// Many rules in one set still give each its own words; a rule that the set cannot take
// (only possible for rules that did not come through parse_rules) must not put the
// others out of step.
TEST(RuleMatcher, EachRuleKeepsItsOwnWords) {
  for (const bool with_broken_rule : {false, true}) {
    SCOPED_TRACE(with_broken_rule);
    std::vector<Rule> rules;
    for (int i = 0; i < 300; ++i) {
      // The closing 번 keeps the words apart: without it, 낱말25 would also be found at the start of
      // 낱말250.
      rules.push_back(
          {"w" + std::to_string(i), RuleKind::forbidden, "낱말" + std::to_string(i) + "번", false, "r", {}});
    }
    // At index 5 the broken rule stands before both rules looked for, moving w7 to 8 and w250 to
    // 251.
    if (with_broken_rule)
      rules.insert(rules.begin() + 5, Rule{"broken", RuleKind::forbidden, "(", false, "r", {}});
    const RuleMatcher matcher(rules);
    // 낱말7번 occurs twice here, yet its hit is expected to list it once.
    const auto hits = matcher.find("낱말7번과 낱말250번, 다시 낱말7번");
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(matcher.rules()[hits[0].rule].id, "w7");
    EXPECT_EQ(hits[0].words, std::vector<std::string>{"낱말7번"});
    EXPECT_EQ(matcher.rules()[hits[1].rule].id, "w250");
  }
}

}  // namespace
}  // namespace tamrivo::record_check
