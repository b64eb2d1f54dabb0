/*
 * Builds the Korean sentences for a read that fails; only the damage message takes a value, the
 * part's name, in parentheses at its end.
 */
#include "core/xlsx/read_errors.h"

namespace tamrivo::xlsx::detail {

std::string damaged_message(std::string_view part) {
  return "엑셀 파일이 손상되어 읽을 수 없습니다. (" + std::string(part) + ")";
}

std::string too_large_message() {
  return "엑셀 파일이 너무 커서 읽을 수 없습니다. 필요한 시트만 남겨 새 파일로 저장한 뒤 다시 시도해주세요.";
}

std::string not_xlsx_message() {
  return "올바른 엑셀(.xlsx) 파일이 아닙니다. 암호가 걸린 파일이나 .xls 파일이라면 엑셀에서 암호를 풀고 "
         "'Excel 통합 문서(*.xlsx)'로 다시 저장해주세요.";
}

}  // namespace tamrivo::xlsx::detail
