/*
 * Refuses every file with one fixed reason, without opening it.
 */
#include "platform/verify.h"

namespace tamrivo::platform {

VerificationResult verify_executable(const std::filesystem::path&, std::string_view) {
  return {false, "이 운영체제에서는 내려받은 실행 파일의 서명을 확인할 수 없습니다."};
}

}  // namespace tamrivo::platform
