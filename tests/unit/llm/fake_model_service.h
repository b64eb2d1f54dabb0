#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "support/local_http_server.h"

namespace tamrivo::test {

// One chat-completions request as the model interface received it.
struct SeenChatRequest {
  std::string path;
  std::string authorization;
  std::string content_type;
  std::string body;
  // The student numbers of the batch, in the order of the user text.
  std::vector<std::string> numbers;
};

// The service server and the model interface on one local server, with ROOT_URL
// pointed at it for the object's life. key/api answers with the key "test-key" and
// the endpoint "<server>/v1"; v1/chat/completions answers through `respond`.
class FakeModelService {
 public:
  FakeModelService();
  ~FakeModelService();

  static constexpr const char* api_key = "test-key";

  // Sets the reply to a chat request; the default gives every number of the batch
  // the comment "<number>번 문장" in a fenced JSON block.
  using Responder = std::function<void(const SeenChatRequest& request, httplib::Response& response)>;
  void set_responder(Responder responder);
  // The reply content for a batch, wrapped into a complete reply.
  void answer_with(std::function<std::string(const SeenChatRequest& request)> content);
  void set_key_answer(std::string body);

  std::string endpoint() const { return server_.base_url() + "v1"; }
  // Stops serving once the requests in progress are answered, so that what their
  // responder waits on may go.
  void stop() { server_.stop(); }
  int key_requests();
  std::vector<SeenChatRequest> chat_requests();

  // A complete reply of the model interface carrying `content`.
  static std::string reply_with_content(const std::string& content,
                                        const std::string& finish_reason = "stop");
  // "```json {...} ```" giving each number the comment "<number>번 문장".
  static std::string comments_for(const std::vector<std::string>& numbers);

 private:
  LocalHttpServer server_;
  std::mutex mutex_;
  Responder responder_;
  std::string key_answer_;
  int key_requests_ = 0;
  std::vector<SeenChatRequest> chat_requests_;
};

}  // namespace tamrivo::test
