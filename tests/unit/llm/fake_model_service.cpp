/*
 * Runs one local HTTP server that plays both the key lookup and the chat interface, and points the
 * root URL of the build settings at it for as long as the object lives. A chat request is first
 * recorded, together with the numbers found in its text, and then answered by the current
 * responder; a key request is counted and answered with the current key text. The server's
 * handlers run on other threads than the test, so both sides reach the responder, key text, count
 * and recorded requests under one mutex.
 */
#include "fake_model_service.h"

#include <regex>

#include "core/settings/build_settings.h"

namespace tamrivo::test {
namespace {

// The numbers of the user text's lines ` 12: "..."`; the prompt's examples do not match.
std::vector<std::string> batch_numbers(const std::string& body) {
  // With exceptions turned off, a body that is not JSON becomes a discarded value, which
  // is_object() refuses, so such a request is still recorded, just without numbers.
  const auto request = nlohmann::json::parse(body, nullptr, false);
  std::vector<std::string> numbers;
  const auto text_pointer = "/messages/0/content/0/text"_json_pointer;
  if (!request.is_object() || !request.contains(text_pointer)) return numbers;
  const std::string text = request[text_pointer].get<std::string>();
  // The line break and single blank before the number are required: "\n 12: \"" yields "12", while
  // a JSON key such as "\"12\":" has a quote before its colon and yields nothing.
  static const std::regex line(R"(\n (-?\d+): ")");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
    numbers.push_back((*it)[1].str());
  }
  return numbers;
}

}  // namespace

FakeModelService::FakeModelService() {
  // Set before the server starts, so that no request can meet an empty responder, whose call would
  // throw.
  answer_with([](const SeenChatRequest& request) { return comments_for(request.numbers); });
  server_.routes.Get("/key/api", [this](const httplib::Request&, httplib::Response& response) {
    std::lock_guard lock(mutex_);
    ++key_requests_;
    response.set_content(key_answer_, "application/json");
  });
  server_.routes.Post(R"(/v1/.*)", [this](const httplib::Request& request, httplib::Response& response) {
    SeenChatRequest seen{request.path, request.get_header_value("Authorization"),
                         request.get_header_value("Content-Type"), request.body, batch_numbers(request.body)};
    Responder responder;
    {
      // The request is stored before it is answered, so a client that has its reply finds it in
      // chat_requests(). The responder is copied and called after the lock is released; one that
      // waits would otherwise block the getters and setters.
      std::lock_guard lock(mutex_);
      chat_requests_.push_back(seen);
      responder = responder_;
    }
    responder(seen, response);
  });
  server_.start();
  // Only now, with the server started, is its address written into the key answer.
  set_key_answer(nlohmann::json{{"SOLAR_API_KEY", api_key}, {"SOLAR_ENDPOINT", endpoint()}}.dump());
  // A copy of the current settings with only root_url changed, so that values such as
  // support_email stay as they were.
  settings::BuildSettings settings = settings::build_settings();
  settings.root_url = server_.base_url();
  settings::test_hooks::override_build_settings(settings);
}

FakeModelService::~FakeModelService() {
  // The handlers use members that are destroyed before server_, which is declared first, so
  // serving has to end before any member goes.
  server_.stop();
  settings::test_hooks::restore_build_settings();
}

void FakeModelService::set_responder(Responder responder) {
  std::lock_guard lock(mutex_);
  responder_ = std::move(responder);
}

void FakeModelService::answer_with(std::function<std::string(const SeenChatRequest& request)> content) {
  // Takes no lock itself: set_responder() does, and a std::mutex must not be locked twice by one
  // thread.
  set_responder([content = std::move(content)](const SeenChatRequest& request, httplib::Response& response) {
    response.set_content(reply_with_content(content(request)), "application/json");
  });
}

void FakeModelService::set_key_answer(std::string body) {
  std::lock_guard lock(mutex_);
  key_answer_ = std::move(body);
}

int FakeModelService::key_requests() {
  std::lock_guard lock(mutex_);
  return key_requests_;
}

std::vector<SeenChatRequest> FakeModelService::chat_requests() {
  std::lock_guard lock(mutex_);
  return chat_requests_;
}

std::string FakeModelService::reply_with_content(const std::string& content,
                                                 const std::string& finish_reason) {
  return nlohmann::json{
      {"id", "chatcmpl-1"},
      {"object", "chat.completion"},
      {"choices",
       {{{"index", 0},
         {"message", {{"role", "assistant"}, {"content", content}}},
         {"finish_reason", finish_reason}}}},
      {"usage", {{"prompt_tokens", 900}, {"completion_tokens", 300}, {"total_tokens", 1200}}}}
      .dump();
}

std::string FakeModelService::comments_for(const std::vector<std::string>& numbers) {
  nlohmann::json comments = nlohmann::json::object();
  // For {"3"} this gives {"3": "3번 문장"}. A repeated number leaves one entry, and an empty list
  // gives "{}".
  for (const auto& number : numbers) comments[number] = number + "번 문장";
  return "문장을 작성했습니다.\n```json\n" + comments.dump(2) + "\n```\n";
}

}  // namespace tamrivo::test
