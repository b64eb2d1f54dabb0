#pragma once

namespace tamrivo::platform {

// A TCP port on 127.0.0.1 that was free a moment ago: the system picks it when a
// socket binds port 0, and the socket is closed again, so that a local service
// started next can listen on it. Throws std::runtime_error when no socket can be bound.
int free_loopback_port();

}  // namespace tamrivo::platform
