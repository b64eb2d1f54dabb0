#include "platform/proxy.h"

namespace tamrivo::platform {

// libcurl honours http_proxy, https_proxy and no_proxy on its own.
std::optional<std::string> system_proxy_for(const std::string&) { return std::nullopt; }

}  // namespace tamrivo::platform
