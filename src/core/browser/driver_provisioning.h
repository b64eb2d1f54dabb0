#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/browser.h"
#include "platform/verify.h"

namespace tamrivo::browser {

// The failure text when no matching driver can be had; the browser version follows.
inline constexpr std::string_view driver_unavailable_message =
    "버전에 맞는 Microsoft Edge 드라이버를 설치할 수 없습니다.\n"
    "현재 사용하시는 Ms Edge 브라우저 버전을 최신으로 업데이트하세요.\n"
    "현재 선생님의 Ms Edge 브라우저 버전: ";

// The failure text when the only driver to be had fails the signature check; the
// check's reason follows.
inline constexpr std::string_view driver_unverified_message =
    "Microsoft Edge 드라이버의 서명을 확인하지 못해 드라이버를 사용하지 않았습니다.\n"
    "확인하지 못한 이유: ";

// The name the driver for `version` is kept under in the driver folder:
// msedgedriver_v<version>.exe on Windows; msedgedriver_v<version> or
// chromedriver_v<version> elsewhere.
std::string versioned_driver_name(platform::BrowserFlavour flavour, std::string_view version);

// Where a driver may come from, for one browser version.
struct DriverSources {
  std::filesystem::path driver_folder;  // exists already
  std::string version;
  std::string versioned_name;
  // Whether the service server is asked; it holds Windows drivers only.
  bool consult_server = false;
  // Checks a driver file before it is handed out; a file that fails is deleted.
  // Empty where driver files are trusted as they are.
  std::function<platform::VerificationResult(const std::filesystem::path&)> verify;
  // The driver-download facility: the path of a driver matching the browser, or throws.
  std::function<std::filesystem::path()> facility;
};

// A driver for the version, in this order: the stored one under the versioned name
// (no request), the service server's (its own file name; an existing file of that
// name is used without reading the body), the facility's, copied with its time
// stamps under the versioned name. An unreachable server fails with the request's
// text; a facility failure fails with driver_unavailable_message and the version, a
// facility driver that fails the check with driver_unverified_message and the reason.
std::filesystem::path provide_driver(const DriverSources& sources);

}  // namespace tamrivo::browser
