/*
 * Writes proxy settings for the current user into the registry and checks which proxy the platform
 * code picks for a given address. set_user_proxy() builds the binary record from little-endian
 * words and length-prefixed texts. The first test covers fixed proxies and bypass lists; the
 * second adds an auto-config script, served by a small HTTP server on a thread of its own. Both
 * delete the registry key when they finish.
 */
#include <winsock2.h>
// winsock2.h before windows.h (through the support header).

#include <atomic>
#include <cstdint>
#include <thread>

#include "check.h"
#include "platform/proxy.h"
#include "windows_test_support.h"

namespace tamrivo::wintest {
namespace {

const std::wstring connections_key =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// Appends the lowest byte first, whatever the byte order of the machine: 0x46 becomes 46 00 00 00.
void append_word(std::string& blob, std::uint32_t word) {
  for (int shift = 0; shift < 32; shift += 8) blob += static_cast<char>((word >> shift) & 0xFF);
}

// The length in bytes goes in front and no terminator follows, so "abc" becomes 03 00 00 00 61 62
// 63 and an empty text is four zero bytes.
void append_text(std::string& blob, const std::string& text) {
  append_word(blob, static_cast<std::uint32_t>(text.size()));
  blob += text;
}

// The user's proxy settings as the Internet options dialog stores them.
void set_user_proxy(const std::string& proxy, const std::string& bypass, const std::string& script_url = "") {
  constexpr std::uint32_t direct = 1;
  constexpr std::uint32_t named_proxy = 2;
  constexpr std::uint32_t script = 4;
  std::string blob;
  append_word(blob, 0x46);
  append_word(blob, 1);
  // The direct bit is set in all cases. A named proxy gives 1 | 2 = 3, and a proxy together with a
  // script gives 7.
  append_word(blob, direct | (proxy.empty() ? 0 : named_proxy) | (script_url.empty() ? 0 : script));
  append_text(blob, proxy);
  append_text(blob, bypass);
  append_text(blob, script_url);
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
  // Removes the whole key and not just the value written here, so no proxy setting is left for
  // later tests.
  delete_registry_key(HKEY_CURRENT_USER, connections_key);
}

// Serves one proxy auto-config script on 127.0.0.1 to every request until destroyed.
class ScriptServer {
 public:
  // The order matters: the socket is bound to port 0 so that the system picks a free one,
  // getsockname() then reads the number back, and listening starts before the thread does. Once
  // the constructor returns, url() is complete and clients can connect.
  explicit ScriptServer(std::string script) : script_(std::move(script)) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    listen(listener_, 4);
    thread_ = std::thread([this] { serve(); });
  }
  // The thread is joined before the socket is closed because serve() still uses it. It notices the
  // flag after at most one wait of 50 milliseconds, unless it is busy with a client.
  ~ScriptServer() {
    stop_ = true;
    thread_.join();
    closesocket(listener_);
    WSACleanup();
  }
  // The thread holds a pointer to this object, so the object must stay where it is.
  ScriptServer(const ScriptServer&) = delete;
  ScriptServer& operator=(const ScriptServer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/proxy.pac"; }

 private:
  void serve() {
    while (!stop_) {
      // select() overwrites the set with its result, so it is built anew on every pass.
      fd_set ready;
      FD_ZERO(&ready);
      FD_SET(listener_, &ready);
      timeval wait{0, 50'000};
      // Zero means that the wait ran out and a negative value is an error; both lead back to the
      // check of the stop flag. Winsock ignores the first argument.
      if (select(0, &ready, nullptr, nullptr, &wait) <= 0) continue;
      const SOCKET client = accept(listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET) continue;
      char request[4096];
      recv(client, request, sizeof request, 0);  // one read holds the short request
      const std::string answer =
          "HTTP/1.0 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\n"
          "Content-Length: " +
          std::to_string(script_.size()) + "\r\n\r\n" + script_;
      send(client, answer.data(), static_cast<int>(answer.size()), 0);
      // Marks the end of the answer for the client before the socket is closed.
      shutdown(client, SD_SEND);
      closesocket(client);
    }
  }

  std::string script_;
  SOCKET listener_ = INVALID_SOCKET;
  unsigned short port_ = 0;
  // Atomic because the destructor sets it on one thread while serve() reads it on another.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

WIN_TEST(system_proxy_follows_the_auto_config_script) {
  const ScriptServer server(
      "function FindProxyForURL(url, host) {\n"
      "  if (shExpMatch(host, \"*.go.kr\")) return \"DIRECT\";\n"
      "  return \"PROXY script.school.kr:3128; DIRECT\";\n"
      "}\n");
  struct Case {
    std::string script_url;
    const char* url;
    std::optional<std::string> expected;
  };
  // A script that cannot be fetched leaves the fixed proxy in charge.
  const std::string unreachable = "http://127.0.0.1:9/proxy.pac";
  // The script answers the first host with a list, of which the first proxy is expected. The
  // second host matches *.go.kr and gets DIRECT, which shows up as no proxy.
  const Case cases[] = {
      {server.url(), "https://tamrivo.kr/update/latest/5.3.3", "script.school.kr:3128"},
      {server.url(), "https://sen.neis.go.kr/", std::nullopt},
      {unreachable, "https://tamrivo.kr/", "fixed.school.kr:8080"},
  };
  for (const auto& test : cases) {
    // The fixed proxy is set in every row, so the expected name tells whether the script or the
    // fixed setting decided.
    set_user_proxy("fixed.school.kr:8080", "", test.script_url);
    CHECK_EQ_IN(test.script_url + " " + test.url, platform::system_proxy_for(test.url), test.expected);
  }
  delete_registry_key(HKEY_CURRENT_USER, connections_key);
}

}  // namespace
}  // namespace tamrivo::wintest
