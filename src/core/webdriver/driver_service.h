#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/process.h"

namespace tamrivo::webdriver {

// A driver executable running as the local WebDriver service on 127.0.0.1.
class DriverService {
 public:
  // Starts the executable directly with --port=N on a free port and waits until its
  // /status answers ready. A driver that cannot be started, ends, or is not ready in
  // time fails with WebDriverError "session not created".
  explicit DriverService(const std::filesystem::path& executable);

  // "http://127.0.0.1:PORT"
  const std::string& url() const { return url_; }

 private:
  std::unique_ptr<platform::ChildProcess> process_;
  std::string url_;
};

}  // namespace tamrivo::webdriver
