#pragma once

#include <httplib.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "core/settings/build_settings.h"
#include "support/temp_home.h"

namespace tamrivo::test {

// Local stand-ins for the region's web systems: the work portal (login page, main
// page) and NEIS over HTTPS with a throw-away self-signed certificate, 에듀파인 over
// HTTP. The browser must be started with --ignore-certificate-errors.
class PortalSite {
 public:
  PortalSite();
  ~PortalSite();
  PortalSite(const PortalSite&) = delete;
  PortalSite& operator=(const PortalSite&) = delete;

  // The compiled settings with the three host patterns pointing here.
  settings::BuildSettings settings() const;

  std::string https_url(const std::string& path) const;
  std::string http_url(const std::string& path) const;

  // The portal's main page answers with the login page until the login is finished.
  void log_out() { logged_in_ = false; }
  void log_in() { logged_in_ = true; }
  // How many requests reached `path` since the last reset.
  int requests(const std::string& path) const;
  void reset_requests();

 private:
  void add_routes();
  void count(const httplib::Request& request);

  TempDir certificate_folder_;
  std::unique_ptr<httplib::SSLServer> https_;
  httplib::Server http_;
  std::thread https_thread_;
  std::thread http_thread_;
  int https_port_ = 0;
  int http_port_ = 0;
  std::atomic<bool> logged_in_ = false;
  mutable std::mutex mutex_;
  std::map<std::string, int> requests_;
};

}  // namespace tamrivo::test
