#pragma once

#include <optional>
#include <string>

namespace tamrivo::platform {

// The proxy the user's system settings name for `url` ("host:port"), or nothing for
// a direct connection or where the HTTP library reads the settings itself.
std::optional<std::string> system_proxy_for(const std::string& url);

}  // namespace tamrivo::platform
