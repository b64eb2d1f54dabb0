// The model proxy's guards and shared state, on SQLite and on PostgreSQL.
#include <gtest/gtest.h>

#include "server_fixture.h"

namespace tamrivo {
namespace {

using test::RunningServer;
using test::UpstreamStandIn;

// The two spaces before "messages" are deliberate: parsing the body and writing it out again would
// lose them, so a comparison with this text reveals any re-encoding.
const std::string chat_body = R"({"model":"solar-pro2",  "messages":[{"role":"system","content":"x"}]})";

// Runs every test once per store backend, named by the parameter. The upstream belongs to the
// fixture and the servers are locals of the tests, so each server stops before the upstream it
// calls goes away.
class ProxyTest : public ::testing::TestWithParam<std::string> {
 protected:
  RunningServer::Options options(std::function<void(server::Config&)> adjust = {}) {
    auto result = RunningServer::Options::proxying_to(upstream.base_url());
    result.backend = GetParam();
    // Kept for the RunningServer constructor, which calls it after setting its own defaults, so a
    // test's values win.
    result.adjust = std::move(adjust);
    return result;
  }

  // Fetches a token as the desktop client would. Without a good answer it returns an empty string,
  // which a later chat turns into a 401. An empty address sends no X-Forwarded-For header.
  static std::string token_from(RunningServer& server, const std::string& address = "") {
    auto client = server.client();
    httplib::Headers headers;
    if (!address.empty()) headers.emplace("X-Forwarded-For", address);
    const auto answer = client.Get("/key/api", headers);
    if (!answer || answer->status != 200) return {};
    return nlohmann::json::parse(answer->body)["SOLAR_API_KEY"].get<std::string>();
  }

  // Returns the status of one chat call, or -1 when no answer came. Each call uses a new client
  // and so a new connection.
  static int chat(RunningServer& server, const std::string& token, const std::string& address = "",
                  const std::string& body = chat_body) {
    auto client = server.client();
    httplib::Headers headers = {{"Authorization", "Bearer " + token}};
    if (!address.empty()) headers.emplace("X-Forwarded-For", address);
    const auto answer = client.Post("/v1/chat/completions", headers, body, "application/json");
    return answer ? answer->status : -1;
  }

  UpstreamStandIn upstream;
};

TEST_P(ProxyTest, OnlyAValidUnexpiredUnrevokedTokenIsForwarded) {
  RunningServer server(options());
  const std::string token = token_from(server);
  // Swaps the last character for one that surely differs: "0" becomes "1", anything else becomes
  // "0".
  const auto forged = token.substr(0, token.size() - 1) + (token.back() == '0' ? '1' : '0');
  // A token reads "tv1.", 32 id digits, a dot, the expiry, a dot and the signature. The first 37
  // characters run up to the expiry and the last dot starts the signature, so the expiry alone
  // changes.
  const auto other_expiry = token.substr(0, 37) + "9999999999" + token.substr(token.rfind('.'));
  const struct {
    const char* what;
    std::string token;
  } refused[] = {{"no token", ""},
                 {"the upstream's own key", UpstreamStandIn::real_key},
                 {"a changed signature", forged},
                 {"a changed expiry", other_expiry},
                 {"dots only", "tv1..."}};
  for (const auto& [what, bad] : refused) EXPECT_EQ(chat(server, bad), 401) << what;
  EXPECT_TRUE(upstream.seen().empty());

  EXPECT_EQ(chat(server, token), 200);
  // The clock moves by the test's hand alone. At 3599 seconds the token still holds; one more
  // second makes 3600 and ends it.
  server.advance_clock(3599);
  EXPECT_EQ(chat(server, token), 200) << "valid until the end of its hour";
  server.advance_clock(1);
  EXPECT_EQ(chat(server, token), 401) << "expired";

  // The first token has expired, so a new one is needed to show that revocation by itself causes
  // the 401.
  const std::string revoked = token_from(server);
  EXPECT_EQ(chat(server, revoked), 200);
  server.store().revoke(test::token_id_of(revoked), server.now());
  EXPECT_EQ(chat(server, revoked), 401);
  // The three accepted calls: two with the first token and one with the second before it was
  // revoked.
  EXPECT_EQ(upstream.seen().size(), 3u);
}

TEST_P(ProxyTest, TheBodyTravelsUnchangedWithTheRealKeyAndTheAnswerComesBackWithItsStatus) {
  RunningServer server(options());
  const std::string token = token_from(server);
  for (const int status : {200, 401, 429, 500}) {
    // The 200 reply alone carries a usage block; the error replies have none, which the checks on
    // the usage records rely on.
    const std::string reply =
        status == 200 ? UpstreamStandIn::reply_with_content("본문")
                      : R"({"error":{"message":"upstream says )" + std::to_string(status) + "\"}}";
    upstream.answer_with(status, reply);
    auto client = server.client();
    const auto answer = client.Post("/v1/chat/completions", {{"Authorization", "Bearer " + token}}, chat_body,
                                    "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, status);
    EXPECT_EQ(answer->body, reply);
  }
  for (const auto& seen : upstream.seen()) {
    EXPECT_EQ(seen.body, chat_body);
    EXPECT_EQ(seen.authorization, std::string("Bearer ") + UpstreamStandIn::real_key);
  }
  // Records come in the order of the calls, so [0] belongs to the 200 and [1] to the 401. The
  // numbers 11, 22 and 33 are those that reply_with_content puts in.
  const auto usage = server.store().usage_since(0);
  ASSERT_EQ(usage.size(), 4u);
  EXPECT_EQ(usage[0].prompt_tokens, 11);
  EXPECT_EQ(usage[0].completion_tokens, 22);
  EXPECT_EQ(usage[0].total_tokens, 33);
  EXPECT_EQ(usage[1].status, 401);
  EXPECT_FALSE(usage[1].total_tokens) << "an answer without usage counts nothing";
}

TEST_P(ProxyTest, OversizedOrMalformedBodiesAndAnUnreachableUpstreamAreAnsweredWithoutForwarding) {
  RunningServer server(options([](server::Config& config) { config.max_request_bytes = 4096; }));
  const std::string token = token_from(server);
  // Spaces after a JSON value are still valid JSON, so this fills the body to exactly 4096 bytes
  // without making it malformed; one more space makes 4097.
  const std::string padding(4096 - chat_body.size(), ' ');
  EXPECT_EQ(chat(server, token, "", chat_body + padding), 200) << "exactly the bound";
  EXPECT_EQ(chat(server, token, "", chat_body + padding + " "), 413);
  EXPECT_EQ(chat(server, token, "", "[1, 2]"), 400);
  EXPECT_EQ(chat(server, token, "", "{\"cut\": "), 400);
  EXPECT_EQ(upstream.seen().size(), 1u);
  // A body without a length would be read whole before the bound applies.
  const std::string over_bound =
      R"({"model":"solar-pro2","messages":[],"pad":")" + std::string(8192, 'x') + "\"}";
  // Given a content provider without a length, the client sends the body in chunks and no
  // Content-Length.
  auto client_chunked = server.client();
  const auto chunked = client_chunked.Post(
      "/v1/chat/completions", {{"Authorization", "Bearer " + token}},
      [&over_bound](std::size_t, httplib::DataSink& sink) {
        sink.write(over_bound.data(), over_bound.size());
        sink.done();
        return true;
      },
      "application/json");
  ASSERT_TRUE(chunked);
  EXPECT_EQ(chunked->status, 411);
  EXPECT_EQ(upstream.seen().size(), 1u) << "not forwarded";
  // A compressed body would be unpacked whole, past the bound, before the handler sees it.
  auto client_compressing = server.client();
  // 8192 equal letters shrink to far less than 4096 bytes, so a check of the sent length alone
  // would let this body through.
  client_compressing.set_compress(true);
  const auto compressed = client_compressing.Post(
      "/v1/chat/completions", {{"Authorization", "Bearer " + token}}, over_bound, "application/json");
  ASSERT_TRUE(compressed);
  EXPECT_EQ(compressed->status, 415);
  EXPECT_EQ(upstream.seen().size(), 1u) << "not forwarded";
  EXPECT_EQ(chat(server, token), 200) << "still serving";
  EXPECT_EQ(upstream.seen().size(), 2u);

  // Nothing is expected to listen on port 1, so the connection is refused at once and the proxy
  // has to answer for itself.
  RunningServer cut_off(options([](server::Config& config) { config.upstream = "http://127.0.0.1:1/v1"; }));
  const std::string other = token_from(cut_off);
  auto client = cut_off.client();
  const auto answer = client.Post("/v1/chat/completions", {{"Authorization", "Bearer " + other}}, chat_body,
                                  "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 502);
  EXPECT_NE(answer->body.find("AI 서버에 연결할 수 없습니다"), std::string::npos);
  // A call that never reached the upstream is recorded as well, with the status the client got.
  EXPECT_EQ(cut_off.store().usage_since(0).at(0).status, 502);
}

TEST_P(ProxyTest, EachTokenAndEachAddressHasItsOwnLimitPerMinute) {
  // The token bound is below the address bound, so one token runs into its own limit first and it
  // takes several tokens to reach the address's.
  RunningServer server(options([](server::Config& config) {
    config.token_requests_per_minute = 2;
    config.address_requests_per_minute = 5;
  }));
  const std::string first = token_from(server, "10.0.0.1");
  EXPECT_EQ(chat(server, first, "10.0.0.1"), 200);
  EXPECT_EQ(chat(server, first, "10.0.0.1"), 200);
  EXPECT_EQ(chat(server, first, "10.0.0.1"), 429) << "the token's limit";

  // More tokens do not lift the address's limit; another address is not affected.
  const std::string second = token_from(server, "10.0.0.1");
  const std::string third = token_from(server, "10.0.0.1");
  EXPECT_EQ(chat(server, second, "10.0.0.1"), 200);
  EXPECT_EQ(chat(server, second, "10.0.0.1"), 200);
  // The sixth chat from this address: three with the first token and two with the second came
  // before. The refused third call counts too, or this would be the fifth and pass; fetching
  // tokens does not count.
  EXPECT_EQ(chat(server, third, "10.0.0.1"), 429) << "the address's limit";
  EXPECT_EQ(chat(server, third, "10.0.0.2"), 200);

  // chat returns only the status, so the Retry-After header needs a call of its own.
  auto client = server.client();
  const auto limited = client.Post("/v1/chat/completions",
                                   {{"Authorization", "Bearer " + third}, {"X-Forwarded-For", "10.0.0.1"}},
                                   chat_body, "application/json");
  ASSERT_TRUE(limited);
  EXPECT_EQ(limited->status, 429);
  EXPECT_FALSE(limited->get_header_value("Retry-After").empty());

  // The test clock starts at 1800000000, a multiple of 60, so the calls above fall in one minute
  // and this step lands at the start of the next.
  server.advance_clock(60);
  EXPECT_EQ(chat(server, first, "10.0.0.1"), 200) << "a new minute";
}

TEST_P(ProxyTest, TheForwardedAddressCountsOnlyFromATrustedProxy) {
  RunningServer server(options([](server::Config& config) {
    // With no trusted proxy the header is ignored and the three calls count for the one loopback
    // address they come from, so the third exceeds the bound of 2.
    config.trusted_proxies = {};
    config.address_requests_per_minute = 2;
  }));
  const std::string token = token_from(server);
  EXPECT_EQ(chat(server, token, "10.0.0.1"), 200);
  EXPECT_EQ(chat(server, token, "10.0.0.2"), 200);
  EXPECT_EQ(chat(server, token, "10.0.0.3"), 429) << "a client cannot name itself another address";
}

TEST_P(ProxyTest, ServersSharingTheStateShareTokensLimitsRevocationsAndUsage) {
  RunningServer first(options([](server::Config& config) { config.token_requests_per_minute = 3; }));
  auto shared = options([](server::Config& config) { config.token_requests_per_minute = 3; });
  // The second server works in the first one's data folder. As `first` is declared earlier it is
  // destroyed later, so the folder outlasts both servers.
  shared.shared_data = first.data();
  // With a fresh database the second server would drop the PostgreSQL tables that the first has
  // just set up.
  shared.fresh_database = false;
  RunningServer second(std::move(shared));

  const std::string token = token_from(first);
  EXPECT_EQ(chat(first, token), 200);
  EXPECT_EQ(chat(second, token), 200) << "the other server accepts the token";
  EXPECT_EQ(chat(first, token), 200);
  EXPECT_EQ(chat(second, token), 429) << "one limit across both";

  const std::string other = token_from(second);
  EXPECT_EQ(chat(first, other), 200);
  first.store().revoke(test::token_id_of(other), first.now());
  EXPECT_EQ(chat(second, other), 401);
  // Three calls with the first token and one with the other. The refused calls, 429 and 401, leave
  // no usage record.
  EXPECT_EQ(second.store().usage_since(0).size(), 4u);
}

TEST_P(ProxyTest, ADatabaseThatFailsStopsTheProxyAndTheHealthCheckButNotTheServer) {
  RunningServer server(options());
  const std::string token = token_from(server);
  // The tables vanish under the running server, so the failure shows up in its next query rather
  // than at the start.
  server.break_database();
  EXPECT_EQ(chat(server, token), 503) << "no call without its limits and revocations";
  EXPECT_TRUE(upstream.seen().empty());
  auto client = server.client();
  EXPECT_EQ(client.Get("/health")->status, 503);
  // Updates need no database. The data folder holds no release, hence 204 and not 200.
  EXPECT_EQ(client.Get("/update/latest/5.3.3")->status, 204);
}

// PostgreSQL takes part only when the environment names a test database; otherwise the suite runs
// on SQLite alone.
std::vector<std::string> backends() {
  std::vector<std::string> names = {"sqlite"};
  if (!test::test_postgres_url().empty()) names.push_back("postgresql");
  return names;
}

// The backend name ends the test name, as in Store/ProxyTest.X/sqlite; GoogleTest allows letters,
// digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Store, ProxyTest, ::testing::ValuesIn(backends()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace tamrivo
