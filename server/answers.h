#pragma once

#include <string>

#include "server/exchange.h"

namespace tamrivo::server {

// The texts reach the teacher inside the program's error message.
inline constexpr const char* text_unauthorized =
    "AI 사용 권한이 확인되지 않았습니다. 프로그램을 다시 시작해주세요.";
inline constexpr const char* text_rate_limited = "요청이 너무 많습니다. 잠시 후 다시 시도해주세요.";
inline constexpr const char* text_unavailable =
    "서버가 잠시 요청을 처리할 수 없습니다. 잠시 후 다시 시도해주세요.";
inline constexpr const char* text_busy = "지금 AI 요청이 많아 처리할 수 없습니다. 잠시 후 다시 시도해주세요.";
inline constexpr const char* text_no_model = "이 서버에는 AI 기능이 설정되어 있지 않습니다.";
inline constexpr const char* text_upstream_failed =
    "AI 서버에 연결할 수 없습니다. 잠시 후 다시 시도해주세요.";

// {"error": {"message": ...}}, the shape the program reads refusals in.
Response error_answer(int status, const std::string& message);
// The same, ending the connection: for a request whose body stays unread.
Response error_answer_and_close(int status, const std::string& message);
std::string default_error_text(int status);
// An answer of 400 and up without a body gets the default text for its status.
void fill_empty_error(Response& response);

}  // namespace tamrivo::server
