#include "core/llm/json_answer.h"

#include <gtest/gtest.h>

namespace tamrivo::llm {
namespace {

using nlohmann::json;

TEST(StripJsonFormatToDictTest, TakesTheFencedBlockOrTheTrimmedText) {
  const struct {
    std::string answer;
    ModelBody body;
  } cases[] = {
      {"다음과 같습니다.\n```json\n{\"1\": \"성실함\"}\n```\n도움이 되었길 바랍니다.", json{{"1", "성실함"}}},
      {"\n\n  {\"1\": \"a\", \"52\": \"b\"}  \n\n", json{{"1", "a"}, {"52", "b"}}},
      {"```json\r\n\t{\"1\": \"a\"}\r\n```", json{{"1", "a"}}},
      {"```json{\"1\": \"a\"}```", json{{"1", "a"}}},
      // Wide blanks count as white space around the block too.
      {"```json\u3000{\"1\": \"a\"}\u00a0\n```", json{{"1", "a"}}},
      {"```json\n{\"1\": \"괄호 {와} `따옴표` 포함\",\n \"2\": \"b\"}\n```",
       json{{"1", "괄호 {와} `따옴표` 포함"}, {"2", "b"}}},
      // The first fence is followed by prose, so the second one counts.
      {"```json 형식입니다:\n```json\n{\"1\": \"a\"}\n```", json{{"1", "a"}}},
      // Capital letters or no language word make no block.
      {"```JSON\n{\"1\": \"a\"}\n```", std::string("```JSON\n{\"1\": \"a\"}\n```")},
      {"  ```\n{\"1\": \"a\"}\n```\n", std::string("```\n{\"1\": \"a\"}\n```")},
      // Two blocks make one candidate from the first "{" to the last "}".
      {"```json\n{\"1\": \"a\"}\n```\n그리고\n```json\n{\"2\": \"b\"}\n```",
       std::string("{\"1\": \"a\"}\n```\n그리고\n```json\n{\"2\": \"b\"}")},
      // No closing fence after a "}": no block.
      {"```json\n{\"1\": \"a\"}", std::string("```json\n{\"1\": \"a\"}")},
      {"```json\n{1: 성실함}\n```", std::string("{1: 성실함}")},
      {"", std::string()},
      {" \n\t\u3000", std::string()},
      {"죄송합니다. 도와드릴 수 없습니다.", std::string("죄송합니다. 도와드릴 수 없습니다.")},
      {"{\"3\": \"처음\", \"3\": \"나중\"}", json{{"3", "나중"}}},
      {"[\"a\"]", json::array({"a"})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strip_json_format_to_dict(c.answer), c.body) << c.answer;
  }
}

}  // namespace
}  // namespace tamrivo::llm
