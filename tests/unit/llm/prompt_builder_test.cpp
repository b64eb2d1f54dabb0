/*
 * Pins the exact prompt text and the way student notes are cut into batches, without any server.
 * Small helpers count characters, split text into lines and build numbered notes, so that a
 * changed blank or line break shows up as a failed check.
 */
#include "core/llm/prompt_builder.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tamrivo::llm {
namespace {

// Counts the bytes that do not continue a UTF-8 character, those not of the form 10xxxxxx. "초등학교"
// has 12 bytes but counts as 4.
std::size_t code_points(const std::string& text) {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// The rest after the last line break is added even when empty, so 24 breaks give 25 lines and an
// empty text gives one.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (auto end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

const std::string blanks8(8, ' ');

TEST(HaengteukSystemPromptTest, ElementaryPromptHasItsExactShape) {
  const std::string prompt = build_haengteuk_system_prompt();
  EXPECT_EQ(code_points(prompt), 886u);
  EXPECT_EQ(std::count(prompt.begin(), prompt.end(), '\n'), 24);
  const auto lines = lines_of(prompt);
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], blanks8 + "당신은 학생들의 따뜻한 초등학교 담임 선생님입니다.");
  // The two blanks at the end belong to the expected text.
  EXPECT_EQ(lines[4], blanks8 +
                          "단, 부정적인 특성은 절대 그대로 표현하지 말고, 학생의 성장 가능성과 긍정적인 면을 "
                          "강조하여 좋게 포장하세요.  ");
  EXPECT_EQ(lines[5], blanks8 + "문장 종결 어미는 '~함', '~음' 형태의 공식적인 문어체로 작성하세요.  ");
  EXPECT_EQ(lines[8], blanks8);
  EXPECT_EQ(lines[11], std::string(10, ' ') + "\"1\":\"책임감이 강하고 성실함. 생활 태도가 모범적임.\",");
  EXPECT_EQ(lines[14], "");
  EXPECT_EQ(lines[20], "");
  EXPECT_EQ(
      lines[22],
      blanks8 +
          "다음은 학생 번호별 학생들의 특성입니다. 각 번호에 맞춰 학생별 공식적인 문장으로 바꾸어 주세요.");
  // The prompt ends in eight blanks without a line break, and the user text follows directly after
  // them.
  EXPECT_EQ(lines[24], blanks8);
}

TEST(HaengteukSystemPromptTest, SchoolLevelGoesInUnchangedAtThreePlaces) {
  const std::string prompt = build_haengteuk_system_prompt("유치원");
  const auto lines = lines_of(prompt);
  // The text without the level has 874 characters. Three places times the 3 of "유치원" give 883; the
  // default "초등학교" with 4 gives the 886 checked above.
  EXPECT_EQ(code_points(prompt), 874u + 3 * 3);
  EXPECT_EQ(lines[1], blanks8 + "당신은 학생들의 따뜻한 유치원 담임 선생님입니다.");
  EXPECT_NE(lines[2].find(", 유치원 생활 전반을"), std::string::npos);
  EXPECT_NE(lines[3].find("하나의 문장으로 유치원급에 맞는"), std::string::npos);
  EXPECT_EQ(prompt.find("school_level"), std::string::npos);
  EXPECT_EQ(prompt.find("초등학교"), std::string::npos);
}

TEST(HaengteukUserTextTest, NotesGoInUnchangedOnePerLine) {
  const NoteEntries batch = {{"1", "책임감이 강함"}, {"52", "\"축구\"를 잘함\n밝음"}};
  // Quotes and line breaks inside a note are not escaped, so the result only resembles JSON. The
  // last entry has no comma.
  EXPECT_EQ(build_haengteuk_user_text(batch), "{\n 1: \"책임감이 강함\",\n 52: \"\"축구\"를 잘함\n밝음\"\n}");
  EXPECT_EQ(build_haengteuk_user_text({{"7", "x"}}), "{\n 7: \"x\"\n}");
}

NoteEntries numbered(int count) {
  NoteEntries entries;
  for (int n = 1; n <= count; ++n) entries.emplace_back(std::to_string(n), "특성 " + std::to_string(n));
  return entries;
}

TEST(SplitFullDictIntoBatchTest, CutsConsecutiveRunsInOrder) {
  const struct {
    int entries;
    std::size_t batch_size;
    std::vector<std::size_t> sizes;
  } cases[] = {
      {25, 10, {10, 10, 5}}, {30, 10, {10, 10, 10}}, {0, 10, {}}, {3, 10, {3}}, {9, 4, {4, 4, 1}},
  };
  for (const auto& c : cases) {
    const auto batches = split_full_dict_into_batch(numbered(c.entries), c.batch_size);
    std::vector<std::size_t> sizes;
    NoteEntries joined;
    for (const auto& batch : batches) {
      sizes.push_back(batch.size());
      joined.insert(joined.end(), batch.begin(), batch.end());
    }
    EXPECT_EQ(sizes, c.sizes) << c.entries << " by " << c.batch_size;
    // Joining the batches must restore the input, so nothing is lost, repeated or reordered.
    EXPECT_EQ(joined, numbered(c.entries));
  }
  EXPECT_EQ(split_full_dict_into_batch(numbered(5)).size(), 2u);
  EXPECT_THROW(split_full_dict_into_batch(numbered(5), 0), std::invalid_argument);
}

}  // namespace
}  // namespace tamrivo::llm
