/*
 * Builds the JSON refusals that the server sends, and gives an answer with an error status but no
 * body the default text for that status.
 */
#include "server/answers.h"

#include <nlohmann/json.hpp>

namespace tamrivo::server {

Response error_answer(int status, const std::string& message) {
  Response response;
  response.status = status;
  response.set_content(nlohmann::json{{"error", {{"message", message}}}}.dump(), "application/json");
  return response;
}

Response error_answer_and_close(int status, const std::string& message) {
  auto response = error_answer(status, message);
  response.close = true;
  return response;
}

std::string default_error_text(int status) {
  switch (status) {
    case 400:
      return "잘못된 요청입니다.";
    case 404:
      return "찾을 수 없습니다.";
    case 405:
      return "허용되지 않는 요청입니다.";
    case 413:
      return "요청이 너무 큽니다.";
    case 431:
      return "요청 머리글이 너무 큽니다.";
    default:
      return status >= 500 ? text_unavailable : "요청을 처리할 수 없습니다.";
  }
}

void fill_empty_error(Response& response) {
  // A body or file that is already there wins. Only the text and its type are taken over, so the
  // headers and the close flag set earlier survive.
  if (response.status < 400 || !response.body.empty() || response.file) return;
  const auto filled = error_answer(response.status, default_error_text(response.status));
  response.body = filled.body;
  response.content_type = filled.content_type;
}

}  // namespace tamrivo::server
