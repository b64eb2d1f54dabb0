#include "core/neis/text_as_keys.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "support/scripted_interaction.h"

namespace tamrivo {
namespace {

struct TypeableCase {
  std::string text;
  bool typeable;
};

// What WebDriver would press as a key must never reach a NEIS grid as typed text.
TEST(CheckTypeableTest, RefusesCharactersThatWebDriverPressesAsKeys) {
  const std::vector<TypeableCase> cases = {
      {"줄바꿈\n과 \r 은 입력됨", true},
      {"탭\t문자", false},
      {"백스페이스\b", false},
      {"DEL\x7F", false},
      {"WebDriver Tab \xEE\x80\x84", false},         // U+E004
      {"마지막 키 \xEE\x81\x9D", false},             // U+E05D
      {"키가 아닌 사용자 문자 \xEE\x81\x9E", true},  // U+E05E
      {"옛한글 등 \xEF\xA3\xBF", true},              // U+F8FF
      {"그림 문자 \xF0\x9F\x98\x80", true},          // U+1F600
  };
  for (const auto& [text, typeable] : cases) {
    test::ScriptedInteraction interaction;
    workbook::StudentTable table{{"이름", "내용"}, {"1", "12"}, {{"가", "정상"}, {"나", text}}, {}};
    if (typeable) {
      EXPECT_NO_THROW(neis::check_typeable(table, {"내용"})) << text;
      continue;
    }
    EXPECT_THROW(neis::check_typeable(table, {"이름", "내용"}), UserError) << text;
    ASSERT_EQ(interaction.boxes.size(), 1u);
    EXPECT_EQ(interaction.boxes[0].title, "오류");
    EXPECT_EQ(
        interaction.boxes[0].text,
        "엑셀 파일의 12번 학생 [ 내용 ] 칸에 나이스에 입력할 수 없는 문자(탭 등)가 있습니다.\n그 문자를 "
        "지우고 다시 시도해 주세요.");
  }
}

// Bytes that are no UTF-8 text cannot be sent to the browser; the teacher is told
// which cell to write again.
TEST(CheckTypeableTest, RefusesBytesThatAreNoUtf8Text) {
  const std::string cases[] = {
      "완성형 코드 \xB0\xA1",  // "가" in the Korean legacy code page
      "반쪽 \xED\xA0\x80",     // a UTF-16 surrogate
      "길게 쓴 \xC0\xAF",      // an overlong "/"
      "잘린 \xEA\xB0",         // the first two bytes of "가"
  };
  for (const auto& text : cases) {
    test::ScriptedInteraction interaction;
    workbook::StudentTable table{{"국어"}, {"3"}, {{text}}, {}};
    EXPECT_THROW(neis::check_typeable(table, {"국어"}), UserError) << text;
    ASSERT_EQ(interaction.boxes.size(), 1u);
    EXPECT_EQ(
        interaction.boxes[0].text,
        "엑셀 파일의 3번 학생 [ 국어 ] 칸의 글자를 읽을 수 없습니다(UTF-8이 아닌 글자).\n그 칸의 내용을 "
        "다시 입력하여 저장한 뒤 다시 시도해 주세요.");
  }
}

TEST(CheckTypeableTest, LooksOnlyAtTheColumnsThatAreTyped) {
  test::ScriptedInteraction interaction;
  workbook::StudentTable table{{"메모", "내용"}, {"1"}, {{"탭\t", "정상"}}, {}};
  EXPECT_NO_THROW(neis::check_typeable(table, {"내용"}));
}

// A lone "\r" (old Mac line ends, some pasted texts) is a line break too; "\r\r\n" is two.
TEST(KeysToTypeTest, TypesEveryKindOfLineBreakAsOneNewline) {
  EXPECT_EQ(neis::keys_to_type("하나\r\n둘\n셋\r넷\r\n"), "하나\n둘\n셋\n넷\n");
  EXPECT_EQ(neis::keys_to_type("\r가\r\r\n나\r"), "\n가\n\n나\n");
}

}  // namespace
}  // namespace tamrivo
