/*
 * Finds a free loopback port with a short-lived Winsock socket. WinsockUse wraps the whole search,
 * because socket calls work only between a successful start and its clean-up.
 */
#include <winsock2.h>
// winsock2.h must come before windows.h.
#include <windows.h>

#include <stdexcept>

#include "platform/network.h"

namespace tamrivo::platform {
namespace {

// Winsock counts its users: each start is matched by one clean-up.
class WinsockUse {
 public:
  WinsockUse() {
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~WinsockUse() {
    // A failed WSAStartup must not be matched by a clean-up, or the count would drop for another
    // user in the process.
    if (started_) WSACleanup();
  }
  WinsockUse(const WinsockUse&) = delete;
  WinsockUse& operator=(const WinsockUse&) = delete;
  bool started() const { return started_; }

 private:
  bool started_ = false;
};

}  // namespace

int free_loopback_port() {
  // Declared first so that it is destroyed last: the socket is closed before the clean-up, and a
  // throw cleans up as well.
  const WinsockUse winsock;
  const SOCKET socket_handle = winsock.started() ? socket(AF_INET, SOCK_STREAM, IPPROTO_TCP) : INVALID_SOCKET;
  if (socket_handle == INVALID_SOCKET) throw std::runtime_error("로컬 포트를 열 수 없습니다.");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  int length = sizeof(address);
  const bool bound = bind(socket_handle, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                     getsockname(socket_handle, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  closesocket(socket_handle);
  if (!bound) throw std::runtime_error("로컬 포트를 열 수 없습니다.");
  // The port is stored in network byte order: 8080 is held as the bytes 1F 90, which ntohs turns
  // back into 8080.
  return ntohs(address.sin_port);
}

}  // namespace tamrivo::platform
