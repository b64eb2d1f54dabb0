#include "platform/verify.h"
#include "check.h"
#include "windows_test_support.h"

namespace tamrivo::wintest {
namespace {

const std::string publisher = "Tamrivo Test Publisher";

// The test script made the signed copies; its test CA becomes a trusted root here,
// in a child process, before this process builds any certificate chain.
void trust_test_root() {
  CHECK_EQ(run_and_wait(fixture(L"trust_root.exe"), {fixture(L"test-root.der").native()}), 0ul);
}

WIN_TEST(downloaded_executables_need_a_trusted_signature_of_the_publisher) {
  trust_test_root();
  struct Case {
    std::wstring file;
    std::string expected_publisher;
    bool trusted;
    std::string reason_start;  // the check that turns it down
  };
  const std::string bad_signature = "서명을 확인할 수 없습니다";
  const std::string untrusted = "서명한 인증서를 신뢰할 수 없습니다";
  const std::string other_name = "서명한 곳이 ";
  const Case cases[] = {
      {L"signed_trusted.exe", publisher, true, ""},
      {L"signed_trusted.exe", "Microsoft Corporation", false, other_name},
      {L"signed_other_publisher.exe", publisher, false, other_name},
      {L"signed_untrusted.exe", publisher, false, untrusted},
      {L"self_signed.exe", publisher, false, untrusted},
      {L"tampered.exe", publisher, false, bad_signature},
      {L"unsigned.exe", publisher, false, bad_signature},
      {L"없는 파일.exe", publisher, false, bad_signature},
  };
  for (const auto& test : cases) {
    const auto result = platform::verify_executable(fixture(test.file), test.expected_publisher);
    const std::string name = utf8(test.file) + " for " + test.expected_publisher;
    CHECK_EQ_IN(name, result.trusted, test.trusted);
    CHECK_EQ_IN(name, result.reason.substr(0, test.reason_start.size()), test.reason_start);
    CHECK_EQ_IN(name, result.reason.empty(), test.trusted);
  }
}

}  // namespace
}  // namespace tamrivo::wintest
