/*
 * Serves fixture pages from two local servers, one HTTPS and one HTTP, each listening on its own
 * thread and on a free port. A login flag decides whether the main page is served or redirected to
 * the login page, and each request is counted by path. Construction has a fixed order: the
 * certificate must exist before the HTTPS server loads it, and the routes are set before either
 * server listens.
 */
#include "unit/browser/portal_site.h"

#include <stdexcept>

#include "platform/process.h"

namespace tamrivo::test {
namespace {

std::string fixture(const std::string& name) {
  return read_file(std::filesystem::path(TAMRIVO_PORTAL_FIXTURES) / name);
}

// Writes an unencrypted key (-nodes), so the server can load it without a passphrase, and a
// certificate valid for two days.
void make_certificate(const std::filesystem::path& folder) {
  platform::run_and_capture_output(
      "/usr/bin/openssl",
      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-keyout",
       (folder / "key.pem").string(), "-out", (folder / "cert.pem").string()},
      std::chrono::seconds(30));
}

// Binding happens on the calling thread, so the port is known before listening starts. The wait
// for is_running() means that a caller can connect as soon as this returns. The thread keeps a
// reference to `server`, which must outlive it.
int listen_in(httplib::Server& server, std::thread& thread) {
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) throw std::runtime_error("cannot bind a local test server");
  thread = std::thread([&server] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::yield();
  return port;
}

void serve_page(httplib::Response& response, const std::string& name) {
  response.set_content(fixture(name), "text/html; charset=utf-8");
}

}  // namespace

PortalSite::PortalSite() {
  make_certificate(certificate_folder_.path());
  https_ = std::make_unique<httplib::SSLServer>((certificate_folder_ / "cert.pem").c_str(),
                                                (certificate_folder_ / "key.pem").c_str());
  if (!https_->is_valid()) throw std::runtime_error("cannot start the local HTTPS server");
  add_routes();
  https_port_ = listen_in(*https_, https_thread_);
  http_port_ = listen_in(http_, http_thread_);
}

// Both servers are stopped before the joins, because listen_after_bind returns only after a stop
// and a join before that would block forever.
PortalSite::~PortalSite() {
  https_->stop();
  http_.stop();
  https_thread_.join();
  http_thread_.join();
}

void PortalSite::add_routes() {
  const auto logger = [this](const httplib::Request& request, const httplib::Response&) { count(request); };
  https_->set_logger(logger);
  http_.set_logger(logger);
  https_->Get("/bpm_man_mn00_001.do", [this](const httplib::Request&, httplib::Response& response) {
    if (logged_in_) {
      serve_page(response, "main.html");
    } else {
      response.set_redirect("/bpm_lgn_lg00_001.do");
    }
  });
  https_->Get("/bpm_lgn_lg00_001.do", [](const httplib::Request&, httplib::Response& response) {
    serve_page(response, "login.html");
  });
  // Ends the login: the flag is set, and the redirected browser now gets the main page instead of
  // another trip to the login page.
  https_->Get("/login_done", [this](const httplib::Request&, httplib::Response& response) {
    logged_in_ = true;
    response.set_redirect("/bpm_man_mn00_001.do");
  });
  https_->Get("/cmc_fcm_lg01_000.do", [](const httplib::Request&, httplib::Response& response) {
    serve_page(response, "neis.html");
  });
  http_.Get("/", [](const httplib::Request&, httplib::Response& response) {
    serve_page(response, "edufine.html");
  });
}

// Runs on the servers' threads while tests read the counts, hence the lock. The path excludes the
// query, so an address ending in "?data=..." is counted under its bare path.
void PortalSite::count(const httplib::Request& request) {
  std::lock_guard lock(mutex_);
  ++requests_[request.path];
}

int PortalSite::requests(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto found = requests_.find(path);
  return found == requests_.end() ? 0 : found->second;
}

void PortalSite::reset_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

// Returns a changed copy; the active settings stay as they are. The hosts hold no region
// placeholder, so the addresses lead here whatever region is saved.
settings::BuildSettings PortalSite::settings() const {
  auto settings = settings::build_settings();
  settings.portal_host = "127.0.0.1:" + std::to_string(https_port_);
  settings.neis_host = settings.portal_host;
  settings.edufine_host = "127.0.0.1:" + std::to_string(http_port_);
  return settings;
}

std::string PortalSite::https_url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(https_port_) + path;
}

std::string PortalSite::http_url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(http_port_) + path;
}

}  // namespace tamrivo::test
