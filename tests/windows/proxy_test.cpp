#include <cstdint>

#include "check.h"
#include "platform/proxy.h"
#include "windows_test_support.h"

namespace tamrivo::wintest {
namespace {

const std::wstring connections_key =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

void append_word(std::string& blob, std::uint32_t word) {
  for (int shift = 0; shift < 32; shift += 8) blob += static_cast<char>((word >> shift) & 0xFF);
}

void append_text(std::string& blob, const std::string& text) {
  append_word(blob, static_cast<std::uint32_t>(text.size()));
  blob += text;
}

// The user's proxy settings as the Internet options dialog stores them.
void set_user_proxy(const std::string& proxy, const std::string& bypass) {
  constexpr std::uint32_t direct = 1;
  constexpr std::uint32_t named_proxy = 2;
  std::string blob;
  append_word(blob, 0x46);
  append_word(blob, 1);
  append_word(blob, proxy.empty() ? direct : direct | named_proxy);
  append_text(blob, proxy);
  append_text(blob, bypass);
  append_text(blob, "");
  blob.append(32, '\0');
  set_registry_value(HKEY_CURRENT_USER, connections_key, L"DefaultConnectionSettings", REG_BINARY,
                     blob.data(), static_cast<DWORD>(blob.size()));
}

WIN_TEST(system_proxy_follows_the_user_settings) {
  struct Case {
    const char* proxy;
    const char* bypass;
    const char* url;
    std::optional<std::string> expected;
  };
  const std::string school = "proxy.school.kr:8080";
  const char* bypass = "<local>;*.internal.kr; 10.*";
  const Case cases[] = {
      {"", "", "https://tamrivo.kr/update/latest/5.3.3", std::nullopt},
      {"proxy.school.kr:8080", bypass, "https://tamrivo.kr/update/latest/5.3.3", school},
      {"proxy.school.kr:8080", bypass, "http://intranet/start", std::nullopt},
      {"proxy.school.kr:8080", bypass, "https://NEIS.Internal.KR:443/x", std::nullopt},
      {"proxy.school.kr:8080", bypass, "http://10.20.30.40:9515/session", std::nullopt},
      {"proxy.school.kr:8080", bypass, "https://110.20.30.40/", school},
      {"http=plain.school.kr:80;https=secure.school.kr:443", "", "https://tamrivo.kr/",
       "secure.school.kr:443"},
      {"http=plain.school.kr:80;https=secure.school.kr:443", "", "http://tamrivo.kr/", "plain.school.kr:80"},
      {"ftp=files.school.kr:21", "", "https://tamrivo.kr/", std::nullopt},
      {"http://proxy.school.kr:8080", "", "https://tamrivo.kr/", school},
  };
  for (const auto& test : cases) {
    set_user_proxy(test.proxy, test.bypass);
    CHECK_EQ_IN(std::string(test.proxy) + " " + test.url, platform::system_proxy_for(test.url),
                test.expected);
  }
  delete_registry_key(HKEY_CURRENT_USER, connections_key);
}

}  // namespace
}  // namespace tamrivo::wintest
