#include <windows.h>
// windows.h first: the crypto headers rely on its types.
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include "platform/text_win.h"
#include "platform/verify.h"

namespace tamrivo::platform {
namespace {

// One WinVerifyTrust run whose state stays open for reading the signer, and is
// always closed again.
class TrustCheck {
 public:
  explicit TrustCheck(const std::filesystem::path& file) {
    file_.cbStruct = sizeof file_;
    file_.pcwszFilePath = file.c_str();
    data_.cbStruct = sizeof data_;
    data_.dwUIChoice = WTD_UI_NONE;
    // School proxies block revocation lists; a check that cannot reach them would
    // reject every file.
    data_.fdwRevocationChecks = WTD_REVOKE_NONE;
    data_.dwProvFlags = WTD_REVOCATION_CHECK_NONE;
    data_.dwUnionChoice = WTD_CHOICE_FILE;
    data_.pFile = &file_;
    data_.dwStateAction = WTD_STATEACTION_VERIFY;
    status_ = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
  }
  ~TrustCheck() {
    data_.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
  }
  TrustCheck(const TrustCheck&) = delete;
  TrustCheck& operator=(const TrustCheck&) = delete;

  LONG status() const { return status_; }

  const CRYPT_PROVIDER_SGNR* signer() const {
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data_.hWVTStateData);
    return provider == nullptr ? nullptr : WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
  }

 private:
  GUID action_ = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  WINTRUST_FILE_INFO file_{};
  WINTRUST_DATA data_{};
  LONG status_ = 0;
};

// Checks the signer's chain against the code-signing policy: a trusted root, valid
// times and uses. WinVerifyTrust alone is not enough on every system.
DWORD chain_policy_error(const CERT_CHAIN_CONTEXT* chain) {
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_AUTHENTICODE, chain, &policy, &status)) {
    return GetLastError();
  }
  return status.dwError;
}

std::string subject_name(const CERT_CONTEXT* certificate) {
  const DWORD length = CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
  std::wstring name(length, L'\0');
  CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name.data(), length);
  name.resize(wcsnlen(name.c_str(), name.size()));
  return win::narrow(name);
}

VerificationResult failure(std::string reason) { return {false, std::move(reason)}; }

}  // namespace

VerificationResult verify_executable(const std::filesystem::path& file, std::string_view expected_publisher) {
  const TrustCheck check(file);
  if (check.status() != ERROR_SUCCESS) {
    return failure("서명을 확인할 수 없습니다: " + win::system_message(static_cast<DWORD>(check.status())));
  }
  const CRYPT_PROVIDER_SGNR* signer = check.signer();
  if (signer == nullptr || signer->pChainContext == nullptr || signer->csCertChain == 0) {
    return failure("서명한 인증서를 찾을 수 없습니다.");
  }
  if (const DWORD error = chain_policy_error(signer->pChainContext); error != ERROR_SUCCESS) {
    return failure("서명한 인증서를 신뢰할 수 없습니다: " + win::system_message(error));
  }
  const std::string publisher = subject_name(signer->pasCertChain[0].pCert);
  if (publisher != expected_publisher) {
    return failure("서명한 곳이 " + std::string(expected_publisher) + "이(가) 아닙니다: " + publisher);
  }
  return {true, {}};
}

}  // namespace tamrivo::platform
