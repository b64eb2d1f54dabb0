// The model interface over TLS: its certificate is checked against the system's store
// and its name, as the real one at an https:// address is.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/process.h"
#include "server_fixture.h"

namespace tamrivo {
namespace {

using test::RunningServer;

// A certificate for `names` (a subjectAltName list) with its key, in `folder`.
void make_certificate(const std::filesystem::path& folder, const std::string& names) {
  platform::run_and_capture_output("/usr/bin/openssl",
                                   {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                                    "/CN=tamrivo test", "-addext", "subjectAltName=" + names, "-keyout",
                                    (folder / "key.pem").string(), "-out", (folder / "cert.pem").string()},
                                   std::chrono::seconds(30));
}

// The model stand-in behind HTTPS on loopback.
class TlsModel {
 public:
  explicit TlsModel(const std::string& names) {
    make_certificate(folder_.path(), names);
    server_ =
        std::make_unique<httplib::SSLServer>((folder_ / "cert.pem").c_str(), (folder_ / "key.pem").c_str());
    server_->Post(
        "/v1/chat/completions", [this](const httplib::Request& request, httplib::Response& response) {
          ++calls;
          last_port = request.remote_port;
          response.set_content(test::UpstreamStandIn::reply_with_content("tls"), "application/json");
        });
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::yield();
  }
  ~TlsModel() {
    server_->stop();
    thread_.join();
  }
  TlsModel(const TlsModel&) = delete;
  TlsModel& operator=(const TlsModel&) = delete;
  std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/v1"; }
  std::filesystem::path certificate() const { return folder_ / "cert.pem"; }
  std::atomic<int> calls = 0;
  // The proxy's side of the connection the last call came on.
  std::atomic<int> last_port = 0;

 private:
  test::TempDir folder_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
};

// Makes OpenSSL's default store the given file while it lives.
class TrustedStore {
 public:
  explicit TrustedStore(const std::filesystem::path& file) { setenv("SSL_CERT_FILE", file.c_str(), 1); }
  ~TrustedStore() { unsetenv("SSL_CERT_FILE"); }
  TrustedStore(const TrustedStore&) = delete;
  TrustedStore& operator=(const TrustedStore&) = delete;
};

int chat_status(RunningServer& server) {
  auto client = server.client();
  const auto key = client.Get("/key/api");
  if (!key || key->status != 200) return -1;
  const auto token = nlohmann::json::parse(key->body)["SOLAR_API_KEY"].get<std::string>();
  const auto answer = client.Post("/v1/chat/completions", {{"Authorization", "Bearer " + token}},
                                  R"({"model":"solar-pro2","messages":[]})", "application/json");
  return answer ? answer->status : -1;
}

TEST(UpstreamTlsTest, OnlyATrustedCertificateForTheUpstreamsNameCarriesCalls) {
  const struct {
    const char* what;
    std::string names;
    bool trusted;
    int status;
  } cases[] = {{"trusted, for its address", "IP:127.0.0.1", true, 200},
               {"not in the store", "IP:127.0.0.1", false, 502},
               {"trusted, for another name", "DNS:model.example", true, 502}};
  for (const auto& [what, names, trusted, status] : cases) {
    TlsModel model(names);
    std::optional<TrustedStore> store;
    if (trusted) store.emplace(model.certificate());
    RunningServer server(RunningServer::Options::proxying_to(model.base_url()));
    EXPECT_EQ(chat_status(server), status) << what;
    if (status == 200) {
      const int first_connection = model.last_port;
      EXPECT_EQ(chat_status(server), 200) << what << ": a second call";
      EXPECT_EQ(model.last_port, first_connection) << what << ": on the kept connection";
    }
    EXPECT_EQ(model.calls, status == 200 ? 2 : 0) << what;
  }
}

}  // namespace
}  // namespace tamrivo
