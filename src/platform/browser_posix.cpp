#include "platform/browser.h"

#include <stdexcept>

namespace tamrivo::platform {

InstalledBrowser find_installed_browser() {
  throw std::runtime_error("사용자의 msedge.exe를 찾을 수 없습니다.");
}

std::string read_browser_version(const InstalledBrowser&) {
  throw std::runtime_error("브라우저 버전을 읽을 수 없습니다.");
}

}  // namespace tamrivo::platform
