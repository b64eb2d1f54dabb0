#include "core/neis/typed_text.h"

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
  };
  for (const auto& [text, typeable] : cases) {
    test::ScriptedInteraction interaction;
    StudentTable table{{"이름", "내용"}, {"1", "12"}, {{"가", "정상"}, {"나", text}}, {}};
    if (typeable) {
      EXPECT_NO_THROW(check_typeable(table, {"내용"})) << text;
      continue;
    }
    EXPECT_THROW(check_typeable(table, {"이름", "내용"}), UserError) << text;
    ASSERT_EQ(interaction.boxes.size(), 1u);
    EXPECT_EQ(interaction.boxes[0].title, "오류");
    EXPECT_EQ(
        interaction.boxes[0].text,
        "엑셀 파일의 12번 학생 [ 내용 ] 칸에 나이스에 입력할 수 없는 문자(탭 등)가 있습니다.\n그 문자를 "
        "지우고 다시 시도해 주세요.");
  }
}

TEST(CheckTypeableTest, LooksOnlyAtTheColumnsThatAreTyped) {
  test::ScriptedInteraction interaction;
  StudentTable table{{"메모", "내용"}, {"1"}, {{"탭\t", "정상"}}, {}};
  EXPECT_NO_THROW(check_typeable(table, {"내용"}));
}

// A lone "\r" (old Mac line ends, some pasted texts) is a line break too; "\r\r\n" is two.
TEST(TypedTextTest, TypesEveryKindOfLineBreakAsOneNewline) {
  EXPECT_EQ(typed_text("하나\r\n둘\n셋\r넷\r\n"), "하나\n둘\n셋\n넷\n");
  EXPECT_EQ(typed_text("\r가\r\r\n나\r"), "\n가\n\n나\n");
}

}  // namespace
}  // namespace tamrivo
