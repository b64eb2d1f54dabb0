/*
 * Checks how a subject's comments are drawn: one sentence from each group, trimmed and joined with
 * single blanks, for as many students as asked. The expected values cover the joined text, the
 * length limit of a cell, the even spread of the draws, the number of different comments and the
 * rule against needless repeats. The tests that depend on chance reseed the shared random source
 * before drawing, so each run repeats the same draws.
 */
#include "core/comments/random_comment.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/comments/random_choice.h"
#include "core/errors.h"
#include "support/scripted_interaction.h"

namespace tamrivo {
namespace {

// Takes the groups by value, so moving the sentences out leaves the caller's const case table
// untouched. The sheet name 국어 is the one the length error quotes further down.
workbook::SubjectCriteria subject(std::vector<std::vector<std::string>> groups) {
  workbook::SubjectCriteria criteria{"국어", {}};
  for (auto& sentences : groups) criteria.groups.push_back({1, std::move(sentences)});
  return criteria;
}

TEST(RandomComment, JoinsTrimmedSentencesWithSingleBlanks) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> groups;
    std::string comment;
  };
  // A blank-only sentence is trimmed to nothing but keeps its place in the join: 앞, nothing and 뒤
  // give two blanks in a row. At the end the leftover blank goes as well, so the joined text is
  // trimmed too. A tab inside a sentence is dropped, while a line break or a double blank inside
  // stays.
  const std::vector<Case> cases = {
      {"tabs and blanks around", {{"\t 바르게 \t"}, {"  성실함\n"}}, "바르게 성실함"},
      {"unicode white space around", {{"\u3000바르게\u00A0"}, {"성실함\u2003"}}, "바르게 성실함"},
      {"tab inside", {{"바르\t게"}, {"성실함"}}, "바르게 성실함"},
      {"blanks inside stay", {{"바르게  자람"}}, "바르게  자람"},
      {"line break inside stays", {{"첫 줄\n둘째 줄"}, {"끝"}}, "첫 줄\n둘째 줄 끝"},
      {"blank-only sentence leaves two blanks", {{"앞"}, {"   "}, {"뒤"}}, "앞  뒤"},
      {"blank-only sentence at the end", {{"앞"}, {" \t "}}, "앞"},
      {"no criteria", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No group here has more than one sentence, so the draw has no choice and both students must
    // get the same comment, whatever the seed.
    EXPECT_EQ(comments::draw_subject_comments(subject(c.groups), 2),
              (std::vector<std::string>{c.comment, c.comment}));
  }
}

std::string repeated(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// What a cell holds is counted in characters, as the saved workbook counts them.
TEST(RandomComment, RefusesACommentLongerThanACell) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> groups;
    bool fits;
  };
  // The joining blank counts too: 32,765 + 1 + 1 is exactly 32,767 and fits, while 32,766 + 1 + 1
  // is one over. 가 takes three bytes in UTF-8, so counting bytes would refuse the first two cases.
  // The last case fits only if trimming comes before counting.
  const std::vector<Case> cases = {
      {"one cell full of Hangul", {{repeated("가", 32'767)}}, true},
      {"full after joining", {{repeated("가", 32'765)}, {"나"}}, true},
      {"one over after joining", {{repeated("가", 32'766)}, {"나"}}, false},
      {"blanks trimmed away first", {{"   " + repeated("a", 32'767) + "\t "}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new recorder for each case keeps the error box of one case out of the next one's check.
    test::ScriptedInteraction ui;
    if (c.fits) {
      EXPECT_EQ(comments::draw_subject_comments(subject(c.groups), 2).size(), 2u);
      EXPECT_TRUE(ui.boxes.empty());
      continue;
    }
    EXPECT_THROW(comments::draw_subject_comments(subject(c.groups), 2), UserError);
    EXPECT_EQ(ui.boxes, (std::vector<test::RecordedBox>{
                            {"error", "오류",
                             "'국어' 시트에서 만든 평어가 32,767자를 넘습니다.\n"
                             "엑셀 셀 하나에는 32,767자까지만 넣을 수 있으니 문장을 줄여주세요."}}));
  }
}

// Every possible comment must come out with its share: draws are uniform within a
// group and independent between groups and students.
TEST(RandomComment, DrawsEachPossibleCommentWithItsShare) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> groups;
    std::vector<std::string> possible;
  };
  const std::vector<Case> cases = {
      {"two sentences then one", {{"A", "B"}, {"C"}}, {"A C", "B C"}},
      {"two groups of two", {{"A", "B"}, {"C", "D"}}, {"A C", "A D", "B C", "B D"}},
      {"one group of three", {{"A", "B", "C"}}, {"A", "B", "C"}},
  };
  // With four possible comments each share is 0.25, so a count from 400 to 600 passes. The rule
  // that students differ while they can fixes only the first few draws, too few to shift a share
  // noticeably.
  constexpr std::size_t students = 2000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    comments::seed_random_source(20240301);
    std::map<std::string, std::size_t> counts;
    for (const auto& comment : comments::draw_subject_comments(subject(c.groups), students))
      ++counts[comment];

    // This has to come before the loop, because counts[comment] adds an entry for a comment that
    // was never drawn. Together with the shares below it also shows that nothing outside the list
    // came out.
    ASSERT_EQ(counts.size(), c.possible.size());
    const double share = 1.0 / static_cast<double>(c.possible.size());
    for (const auto& comment : c.possible) {
      SCOPED_TRACE(comment);
      // 0.05 is more than four standard deviations for 2000 draws.
      EXPECT_NEAR(static_cast<double>(counts[comment]) / students, share, 0.05);
    }
  }
}

TEST(RandomComment, CountsTheDifferentCommentsTheCriteriaCanMake) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> groups;
    std::size_t cap;
    std::size_t possible;
  };
  // Seven groups of a thousand make 10^21 combinations, more than 64 bits can hold, so the count
  // has to stop at the cap instead of multiplying to the end.
  std::vector<std::string> thousand;
  for (int i = 0; i < 1000; ++i) thousand.push_back("문장" + std::to_string(i));
  // Sentences are compared after trimming: "A", " A\t" and "A" are one sentence, so that case
  // makes 1 x 2 = 2 comments. Without criteria there is still one, the empty comment. Three by
  // three would make 9, but the cap of 4 is returned.
  const std::vector<Case> cases = {
      {"two then one", {{"A", "B"}, {"C"}}, 100, 2},
      {"sentences alike once joined", {{"A", " A\t", "A"}, {"C", "D"}}, 100, 2},
      {"no criteria", {}, 100, 1},
      {"more than the class", {{"A", "B", "C"}, {"D", "E", "F"}}, 4, 4},
      {"a product beyond any count",
       {thousand, thousand, thousand, thousand, thousand, thousand, thousand},
       100,
       100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(comments::distinct_comments(subject(c.groups), c.cap), c.possible);
  }
}

// Whatever the draws, no two students share a comment while the criteria can still
// make one that no one has; once they cannot, the rest are drawn as before.
TEST(RandomComment, NoTwoStudentsShareACommentWhileAnotherIsLeft) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> groups;
    std::size_t students;
    std::size_t different;
  };
  std::vector<std::string> ten;
  for (int i = 0; i < 10; ++i) ten.push_back("문장" + std::to_string(i));
  // The first case leaves no slack: 2 x 3 = 6 comments for 6 students, so the last student must
  // get the only one left. In the last case two comments serve five students, and both must still
  // appear.
  const std::vector<Case> cases = {
      {"exactly enough", {{"가", "나"}, {"다", "라", "마"}}, 6, 6},
      {"plenty", {ten, ten}, 30, 30},
      {"too few", {{"가", "나"}}, 5, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One seed could pass by luck, twenty hardly: six independent draws from six comments all
    // differ in only 720 of 46,656 cases, about 1.5 percent.
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
      comments::seed_random_source(seed);
      const auto comments = comments::draw_subject_comments(subject(c.groups), c.students);
      EXPECT_EQ(std::set<std::string>(comments.begin(), comments.end()).size(), c.different) << seed;
    }
  }
}

}  // namespace
}  // namespace tamrivo
