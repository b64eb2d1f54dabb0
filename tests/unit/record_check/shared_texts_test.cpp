#include "core/record_check/shared_texts.h"

#include <gtest/gtest.h>

namespace tamrivo::record_check {
namespace {

using Members = std::vector<std::vector<std::size_t>>;

std::vector<SharedGroup> identical(const std::vector<std::string>& texts) {
  return SharedTexts(std::vector<std::string_view>(texts.begin(), texts.end())).identical();
}

std::vector<SharedGroup> common(const std::vector<std::string>& texts) {
  return SharedTexts(std::vector<std::string_view>(texts.begin(), texts.end())).common_sentences();
}

Members members_of(const std::vector<SharedGroup>& groups) {
  Members members;
  for (const auto& group : groups) members.push_back(group.members);
  return members;
}

TEST(SharedTexts, SqueezedTextsCompareEqual) {
  EXPECT_EQ(squeezed("  성실하고\t\t바름.\r\n 친구를  도움. "), "성실하고 바름. 친구를 도움.");
  const std::vector<std::string> texts = {"성실하고 바름.", "다른 문장임.",   " 성실하고  바름. ", "", "   ",
                                          "다른 문장임.",   "성실하고\n바름."};
  const auto groups = identical(texts);
  EXPECT_EQ(members_of(groups), (Members{{0, 2, 6}, {1, 5}}));
  EXPECT_EQ(groups[0].text, "성실하고 바름.");
}

TEST(SharedTexts, ASentenceInMoreThanThirtyPercentOfTheClass) {
  const std::string shared = "친구들과 사이좋게 지내며 학급 일에 앞장섬.";
  // 10 students: the sentence in 4 of them (40 %) counts; in 3 (30 %) it does not.
  std::vector<std::string> texts;
  for (int i = 0; i < 10; ++i) texts.push_back("학생 " + std::to_string(i) + "번은 자기만의 장점이 뚜렷함.");
  for (const int i : {1, 4, 6}) texts[i] += " " + shared;
  EXPECT_TRUE(common(texts).empty());

  texts[8] = shared + " 수학을 좋아함.";  // first, with another sentence after it
  const auto groups = common(texts);
  EXPECT_EQ(members_of(groups), (Members{{1, 4, 6, 8}}));
  EXPECT_EQ(groups[0].text, shared);
}

// A sentence ends at ".", "!", "?" or "。" before a blank or the text's end; a "." inside
// a number does not end it, in texts with only periods and in texts with other marks.
TEST(SharedTexts, SentencesEndAtTheirMarks) {
  const std::vector<std::string> sentences = {
      "친구들과 사이좋게 지내며 학급 일에 앞장섬!",    "친구들과 사이좋게 지내며 학급 일에 앞장섬?",
      "친구들과 사이좋게 지내며 학급 일에 앞장섬。",   "키가 1.5미터로 자랐고 친구들과 사이좋게 지냄.",
      "키가 1.5미터로 자랐고 친구들과 사이좋게 지냄!",
  };
  for (const auto& sentence : sentences) {
    SCOPED_TRACE(sentence);
    std::vector<std::string> texts;
    for (int i = 0; i < 10; ++i)
      texts.push_back("학생 " + std::to_string(i) + "번은 자기만의 장점이 뚜렷함.");
    for (const int i : {1, 4, 6, 8})
      texts[i] += " " + sentence + " 그 밖에 " + std::to_string(i) + "가지 일을 함.";
    const auto groups = common(texts);
    ASSERT_EQ(members_of(groups), (Members{{1, 4, 6, 8}}));
    EXPECT_EQ(groups[0].text, sentence);
  }
}

TEST(SharedTexts, SentencesThatDoNotCount) {
  const std::string shared = "친구들과 사이좋게 지내며 학급 일에 앞장섬.";
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      // Fewer than 3 students, though 2 of 3 is more than 30 %.
      {"two of three", {shared, shared + " 수학을 좋아함.", "책을 좋아하고 꾸준히 읽음."}},
      // Short sentences are too common to mean anything.
      {"short", {"성실함. 가", "성실함. 나", "성실함. 다"}},
      // Whole texts alike: the identical-text finding names them already.
      {"identical", {shared, shared, shared, "책을 좋아하고 꾸준히 읽음."}},
      // Repeated inside one student's text it is still one student.
      {"repeated",
       {shared + " " + shared + " " + shared, "가나다라마바사아자차카.", "책을 좋아하고 꾸준히 읽음."}},
  };
  for (const auto& [name, texts] : cases) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(common(texts).empty());
  }
}

}  // namespace
}  // namespace tamrivo::record_check
