/*
 * Checks the model client from the outside: each test lets a FakeModelService give a chosen
 * answer, makes a call and looks at the request sent, the result or error, and in some tests the
 * text printed. The SolarClient tests fetch the key and endpoint from the fake's key answer, so
 * that answer has to be set before the client is made. The ChatCompletionsClient tests pass both
 * in directly and look at how failures are classed. Responders can be swapped between calls, which
 * lets one client run through a whole table of replies.
 */
#include "core/llm/model_client.h"

#include <gtest/gtest.h>

#include <condition_variable>

#include "core/http/service_server.h"
#include "core/settings/build_settings.h"
#include "fake_model_service.h"

namespace tamrivo::llm {
namespace {

using nlohmann::json;
using test::FakeModelService;
using test::SeenChatRequest;

// Answers every later chat request with this body and status, until another responder is set. The
// body need not be JSON, which is how unreadable answers are produced.
void reply_raw(FakeModelService& service, std::string body, int status = 200) {
  service.set_responder(
      [body = std::move(body), status](const SeenChatRequest&, httplib::Response& response) {
        response.status = status;
        response.set_content(body, "application/json");
      });
}

TEST(SolarClientTest, SendsExactlyTheDocumentedRequest) {
  FakeModelService service;
  // An endpoint with or without a closing slash must lead to the same path, not to
  // "/v1//chat/completions".
  for (const std::string& endpoint : {service.endpoint(), service.endpoint() + "/"}) {
    service.set_key_answer(json{{"SOLAR_API_KEY", "test-key"}, {"SOLAR_ENDPOINT", endpoint}}.dump());
    SolarClient client;
    EXPECT_EQ(client.model_id(), "solar-pro2");
    client.invoke("지시문\n        ", "{\n 1: \"성실함\"\n}");
  }
  const auto requests = service.chat_requests();
  // Stops the test here if a request is missing, since the loop below would pass without checking
  // anything on an empty list.
  ASSERT_EQ(requests.size(), 2u);
  // Both arguments of invoke() arrive as one text part under the role "system", joined with
  // nothing added between them.
  const json expected = {
      {"model", "solar-pro2"},
      {"max_tokens", 2048},
      {"temperature", 1},
      {"messages",
       {{{"role", "system"},
         {"content", {{{"type", "text"}, {"text", "지시문\n        {\n 1: \"성실함\"\n}"}}}}}}},
      {"response_format", json::object()}};
  for (const auto& request : requests) {
    EXPECT_EQ(request.path, "/v1/chat/completions");
    EXPECT_EQ(request.authorization, "Bearer test-key");
    EXPECT_EQ(request.content_type, "application/json");
    const json body = json::parse(request.body);
    // JSON equality counts 2048 and 2048.0 as the same, so this comparison alone would not notice
    // a number sent as floating point.
    EXPECT_EQ(body, expected);
    // Whole numbers travel as JSON integers, not as 2048.0 or 1.0.
    EXPECT_TRUE(body["max_tokens"].is_number_integer());
    EXPECT_TRUE(body["temperature"].is_number_integer());
  }
}

TEST(SolarClientTest, ReadsBodyRequestIdAndTokenUsage) {
  FakeModelService service;
  // Optional parts may be absent: a missing id or finish_reason reads as an empty string and a
  // missing count as nullopt. The total is not worked out from the others, so 5 and 6 without a
  // total stay 5, 6 and nullopt. Empty content is a valid, empty text body.
  const struct {
    json reply;
    ModelBody body;
    std::string request_id;
    TokenUsage usage;
    std::string finish_reason;
  } cases[] = {
      {json::parse(FakeModelService::reply_with_content("```json\n{\"1\": \"문장\"}\n```")),
       json{{"1", "문장"}},
       "chatcmpl-1",
       {900, 300, 1200},
       "stop"},
      {{{"choices", {{{"message", {{"content", "그냥 글"}}}}}},
        {"usage", {{"prompt_tokens", 5}, {"completion_tokens", 6}}}},
       std::string("그냥 글"),
       "",
       {5, 6, std::nullopt},
       ""},
      {{{"id", "r-2"},
        {"choices", {{{"message", {{"content", ""}}}, {"finish_reason", "length"}}}},
        {"usage", json::object()}},
       std::string(),
       "r-2",
       {},
       "length"},
  };
  // One client takes all the replies, so response() has to be replaced by each successful call.
  SolarClient client;
  for (const auto& c : cases) {
    reply_raw(service, c.reply.dump());
    const ModelResult result = client.invoke("s", "u");
    EXPECT_EQ(result.body, c.body) << c.reply;
    EXPECT_EQ(result.request_id, c.request_id);
    EXPECT_EQ(result.token_usage, c.usage);
    EXPECT_EQ(result.finish_reason, c.finish_reason);
    EXPECT_EQ(client.response(), c.reply);
  }
}

TEST(SolarClientTest, RepliesLackingWhatIsReadFailWithoutALine) {
  FakeModelService service;
  const json usage = {{"prompt_tokens", 1}, {"completion_tokens", 1}, {"total_tokens", 2}};
  const json message = {{"content", "{}"}};
  // The cases in turn: no choices, an empty list, a choice without a message, a message without
  // content, null content, no usage, null usage. An empty usage object is not among them, as the
  // test above accepts it.
  const json cases[] = {
      {{"usage", usage}},
      {{"choices", json::array()}, {"usage", usage}},
      {{"choices", {json::object()}}, {"usage", usage}},
      {{"choices", {{{"message", json::object()}}}}, {"usage", usage}},
      {{"choices", {{{"message", {{"content", nullptr}}}}}}, {"usage", usage}},
      {{"choices", {{{"message", message}}}}},
      {{"choices", {{{"message", message}}}}, {"usage", nullptr}},
  };
  SolarClient client;
  for (const auto& reply : cases) {
    reply_raw(service, reply.dump());
    // Only one capture of stdout may be open at a time, so each turn closes its own with
    // GetCapturedStdout(). EXPECT_THROW does not leave the test on failure, so that line is
    // reached.
    testing::internal::CaptureStdout();
    EXPECT_THROW(client.invoke("s", "u"), ModelReplyError) << reply;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << reply;
  }
}

TEST(SolarClientTest, FailedCallPrintsItsTextKeepsTheLastReplyAndNeverShowsTheKey) {
  FakeModelService service;
  SolarClient client;
  // A successful call first, so that there is a reply which the failures below must leave in
  // place.
  client.invoke("s", "u");
  const json first_reply = client.response();

  // Refusals the teacher can do something about say what; the interface's own words
  // follow in brackets for support.
  const std::string refused = "AI 서버가 요청을 처리하지 않았습니다. ";
  const std::string unauthorised = refused +
                                   "사용 권한이 확인되지 않았습니다. 잠시 후 다시 시도해 주시고, 계속되면 " +
                                   settings::build_settings().support_email + "로 알려 주세요.";
  // The key is masked whatever its letter case: "TEST-KEY" and "Test-Key" both become "***". Words
  // of the interface are added only where the body is a JSON error; "forbidden" leaves just "(HTTP
  // 403)". A 404 gets no advice, and status 200 with an unreadable body fails as well.
  const struct {
    std::string body;
    int status;
    std::string line;
  } cases[] = {
      {R"({"error":{"message":"Incorrect API key provided: test-key","type":"invalid_request_error"}})", 401,
       unauthorised + " (HTTP 401: Incorrect API key provided: ***)\n"},
      {R"({"error":{"message":"key TEST-KEY is not valid for header bearer Test-Key"}})", 401,
       unauthorised + " (HTTP 401: key *** is not valid for header bearer ***)\n"},
      {"forbidden", 403,
       refused + "학교 방화벽이나 프록시가 AI 서버를 막고 있지 않은지 확인해 주세요. (HTTP 403)\n"},
      {R"({"error":{"message":"model not found"}})", 404,
       "AI 서버가 요청을 처리하지 않았습니다. (HTTP 404: model not found)\n"},
      {"too large", 413,
       refused + "보낸 내용이 너무 깁니다. 학생별 특성을 조금 줄여서 다시 시도해 주세요. (HTTP 413)\n"},
      {R"({"error":{"message":"rate limit"}})", 429,
       refused + "요청이 몰려 있습니다. 잠시 후 다시 시도해 주세요. (HTTP 429: rate limit)\n"},
      {"<html>bad gateway</html>", 502,
       refused + "서버에 일시적인 문제가 있을 수 있으니 잠시 후 다시 시도해 주세요. (HTTP 502)\n"},
      {"<html>ok?</html>", 200, "AI 서버의 응답을 읽을 수 없습니다.\n"},
  };
  for (const auto& c : cases) {
    reply_raw(service, c.body, c.status);
    testing::internal::CaptureStdout();
    EXPECT_THROW(client.invoke("s", "u"), ModelCallError);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    EXPECT_EQ(client.response(), first_reply);
  }
}

TEST(SolarClientTest, SlowModelHitsTheTimeLimit) {
  FakeModelService service;
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  service.set_responder([&](const SeenChatRequest&, httplib::Response& response) {
    std::unique_lock lock(mutex);
    // The predicate keeps a release that comes before the wait from being missed, and the five
    // seconds bound the wait if none comes.
    released.wait_for(lock, std::chrono::seconds(5), [&] { return release; });
    response.set_content(FakeModelService::reply_with_content("{}"), "application/json");
  });
  // 300 ms is far below the responder's five seconds, so the client's limit is what ends the call.
  SolarClient client({std::chrono::seconds(1), std::chrono::milliseconds(300)});
  testing::internal::CaptureStdout();
  // Written as try and catch because the error itself is examined: a timeout has to count as
  // transient.
  try {
    client.invoke("s", "u");
    ADD_FAILURE() << "a slow model must fail the call";
  } catch (const ModelCallError& error) {
    EXPECT_TRUE(error.transient());
  }
  const std::string line = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(line.starts_with("AI 서버에 요청하지 못했습니다. 서버 응답 시간이 초과되었습니다.")) << line;
  {
    // The flag changes under the mutex that the waiting responder checks it with, so the change
    // cannot slip in between its check and its sleep.
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
}

// Returns the error of a call that is expected to fail. The empty request is enough, since the
// responders used with it ignore the content. If the call succeeds, the test is marked as failed
// and an error with empty text lets the caller carry on.
ModelCallError call_failure(const ChatCompletionsClient& client) {
  try {
    client.create(json::object());
  } catch (const ModelCallError& error) {
    return error;
  }
  ADD_FAILURE() << "the call should fail";
  return ModelCallError("");
}

TEST(ChatCompletionsClientTest, TellsWhichFailuresMayPassByThemselves) {
  FakeModelService service;
  const ChatCompletionsClient client(FakeModelService::api_key, service.endpoint());
  // The status alone decides transient: 429 and the 5xx codes are, 400, 401 and 404 are not. The
  // wait is read separately, so 401 with "5" still gives 5 seconds. Only a non-negative whole
  // number counts: "120" gives 120 seconds, a date or "-3" gives nullopt.
  const struct {
    int status;
    std::string retry_after;
    bool transient;
    std::optional<std::chrono::seconds> wait;
  } cases[] = {
      {429, "7", true, std::chrono::seconds(7)},
      {429, "", true, std::nullopt},
      {500, "120", true, std::chrono::seconds(120)},
      {503, "Fri, 18 Dec 2026 20:00:00 GMT", true, std::nullopt},
      {502, "-3", true, std::nullopt},
      {400, "", false, std::nullopt},
      {401, "5", false, std::chrono::seconds(5)},
      {404, "", false, std::nullopt},
  };
  for (const auto& c : cases) {
    service.set_responder([&c](const SeenChatRequest&, httplib::Response& response) {
      response.status = c.status;
      // An empty string in the table stands for a reply without the header, not for a header with
      // an empty value.
      if (!c.retry_after.empty()) response.set_header("Retry-After", c.retry_after);
      response.set_content("{}", "application/json");
    });
    const ModelCallError error = call_failure(client);
    EXPECT_EQ(error.transient(), c.transient) << c.status;
    EXPECT_EQ(error.retry_after(), c.wait) << c.status << " " << c.retry_after;
  }
  // Nothing is expected to listen on port 1, so this failure has no HTTP status at all and must
  // still count as transient.
  EXPECT_TRUE(call_failure(ChatCompletionsClient("k", "http://127.0.0.1:1/v1")).transient());
  // A reply that breaks off midway came over a dropped connection.
  service.set_responder([](const SeenChatRequest&, httplib::Response& response) {
    // Announces 1000 bytes, writes 11 and returns false, which makes the server drop the
    // connection before the body is complete.
    response.set_content_provider(1000, "application/json",
                                  [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                    sink.write("{\"id\":\"chat", 11);
                                    return false;
                                  });
  });
  EXPECT_TRUE(call_failure(client).transient());
}

// The notes go to the checked address or nowhere: a redirect, even to a loopback
// address, is not followed, so neither the prompt nor the key reach its target.
TEST(ChatCompletionsClientTest, RedirectsAreNotFollowed) {
  FakeModelService service;
  test::LocalHttpServer elsewhere;
  int reached = 0;
  elsewhere.routes.Post(".*", [&](const httplib::Request&, httplib::Response& response) {
    ++reached;
    // A complete, valid reply: if the client followed the redirect with its POST, the call would
    // succeed and call_failure() would report it.
    response.set_content(FakeModelService::reply_with_content("{}"), "application/json");
  });
  elsewhere.start();
  // Clients commonly follow 301 and 302 with a GET but repeat the POST for 307 and 308, so both
  // kinds are tried.
  for (const int status : {301, 302, 307, 308}) {
    service.set_responder([&](const SeenChatRequest&, httplib::Response& response) {
      response.status = status;
      response.set_header("Location",
                          "http://localhost:" + std::to_string(elsewhere.port()) + "/v1/chat/completions");
    });
    const ModelCallError error =
        call_failure(ChatCompletionsClient(FakeModelService::api_key, service.endpoint()));
    // The text has to name the redirect's own status. This also covers a redirect followed with
    // GET, which the POST route would not count: the error would then carry the other server's
    // status.
    EXPECT_EQ(std::string(error.what()),
              "AI 서버가 요청을 처리하지 않았습니다. (HTTP " + std::to_string(status) + ")");
    EXPECT_FALSE(error.transient());
  }
  EXPECT_EQ(reached, 0);
}

TEST(SolarClientTest, ConstructionFailsWhenTheServiceServerGivesNoUsableKey) {
  FakeModelService service;
  // An answer that is not JSON and one that lacks the endpoint fail alike, as an error of the
  // service's answer. The endpoints further down are readable but refused, which is a
  // ModelCallError.
  service.set_key_answer("<html>점검 중</html>");
  EXPECT_THROW(get_model_client(), http::ServiceAnswerError);
  service.set_key_answer(R"({"SOLAR_API_KEY":"k"})");
  EXPECT_THROW(get_model_client(), http::ServiceAnswerError);
  // The key must not travel in the clear, also not behind a user name that looks local.
  for (const char* endpoint : {"http://model.example/v1", "http://127.0.0.1:1@model.example/v1",
                               "http://localhost@model.example/v1", "http://[::1]:80x/v1"}) {
    service.set_key_answer(json{{"SOLAR_API_KEY", "k"}, {"SOLAR_ENDPOINT", endpoint}}.dump());
    EXPECT_THROW(get_model_client(), ModelCallError) << endpoint;
  }
  // Two unusable answers and four refused endpoints: each attempt asks for the key exactly once,
  // with no retry and no key kept from before.
  EXPECT_EQ(service.key_requests(), 6);

  settings::BuildSettings unreachable = settings::build_settings();
  unreachable.root_url = "http://127.0.0.1:1/";
  // Replaces the override made by the fake, whose destructor calls restore_build_settings() at the
  // end of the test.
  settings::test_hooks::override_build_settings(unreachable);
  testing::internal::CaptureStdout();
  EXPECT_THROW(get_model_client(), http::HttpError);
  // A failed construction prints nothing and leaves the telling to its caller, unlike a failed
  // invoke(), which prints its line.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // Getting a client only asks for the key; no attempt in this test sent the fake a chat request.
  EXPECT_TRUE(service.chat_requests().empty());
}

}  // namespace
}  // namespace tamrivo::llm
