/*
 * Builds the Korean messages for a damaged workbook part, named in parentheses, and an oversized
 * workbook.
 */
#include "core/xlsx/read_errors.h"

namespace tamrivo::workbook::detail {

std::string damaged_message(std::string_view part) {
  return "엑셀 파일이 손상되어 읽을 수 없습니다. (" + std::string(part) + ")";
}

std::string too_large_message() {
  return "엑셀 파일이 너무 커서 읽을 수 없습니다. 필요한 시트만 남겨 새 파일로 저장한 뒤 다시 시도해주세요.";
}

}  // namespace tamrivo::workbook::detail
