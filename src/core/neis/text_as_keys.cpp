/*
 * Screens workbook texts for what cannot be typed and turns accepted ones into keys.
 * check_typeable has to come first, since keys_to_type rewrites only line breaks and passes other
 * bytes on unchanged.
 */
#include "core/neis/text_as_keys.h"

#include "core/interaction.h"
#include "platform/text.h"

namespace tamrivo::neis {
namespace {

// UTF-8 of U+E000-U+E05D is EE 80 80 to EE 81 9D.
bool starts_key_code(std::string_view text, std::size_t at) {
  // The length test comes first so that the reads of the next two bytes stay inside the view.
  if (at + 2 >= text.size() || static_cast<unsigned char>(text[at]) != 0xEE) return false;
  const auto second = static_cast<unsigned char>(text[at + 1]);
  const auto third = static_cast<unsigned char>(text[at + 2]);
  return second == 0x80 || (second == 0x81 && third <= 0x9D);
}

// Line breaks are exempt because keys_to_type handles them; bytes from 0x80 up, which make up
// Hangul, do not match.
bool is_pressed_control(unsigned char byte) {
  return (byte < 0x20 && byte != '\n' && byte != '\r') || byte == 0x7F;
}

bool typeable(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (is_pressed_control(static_cast<unsigned char>(text[at])) || starts_key_code(text, at)) return false;
  }
  return true;
}

}  // namespace

void check_typeable(const workbook::StudentTable& table, const std::vector<std::string>& columns) {
  for (const auto& column : columns) {
    for (const auto& [number, text] : table.column(column)) {
      if (!platform::is_valid_utf8(text)) {
        raise_exception("엑셀 파일의 " + number + "번 학생 [ " + column +
                        " ] 칸의 글자를 읽을 수 없습니다(UTF-8이 아닌 글자).\n그 칸의 내용을 다시 입력하여 "
                        "저장한 뒤 다시 시도해 주세요.");
      }
      if (typeable(text)) continue;
      raise_exception(
          "엑셀 파일의 " + number + "번 학생 [ " + column +
          " ] 칸에 나이스에 입력할 수 없는 문자(탭 등)가 있습니다.\n그 문자를 지우고 다시 시도해 주세요.");
    }
  }
}

std::string keys_to_type(std::string_view text) {
  std::string typed;
  typed.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    // "a\r\nb\rc" becomes "a\nb\nc": the first "\r" is dropped because its "\n" follows, the
    // second is replaced.
    if (text[at] != '\r') {
      typed += text[at];
    } else if (at + 1 == text.size() || text[at + 1] != '\n') {
      typed += '\n';
    }
  }
  return typed;
}

}  // namespace tamrivo::neis
