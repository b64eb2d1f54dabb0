#include <winsock2.h>
// winsock2.h must come before windows.h.

#include "check.h"
#include "platform/network.h"

namespace tamrivo::wintest {
namespace {

// The port is free for the local WebDriver service that is started next.
WIN_TEST(free_loopback_port_can_be_listened_on) {
  const int port = platform::free_loopback_port();
  CHECK(port > 0 && port < 65536);
  WSADATA data;
  CHECK_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<u_short>(port));
  CHECK_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  CHECK_EQ(listen(listener, 1), 0);
  closesocket(listener);
  WSACleanup();
}

}  // namespace
}  // namespace tamrivo::wintest
