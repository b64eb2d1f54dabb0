/*
 * Has the system choose a loopback port by binding a short-lived TCP socket, and reads the number
 * back from it.
 */
#include "platform/network.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tamrivo::platform {

int free_loopback_port() {
  const int socket_fd = socket(AF_INET, SOCK_STREAM, 0);
  if (socket_fd < 0) throw std::runtime_error("로컬 포트를 열 수 없습니다.");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  // getsockname replaces the 0 in `address` with the chosen port, so it runs only after bind has
  // succeeded.
  const bool bound = bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                     getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  // Closed before the check, so that the throw below leaks no descriptor.
  close(socket_fd);
  if (!bound) throw std::runtime_error("로컬 포트를 열 수 없습니다.");
  return ntohs(address.sin_port);
}

}  // namespace tamrivo::platform
