#include "core/llm/ai_generation.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <unistd.h>
#include "core/errors.h"
#include "core/llm/prompt_builder.h"
#include "core/settings/build_settings.h"
#include "core/xlsx/workbook.h"
#include "fake_model_service.h"
#include "support/fake_opener.h"
#include "support/gate.h"
#include "support/scripted_interaction.h"
#include "support/temp_home.h"

namespace tamrivo::llm {
namespace {

using test::FakeModelService;
using test::SeenChatRequest;
using xlsx::OutputCell;
using Rows = std::vector<std::vector<OutputCell>>;
using Texts = std::vector<std::vector<std::string>>;

// The success box with its account of the sheet's rows.
test::RecordedBox success_box(const std::string& accounting) {
  return {"info", "성공", "AI 문장 생성 파일이 성공적으로 저장되었습니다.\n\n" + accounting};
}

// Both ends are included: 21 to 25 gives five texts.
std::vector<std::string> numbers_from(int first, int last) {
  std::vector<std::string> numbers;
  for (int n = first; n <= last; ++n) numbers.push_back(std::to_string(n));
  return numbers;
}

class AiGenerationTest : public ::testing::Test {
 protected:
  std::string write_notes(const Rows& rows) {
    const auto path = dir / "notes.xlsx";
    xlsx::write_workbook(path, rows);
    return path.string();
  }
  workbook::StudentTable notes_of(const Rows& rows) {
    return workbook::excel_to_df(write_notes(rows), 0, {"번호", "특성"});
  }

  // Runs a whole worker; its outcome as the closing box that the dialog shows for it.
  // Pauses between tries are noted, not waited for.
  AiRunOutcome run(const workbook::StudentTable& notes, const std::string& school_level = "초등학교",
                   std::size_t calls_in_flight = ai_calls_in_flight) {
    AiRunControl control;
    control.on_progress = [this](std::size_t done, std::size_t total) {
      std::lock_guard lock(noted);
      progress.emplace_back(done, total);
    };
    AiRunSettings settings;
    settings.calls_in_flight = calls_in_flight;
    settings.pause = [this](std::chrono::milliseconds wait, const std::atomic<bool>&) {
      std::lock_guard lock(noted);
      pauses.push_back(wait);
    };
    AiRunOutcome outcome =
        generate_ai_sentences_in_batches(notes, save_path.string(), school_level, control, settings);
    boxes = {outcome.end == AiRunEnd::saved ? test::RecordedBox{"info", "성공", outcome.message}
                                            : test::RecordedBox{"error", "오류", outcome.message}};
    return outcome;
  }

  // The requests in the order of their batches, whatever order they were sent in.
  std::vector<SeenChatRequest> requests_by_batch() {
    auto requests = service.chat_requests();
    std::stable_sort(requests.begin(), requests.end(), [](const auto& a, const auto& b) {
      return std::stoi(a.numbers.front()) < std::stoi(b.numbers.front());
    });
    return requests;
  }

  // The saved sheet as texts; text cells are marked so that "3" and 3 differ.
  Texts saved_texts() const {
    Texts texts;
    const xlsx::Sheet sheet = xlsx::read_sheet(save_path, 0);
    for (std::uint32_t row = 1; row <= sheet.last_row(); ++row) {
      auto& line = texts.emplace_back();
      for (std::uint32_t column = 1; column <= sheet.width(); ++column) {
        const xlsx::Cell& cell = sheet.at(row, column);
        line.push_back(cell.type == xlsx::CellType::text    ? std::string(cell.text)
                       : cell.type == xlsx::CellType::empty ? ""
                                                            : "#number");
      }
    }
    return texts;
  }
  test::TempHome home;  // no teacher's rules file
  test::TempDir dir;
  test::FakeOpener opener{dir.path()};
  test::ScriptedInteraction ui;
  FakeModelService service;
  std::filesystem::path save_path = dir / "결과.xlsx";
  std::vector<test::RecordedBox> boxes;
  std::mutex noted;
  std::vector<std::pair<std::size_t, std::size_t>> progress;  // done, of all
  std::vector<std::chrono::milliseconds> pauses;
};

// Row 1 is the header, so student n stands in Excel row n + 1. The numbers go in as numeric cells.
Rows class_of(int students) {
  Rows rows = {{std::string("번호"), std::string("특성")}};
  for (int n = 1; n <= students; ++n) rows.push_back({double(n), "특성 " + std::to_string(n)});
  return rows;
}

TEST_F(AiGenerationTest, TwentyFiveStudentsGiveThreeCallsInOrderAndOneWorkbook) {
  run(notes_of(class_of(25)));

  const auto requests = requests_by_batch();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].numbers, numbers_from(1, 10));
  EXPECT_EQ(requests[1].numbers, numbers_from(11, 20));
  EXPECT_EQ(requests[2].numbers, numbers_from(21, 25));
  EXPECT_EQ(service.key_requests(), 1);
  const auto text = nlohmann::json::parse(requests[2].body)["messages"][0]["content"][0]["text"];
  NoteEntries last_batch;
  for (int n = 21; n <= 25; ++n) last_batch.emplace_back(std::to_string(n), "특성 " + std::to_string(n));
  EXPECT_EQ(text, build_haengteuk_system_prompt("초등학교") + build_haengteuk_user_text(last_batch));

  Texts expected = {{"번호", "특성", "내용"}};
  for (int n = 1; n <= 25; ++n) {
    const auto number = std::to_string(n);
    expected.push_back({number, "특성 " + number, number + "번 문장"});
  }
  EXPECT_EQ(saved_texts(), expected);
  EXPECT_EQ(opener.wait_for_opened(1), std::vector{std::filesystem::canonical(save_path).string()});
  EXPECT_EQ(boxes, std::vector{success_box("엑셀의 학생 25명 중 25명의 문장을 작성했습니다.")});
  EXPECT_EQ(progress.front(), std::make_pair(std::size_t(0), std::size_t(25)));
  EXPECT_EQ(progress.back(), std::make_pair(std::size_t(25), std::size_t(25)));
}

// The comments' sheet stays as the paste reads it; the second sheet names what the
// record check found, and the closing box says how many students to look at again.
TEST_F(AiGenerationTest, TheCheckSheetNamesWhatTheCommentsHold) {
  const std::string shared = "밝고 명랑한 성격으로 친구들과 잘 어울림.";
  std::string too_long;
  for (int i = 0; i < 501; ++i) too_long += "가";
  service.answer_with([&](const SeenChatRequest&) {
    return nlohmann::json{
        {"1", "토익 900점을 받아 자신감을 가짐."}, {"2", shared}, {"3", shared}, {"4", too_long}}
        .dump();
  });
  run(notes_of(class_of(4)));

  EXPECT_EQ(saved_texts(), (Texts{{"번호", "특성", "내용"},
                                  {"1", "특성 1", "토익 900점을 받아 자신감을 가짐."},
                                  {"2", "특성 2", shared},
                                  {"3", "특성 3", shared},
                                  {"4", "특성 4", too_long}}));
  const auto sheets = xlsx::read_workbook(save_path).sheets;
  ASSERT_EQ(sheets.size(), 2u);
  EXPECT_EQ(sheets[1].name, "점검");
  Texts check;
  for (std::uint32_t row = 1; row <= sheets[1].last_row(); ++row) {
    auto& line = check.emplace_back();
    for (std::uint32_t column = 1; column <= 3; ++column) line.emplace_back(sheets[1].at(row, column).text);
  }
  EXPECT_EQ(check, (Texts{{"번호", "항목", "내용"},
                          {"1", "금지: 공인어학시험 성적은 기재할 수 없습니다", "토익 900점"},
                          {"4", "나이스 제한 초과", "1,503바이트"},
                          {"2, 3", "같은 내용", shared}}));
  EXPECT_EQ(boxes, std::vector{success_box("엑셀의 학생 4명 중 4명의 문장을 작성했습니다.\n\n"
                                           "점검에서 4명의 문장을 확인해 주세요. (엑셀의 '점검' 시트)")});
}

// A comment goes only to a student of the batch it answers: one for a number of another
// batch or outside the class was written from someone else's note.
TEST_F(AiGenerationTest, CommentsGoOnlyToTheStudentsOfTheirOwnBatch) {
  Rows rows = {{std::string("번호"), std::string("내용"), std::string("특성"), std::string("비고")}};
  for (int n = 1; n <= 12; ++n) {
    const auto number = std::to_string(n);
    rows.push_back({double(n), "예전 " + number, n == 1 ? "\"조용함\" 그러나 성실함" : "특성 " + number,
                    "비고 " + number});
  }
  service.answer_with([](const SeenChatRequest& request) -> std::string {
    if (request.numbers.front() == "1") {
      return R"({"1":"1번 문장","2":"2번 문장","3":"3번 처음","4":"4","5":"5","6":"6","07":"7번?","8":"8","9":"9","10":"10"})";
    }
    return R"({"3":"3번 나중","11":"11번 문장","99":"없는 학생"})";
  });
  run(notes_of(rows), "중학교");

  const auto requests = requests_by_batch();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].body.find(R"( 1: \"\"조용함\" 그러나 성실함\",)"), std::string::npos);
  EXPECT_NE(requests[0].body.find("따뜻한 중학교 담임"), std::string::npos);
  const Texts texts = saved_texts();
  ASSERT_EQ(texts.size(), 13u);
  EXPECT_EQ(texts[0], (std::vector<std::string>{"번호", "내용", "특성", "비고"}));
  EXPECT_EQ(texts[1], (std::vector<std::string>{"1", "1번 문장", "\"조용함\" 그러나 성실함", "비고 1"}));
  EXPECT_EQ(texts[3][1], "3번 처음");
  EXPECT_EQ(texts[7][1], "");
  EXPECT_EQ(texts[11][1], "11번 문장");
  EXPECT_EQ(texts[12], (std::vector<std::string>{"12", "", "특성 12", "비고 12"}));
  for (const auto& row : texts) EXPECT_EQ(std::count(row.begin(), row.end(), "없는 학생"), 0);
  EXPECT_EQ(boxes, std::vector{success_box("엑셀의 학생 12명 중 10명의 문장을 작성했습니다.\n\n"
                                           "AI가 문장을 주지 않은 번호: 7, 12")});
}

// A blank comment is no comment: the student is named as unanswered, not counted.
TEST_F(AiGenerationTest, BlankCommentsCountAsNoComment) {
  service.answer_with([](const SeenChatRequest& request) -> std::string {
    if (request.numbers.front() == "1") {
      return R"({"1":"1번 문장","2":"","3":"3번 문장","4":"4","5":" \n ","6":"6","7":"7","8":"8","9":"9","10":"10"})";
    }
    return R"({"11":"11번 문장","12":"\t"})";
  });
  run(notes_of(class_of(12)));

  const Texts texts = saved_texts();
  ASSERT_EQ(texts.size(), 13u);
  EXPECT_EQ(texts[2][2], "");
  EXPECT_EQ(texts[3][2], "3번 문장");
  EXPECT_EQ(texts[5][2], "");
  EXPECT_EQ(texts[11][2], "11번 문장");
  EXPECT_EQ(boxes, std::vector{success_box("엑셀의 학생 12명 중 9명의 문장을 작성했습니다.\n\n"
                                           "AI가 문장을 주지 않은 번호: 2, 5, 12")});
}

// A model that numbers a later batch from 1 again leaves the first batch's comments in
// place and names the later batch's students as unanswered.
TEST_F(AiGenerationTest, ARenumberedBatchDoesNotOverwriteAnotherBatch) {
  service.answer_with([](const SeenChatRequest& request) {
    std::string answer = "{";
    for (std::size_t i = 0; i < request.numbers.size(); ++i) {
      answer += (i == 0 ? "\"" : ",\"") + std::to_string(i + 1) + "\":\"" + request.numbers[i] +
                "번의 특성으로 쓴 문장\"";
    }
    return answer + "}";
  });
  run(notes_of(class_of(13)));

  Texts expected = {{"번호", "특성", "내용"}};
  for (int n = 1; n <= 13; ++n) {
    const auto number = std::to_string(n);
    expected.push_back({number, "특성 " + number, n <= 10 ? number + "번의 특성으로 쓴 문장" : ""});
  }
  EXPECT_EQ(saved_texts(), expected);
  EXPECT_EQ(boxes, std::vector{success_box("엑셀의 학생 13명 중 10명의 문장을 작성했습니다.\n\n"
                                           "AI가 문장을 주지 않은 번호: 11, 12, 13")});
}

TEST_F(AiGenerationTest, EveryRowIsAccountedForInTheSuccessBox) {
  // A memo in 비고 for one student of five: the other four rows have an empty cell.
  Rows rows = {{std::string("번호"), std::string("특성"), std::string("비고")}};
  // Only student 4 has a memo, so students 1, 2, 3 and 5 have an empty cell and are left out of
  // the run.
  for (int n = 1; n <= 5; ++n) {
    rows.push_back({double(n), "특성 " + std::to_string(n),
                    n == 4 ? OutputCell{std::string("전학 예정")} : OutputCell{}});
  }
  rows.push_back({6.0, std::string("특성 6"), std::string("메모")});
  rows.push_back({7.0, std::string("특성 7"), std::string("메모")});
  service.answer_with([](const SeenChatRequest&) { return std::string(R"({"4":"4번 문장","07":"7번?"})"); });
  run(notes_of(rows));

  // Rows with an empty cell are missing from the result altogether, while rows that were sent but
  // got no sentence stay with an empty one.
  EXPECT_EQ(saved_texts(), (Texts{{"번호", "특성", "비고", "내용"},
                                  {"4", "특성 4", "전학 예정", "4번 문장"},
                                  {"6", "특성 6", "메모", ""},
                                  {"7", "특성 7", "메모", ""}}));
  // The box gives Excel rows for what was left out and student numbers for what was not answered:
  // students 1 to 3 and 5 are rows 2 to 4 and 6. The total of 7 counts both groups.
  EXPECT_EQ(boxes, std::vector{success_box("엑셀의 학생 7명 중 1명의 문장을 작성했습니다.\n\n"
                                           "문장을 만들지 않은 행:\n엑셀 2~4, 6행: [비고] 열이 비어 있음\n\n"
                                           "AI가 문장을 주지 않은 번호: 6, 7")});
}

// A note of only blanks (a cell cleared with the space bar) looks empty: the model is
// not asked to write from it, and the student is named instead of getting a comment.
TEST_F(AiGenerationTest, AStudentWithABlankNoteIsNotAskedForAndIsNamed) {
  Rows rows = class_of(4);
  rows[2][1] = std::string(" ");
  rows[4][1] = std::string("\u3000\n ");
  run(notes_of(rows));

  const auto requests = service.chat_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].numbers, (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(saved_texts(), (Texts{{"번호", "특성", "내용"},
                                  {"1", "특성 1", "1번 문장"},
                                  {"2", " ", ""},
                                  {"3", "특성 3", "3번 문장"},
                                  {"4", "\u3000\n ", ""}}));
  EXPECT_EQ(boxes, std::vector{success_box("엑셀의 학생 4명 중 2명의 문장을 작성했습니다.\n\n"
                                           "특성이 비어 있어 문장을 만들지 않은 번호: 2, 4")});
}

TEST_F(AiGenerationTest, WithoutASingleCommentNoFileIsClaimed) {
  const struct {
    const char* name;
    Rows rows;
    std::string account;
    int chat_requests;
    std::string answer = "  \n";
  } cases[] = {
      {"every row has an empty cell",
       {{std::string("번호"), std::string("특성"), std::string("비고")},
        {1.0, std::string("성실함"), std::monostate{}},
        {2.0, std::monostate{}, std::string("전학")}},
       "엑셀의 학생 2명 중 0명의 문장을 작성했습니다.\n\n문장을 만들지 않은 행:\n"
       "엑셀 2행: [비고] 열이 비어 있음\n엑셀 3행: [특성] 열이 비어 있음",
       0},
      {"empty answers", class_of(2),
       "엑셀의 학생 2명 중 0명의 문장을 작성했습니다.\n\nAI가 문장을 주지 않은 번호: 1, 2", 1},
      {"only blank comments", class_of(2),
       "엑셀의 학생 2명 중 0명의 문장을 작성했습니다.\n\nAI가 문장을 주지 않은 번호: 1, 2", 1,
       R"({"1":"","2":"  "})"},
  };
  for (const auto& c : cases) {
    FakeModelService fresh;
    fresh.answer_with([&c](const SeenChatRequest&) { return c.answer; });
    boxes.clear();
    test::write_file(save_path, "teacher's old file");
    run(notes_of(c.rows));
    EXPECT_EQ(fresh.key_requests(), 1) << c.name;
    EXPECT_EQ(fresh.chat_requests().size(), std::size_t(c.chat_requests)) << c.name;
    EXPECT_EQ(test::read_file(save_path), "teacher's old file") << c.name;
    EXPECT_EQ(boxes, (std::vector<test::RecordedBox>{
                         {"error", "오류",
                          "AI 문장 생성에 실패했습니다.\nAI가 작성한 문장이 하나도 없습니다.\n\n" +
                              c.account + "\n\n결과 파일은 저장되지 않았습니다."}}))
        << c.name;
    EXPECT_TRUE(opener.opened().empty()) << c.name;
  }
}

TEST_F(AiGenerationTest, FailedRunsWriteNothingAndTellWhy) {
  const struct {
    const char* name;
    std::function<void(FakeModelService&)> arrange;
    std::string reason;
  } cases[] = {
      {"answer is prose",
       [](FakeModelService& s) {
         s.answer_with([](const SeenChatRequest&) { return std::string("죄송합니다."); });
       },
       "AI의 답변을 읽을 수 없습니다."},
      {"comment is not text",
       [](FakeModelService& s) {
         s.answer_with([](const SeenChatRequest&) { return std::string(R"({"1":["a"]})"); });
       },
       "AI의 답변을 읽을 수 없습니다."},
      {"reply without usage",
       [](FakeModelService& s) {
         s.set_responder([](const SeenChatRequest&, httplib::Response& response) {
           response.set_content(R"({"choices":[{"message":{"content":"{}"}}]})", "application/json");
         });
       },
       "AI의 답변을 읽을 수 없습니다."},
      {"second batch refused",
       [](FakeModelService& s) {
         s.set_responder([](const SeenChatRequest& request, httplib::Response& response) {
           if (request.numbers.front() == "11") {
             response.status = 401;
             response.set_content(R"({"error":{"message":"invalid key"}})", "application/json");
           } else {
             response.set_content(
                 FakeModelService::reply_with_content(FakeModelService::comments_for(request.numbers)),
                 "application/json");
           }
         });
       },
       "AI에게 문장 생성을 요청하지 못했습니다.\nAI 서버가 요청을 처리하지 않았습니다. 사용 권한이 확인되지 "
       "않았습니다."},
      {"key answer unusable", [](FakeModelService& s) { s.set_key_answer("점검 중"); },
       "AI 서버 접속 정보를 받아오지 못했습니다.\n서버에서 받은 AI 접속 정보를 읽을 수 없습니다."},
      {"service server unreachable",
       [](FakeModelService&) {
         settings::BuildSettings settings = settings::build_settings();
         settings.root_url = "http://127.0.0.1:1/";
         settings::test_hooks::override_build_settings(settings);
       },
       "AI 서버 접속 정보를 받아오지 못했습니다.\n서버에 연결할 수 없습니다."},
  };
  const workbook::StudentTable notes = notes_of(class_of(12));
  for (const auto& c : cases) {
    FakeModelService fresh;
    c.arrange(fresh);
    boxes.clear();
    test::write_file(save_path, "teacher's old file");

    testing::internal::CaptureStdout();
    run(notes);
    testing::internal::GetCapturedStdout();

    ASSERT_EQ(boxes.size(), 1u) << c.name;
    EXPECT_EQ(boxes[0].kind, "error");
    EXPECT_EQ(boxes[0].title, "오류");
    const std::string& text = boxes[0].text;
    EXPECT_TRUE(text.starts_with("AI 문장 생성에 실패했습니다.\n" + c.reason)) << c.name << ": " << text;
    EXPECT_TRUE(text.ends_with("\n\n결과 파일은 저장되지 않았습니다.")) << c.name;
    EXPECT_EQ(text.find(FakeModelService::api_key), std::string::npos) << c.name;
    EXPECT_EQ(test::read_file(save_path), "teacher's old file") << c.name;
    EXPECT_TRUE(opener.opened().empty()) << c.name;
  }
}

// Answers the chat requests in turn with `statuses` (0: a proper answer), then properly.
void answer_in_turn(FakeModelService& service, std::vector<std::pair<int, std::string>> statuses) {
  auto calls = std::make_shared<std::atomic<std::size_t>>(0);
  service.set_responder([calls, statuses](const SeenChatRequest& request, httplib::Response& response) {
    const std::size_t call = (*calls)++;
    if (call < statuses.size() && statuses[call].first != 0) {
      response.status = statuses[call].first;
      if (!statuses[call].second.empty()) response.set_header("Retry-After", statuses[call].second);
      response.set_content(R"({"error":{"message":"busy"}})", "application/json");
      return;
    }
    response.set_content(
        FakeModelService::reply_with_content(FakeModelService::comments_for(request.numbers)),
        "application/json");
  });
}

// A passing failure costs at most two more tries; one that stays, or a refusal, ends
// the run with nothing written. One call at a time, so that the failures meet the
// batches in order.
TEST_F(AiGenerationTest, PassingFailuresAreAskedAgainAfterGrowingPauses) {
  using std::chrono::seconds;
  using Pauses = std::vector<std::chrono::milliseconds>;
  const struct {
    const char* name;
    std::vector<std::pair<int, std::string>> statuses;
    std::size_t chat_requests;
    Pauses pauses;
    std::string failure;  // empty: the run succeeds
  } cases[] = {
      {"one 503 in the second batch", {{0, ""}, {503, ""}}, 3, {seconds(2)}, ""},
      {"two failures in a row", {{500, ""}, {502, ""}}, 4, {seconds(2), seconds(4)}, ""},
      {"Retry-After honoured", {{429, "7"}}, 3, {seconds(7)}, ""},
      {"Retry-After beyond 30 s", {{0, ""}, {429, "600"}, {503, "0"}}, 4, {seconds(30), seconds(0)}, ""},
      {"three 503s",
       {{0, ""}, {503, ""}, {503, ""}, {503, ""}},
       4,
       {seconds(2), seconds(4)},
       "AI 서버가 요청을 처리하지 않았습니다. 서버에 일시적인 문제가 있을 수 있으니 잠시 후 다시 시도해 "
       "주세요. "
       "(HTTP 503: busy)"},
      {"refused key is not asked again",
       {{401, ""}},
       1,
       {},
       "AI 서버가 요청을 처리하지 않았습니다. 사용 권한이 확인되지 않았습니다."},
  };
  const workbook::StudentTable notes = notes_of(class_of(12));
  for (const auto& c : cases) {
    FakeModelService fresh;
    answer_in_turn(fresh, c.statuses);
    boxes.clear();
    pauses.clear();
    std::filesystem::remove(save_path);
    testing::internal::CaptureStdout();
    run(notes, "초등학교", 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(fresh.chat_requests().size(), c.chat_requests) << c.name;
    EXPECT_EQ(pauses, c.pauses) << c.name;
    if (c.failure.empty()) {
      EXPECT_EQ(boxes, std::vector{success_box("엑셀의 학생 12명 중 12명의 문장을 작성했습니다.")}) << c.name;
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u) << c.name;
    EXPECT_EQ(boxes[0].title, "오류");
    EXPECT_NE(boxes[0].text.find(c.failure), std::string::npos) << boxes[0].text;
    EXPECT_FALSE(std::filesystem::exists(save_path)) << c.name;
  }
}

TEST_F(AiGenerationTest, AnAnswerCutAtTheTokenLimitIsAskedAgainAsTwoHalves) {
  const auto cut_when = [](std::function<bool(const SeenChatRequest&)> is_cut) {
    return [is_cut](const SeenChatRequest& request, httplib::Response& response) {
      const bool cut = is_cut(request);
      const std::string content =
          cut ? "```json\n{\"1\": \"책임감이" : FakeModelService::comments_for(request.numbers);
      response.set_content(FakeModelService::reply_with_content(content, cut ? "length" : "stop"),
                           "application/json");
    };
  };
  service.set_responder(
      cut_when([](const SeenChatRequest& request) { return request.numbers.size() == 10; }));
  run(notes_of(class_of(13)), "초등학교", 1);
  std::vector<std::vector<std::string>> asked;
  for (const auto& request : service.chat_requests()) asked.push_back(request.numbers);
  EXPECT_EQ(asked, (std::vector{numbers_from(1, 10), numbers_from(1, 5), numbers_from(6, 10),
                                numbers_from(11, 13)}));
  EXPECT_EQ(saved_texts().size(), 14u);
  EXPECT_EQ(boxes, std::vector{success_box("엑셀의 학생 13명 중 13명의 문장을 작성했습니다.")});

  // A half that is cut again ends the run: it is not halved further.
  FakeModelService fresh;
  fresh.set_responder(
      cut_when([](const SeenChatRequest& request) { return request.numbers.front() == "1"; }));
  boxes.clear();
  std::filesystem::remove(save_path);
  run(notes_of(class_of(13)), "초등학교", 1);
  EXPECT_EQ(fresh.chat_requests().size(), 2u);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(
      boxes[0].text,
      "AI 문장 생성에 실패했습니다.\nAI의 답변을 읽을 수 없습니다.\nAI의 답변이 길이 제한에 걸려 중간에 "
      "잘렸습니다.\n\n결과 파일은 저장되지 않았습니다.");
  EXPECT_FALSE(std::filesystem::exists(save_path));
}

TEST_F(AiGenerationTest, PrepareChecksTheNotesAndTheSavePathWithNothingSent) {
  test::write_file(dir / "broken.xlsx", "not a workbook");
  const std::string notes = write_notes(class_of(3));
  const std::string over_notes =
      "AI 문장 생성 결과를 특성을 읽은 엑셀 파일에 덮어쓸 수 없습니다.\n그 파일의 다른 시트와 읽지 않은 행이 "
      "사라지기 때문입니다. 다른 이름으로 저장해 주세요.";
  const struct {
    std::string path;
    bool save_dialog;
    std::string message;
    std::optional<std::string> saved_at = std::nullopt;
  } cases[] = {
      {"", false, "분석할 엑셀 파일을 업로드 해주세요."},
      {notes, true, "파일 저장 위치를 선택하지 않았습니다."},
      // The result would take the notes' other sheets and left-out rows with it.
      {notes, true, over_notes, notes},
      {notes, true, over_notes, (dir / "." / std::filesystem::path(notes).filename()).string()},
  };
  for (const auto& c : cases) {
    ui.boxes.clear();
    ui.save_dialogs.clear();
    if (c.saved_at) ui.answer_next_dialog(*c.saved_at);
    EXPECT_THROW(prepare_ai_run(c.path), UserError);
    EXPECT_EQ(ui.boxes, (std::vector<test::RecordedBox>{{"error", "오류", c.message}}));
    ASSERT_EQ(ui.save_dialogs.size(), c.save_dialog ? 1u : 0u);
  }
  EXPECT_EQ(ui.save_dialogs[0].initial_name, "(Tamrivo)AI_문장_생성_결과.xlsx");
  EXPECT_EQ(ui.save_dialogs[0].title, "AI 문장 생성 파일 저장 위치 선택");

  // An unreadable workbook is told too, not passed over in silence.
  ui.boxes.clear();
  EXPECT_THROW(prepare_ai_run((dir / "broken.xlsx").string()), UserError);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].title, "오류");
  EXPECT_FALSE(ui.boxes[0].text.empty());

  ui.boxes.clear();
  ui.answer_next_dialog(save_path.string());
  const AiRunInput input = prepare_ai_run(notes);
  EXPECT_EQ(input.notes.keys, numbers_from(1, 3));
  EXPECT_EQ(input.save_path, save_path.string());
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_EQ(service.key_requests(), 0);
}

// A stopped run ends its calls in progress, writes nothing and says so, not "성공".
TEST_F(AiGenerationTest, AStoppedRunEndsItsCallsAndWritesNothing) {
  AiRunControl control;
  std::vector<std::pair<std::size_t, std::size_t>> seen;
  control.on_progress = [&](std::size_t done, std::size_t total) { seen.emplace_back(done, total); };
  test::Gate asked, released;
  service.set_responder([&](const SeenChatRequest&, httplib::Response& response) {
    asked.open();
    released.wait();  // answers only once the run has ended (or after 5 s)
    response.set_content(FakeModelService::reply_with_content("{}"), "application/json");
  });
  std::thread stopper([&] {
    asked.wait();
    EXPECT_TRUE(control.stop());
  });
  testing::internal::CaptureStdout();
  const auto began = std::chrono::steady_clock::now();
  const AiRunOutcome outcome =
      generate_ai_sentences_in_batches(notes_of(class_of(25)), save_path.string(), "초등학교", control);
  const auto took = std::chrono::steady_clock::now() - began;
  testing::internal::GetCapturedStdout();
  stopper.join();
  released.open();
  service.stop();

  EXPECT_EQ(outcome.end, AiRunEnd::stopped);
  EXPECT_EQ(outcome.message, "AI 문장 생성을 중지했습니다.\n결과 파일은 저장되지 않았습니다.");
  EXPECT_LT(took, std::chrono::seconds(4)) << "the calls in progress are not waited for";
  EXPECT_LE(service.chat_requests().size(), 3u);
  EXPECT_EQ(seen, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 25}}));
  EXPECT_FALSE(std::filesystem::exists(save_path));
  EXPECT_TRUE(opener.opened().empty());
}

// Stop and save exclude each other: a stop that comes once the save has begun is
// refused (the saved file is told as such), and a stopped run never begins to save.
TEST(AiRunControlTest, StopAndSaveExcludeEachOther) {
  AiRunControl saving;
  EXPECT_TRUE(saving.begin_saving());
  EXPECT_FALSE(saving.stop());
  EXPECT_FALSE(saving.stopped());
  EXPECT_FALSE(saving.halt());

  AiRunControl stopped;
  EXPECT_TRUE(stopped.stop());
  EXPECT_TRUE(stopped.stop()) << "stopping twice is still stopped";
  EXPECT_TRUE(stopped.halt());
  EXPECT_FALSE(stopped.begin_saving());
}

TEST_F(AiGenerationTest, APauseBetweenTriesEndsWhenTheRunIsStopped) {
  AiRunControl control;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    control.stop();
  });
  const auto began = std::chrono::steady_clock::now();
  sleep_unless_cancelled(std::chrono::seconds(30), control.halt());
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
  stopper.join();
}

// Counts the chat calls that wait for their answers at once, on the server's side.
class InFlightCounter {
 public:
  // Counts a call in; returns how many wait now, this one included.
  std::size_t enter() {
    std::lock_guard lock(mutex_);
    highest_ = std::max(highest_, ++now_);
    ++entered_;
    changed_.notify_all();
    return now_;
  }
  void leave() {
    std::lock_guard lock(mutex_);
    --now_;
    changed_.notify_all();
  }
  // Holds the caller until `count` calls have come in all (bounded). Those that wait
  // meanwhile wait at once.
  void wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return entered_ >= count; });
  }
  std::size_t highest() {
    std::lock_guard lock(mutex_);
    return highest_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t now_ = 0;
  std::size_t entered_ = 0;
  std::size_t highest_ = 0;
};

// Batches go side by side up to the bound, never beyond it, and the workbook and the
// progress come out as if they had been asked one after another.
TEST_F(AiGenerationTest, BatchesGoSideBySideUpToTheBound) {
  for (const std::size_t bound : {std::size_t(1), std::size_t(2), std::size_t(4)}) {
    SCOPED_TRACE("bound " + std::to_string(bound));
    FakeModelService fresh;
    InFlightCounter counter;
    std::atomic<std::size_t> arrived = 0;
    constexpr std::size_t batches = 5;
    fresh.set_responder([&](const SeenChatRequest& request, httplib::Response& response) {
      counter.enter();
      // The first wave waits until it is complete, so that a call beyond the bound would be seen.
      if (++arrived <= bound) counter.wait_for(bound);
      response.set_content(
          FakeModelService::reply_with_content(FakeModelService::comments_for(request.numbers)),
          "application/json");
      counter.leave();
    });
    progress.clear();
    run(notes_of(class_of(45)), "초등학교", bound);

    EXPECT_EQ(counter.highest(), bound);
    EXPECT_EQ(fresh.chat_requests().size(), batches);
    Texts expected = {{"번호", "특성", "내용"}};
    for (int n = 1; n <= 45; ++n) {
      const auto number = std::to_string(n);
      expected.push_back({number, "특성 " + number, number + "번 문장"});
    }
    EXPECT_EQ(saved_texts(), expected);
    EXPECT_EQ(boxes, std::vector{success_box("엑셀의 학생 45명 중 45명의 문장을 작성했습니다.")});
    // 0 first, then one step forward per answered batch, whichever answers first.
    ASSERT_EQ(progress.size(), batches + 1);
    EXPECT_EQ(progress.front(), std::make_pair(std::size_t(0), std::size_t(45)));
    EXPECT_EQ(progress.back(), std::make_pair(std::size_t(45), std::size_t(45)));
    for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i].first, progress[i - 1].first);
  }
}

// A 429 or a 503 means the interface takes fewer calls: for the rest of the run one
// call fewer waits at a time. The refused batch is asked again and nothing is lost.
TEST_F(AiGenerationTest, A429Or503LowersTheCallsInFlightForTheRestOfTheRun) {
  for (const int status : {429, 503}) {
    SCOPED_TRACE(status);
    FakeModelService fresh;
    InFlightCounter counter;
    std::atomic<std::size_t> arrived = 0;
    std::atomic<bool> refused = false;
    std::atomic<std::size_t> highest_after_refusal = 0;
    fresh.set_responder([&](const SeenChatRequest& request, httplib::Response& response) {
      const bool after_refusal = refused;  // read before counting in: the refused call was out by then
      const std::size_t now = counter.enter();
      const std::size_t index = arrived++;
      if (after_refusal) highest_after_refusal = std::max<std::size_t>(highest_after_refusal, now);
      if (index < 4) counter.wait_for(4);
      if (index == 0) {
        response.status = status;
        response.set_content(R"({"error":{"message":"busy"}})", "application/json");
        // Counted from here: the refused call is out, and without the lowering its
        // second try would be a fourth call beside the three others.
        counter.leave();
        refused = true;
        return;
      } else {
        // Later calls hold a moment, so that a fourth at once would be seen.
        if (index >= 4) std::this_thread::sleep_for(std::chrono::milliseconds(30));
        response.set_content(
            FakeModelService::reply_with_content(FakeModelService::comments_for(request.numbers)),
            "application/json");
      }
      counter.leave();
    });
    pauses.clear();
    testing::internal::CaptureStdout();
    run(notes_of(class_of(100)));
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(counter.highest(), 4u);
    EXPECT_LE(highest_after_refusal, 3u);
    EXPECT_EQ(fresh.chat_requests().size(), 11u);
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>{std::chrono::seconds(2)});
    EXPECT_EQ(boxes, std::vector{success_box("엑셀의 학생 100명 중 100명의 문장을 작성했습니다.")});
  }
}

// One batch that fails for good ends the run at once: the calls beside it end too,
// and nothing of the other batches is saved.
TEST_F(AiGenerationTest, OneFailedBatchEndsTheCallsBesideIt) {
  test::Gate others_asked;
  std::atomic<std::size_t> arrived = 0;
  service.set_responder([&](const SeenChatRequest&, httplib::Response& response) {
    if (arrived++ == 0) {
      others_asked.wait();
      response.status = 401;
      response.set_content(R"({"error":{"message":"invalid key"}})", "application/json");
      return;
    }
    if (arrived == 4) others_asked.open();
    test::Gate never;
    never.wait(std::chrono::seconds(5));  // answers only when the run no longer listens
    response.set_content(FakeModelService::reply_with_content("{}"), "application/json");
  });
  testing::internal::CaptureStdout();
  const auto began = std::chrono::steady_clock::now();
  run(notes_of(class_of(40)));
  const auto took = std::chrono::steady_clock::now() - began;
  testing::internal::GetCapturedStdout();

  EXPECT_LT(took, std::chrono::seconds(4)) << "the other calls are not waited for";
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("HTTP 401: invalid key"), std::string::npos) << boxes[0].text;
  EXPECT_FALSE(std::filesystem::exists(save_path));
  service.stop();
}

// A place that cannot take the file is told before anything is sent.
TEST_F(AiGenerationTest, AnUnwritablePlaceIsToldBeforeAnyModelCall) {
  const std::string notes = write_notes(class_of(3));
  const auto read_only = dir / "읽기 전용";
  std::filesystem::create_directories(read_only);
  std::filesystem::permissions(read_only,
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const struct {
    const char* name;
    std::filesystem::path place;
    bool skip_as_root;
  } cases[] = {
      {"missing folder", dir / "없는 폴더" / "결과.xlsx", false},
      {"folder without write permission", read_only / "결과.xlsx", true},
  };
  for (const auto& c : cases) {
    if (c.skip_as_root && ::geteuid() == 0) continue;  // root writes anywhere
    ui.boxes.clear();
    ui.answer_next_dialog(c.place.string());
    EXPECT_THROW(prepare_ai_run(notes), UserError) << c.name;
    ASSERT_EQ(ui.boxes.size(), 1u) << c.name;
    EXPECT_EQ(ui.boxes[0].text, "이 폴더에는 파일을 저장할 수 없습니다.\n" + c.place.parent_path().string() +
                                    "\n\n다른 위치를 골라 주세요.")
        << c.name;
  }
  std::filesystem::permissions(read_only, std::filesystem::perms::owner_all);
  EXPECT_TRUE(std::filesystem::is_empty(read_only)) << "the probe file is removed";
  EXPECT_EQ(service.key_requests(), 0);
  EXPECT_TRUE(service.chat_requests().empty());
}

// A save that fails at the end keeps the comments and asks for another place, again
// after each failure, until the teacher has a place that takes them or gives up.
TEST_F(AiGenerationTest, AFailedSaveAsksForAnotherPlaceBeforeTheCommentsAreDropped) {
  const auto notes_path = write_notes(class_of(3));
  save_path = dir / "사라진 폴더" / "결과.xlsx";
  const AiRunOutcome outcome = run(notes_of(class_of(3)));
  ASSERT_EQ(outcome.end, AiRunEnd::unsaved);
  ASSERT_TRUE(outcome.unsaved);
  EXPECT_TRUE(outcome.message.starts_with("결과 파일을 저장하지 못했습니다.\n")) << outcome.message;
  EXPECT_TRUE(opener.opened().empty());
  const std::string keep_note = "\n\nAI가 작성한 문장은 아직 남아 있습니다. 저장할 다른 위치를 골라 주세요.";

  // Another missing folder, the notes workbook itself, then a good place.
  ui.answer_next_dialog((dir / "또 없는 폴더" / "결과.xlsx").string());
  ui.answer_next_dialog(notes_path);
  ui.answer_next_dialog((dir / "다른 결과.xlsx").string());
  const AiRunOutcome saved = save_elsewhere(*outcome.unsaved, notes_path, outcome.message);
  EXPECT_EQ(saved.end, AiRunEnd::saved);
  EXPECT_EQ(
      saved.message,
      "AI 문장 생성 파일이 성공적으로 저장되었습니다.\n\n엑셀의 학생 3명 중 3명의 문장을 작성했습니다.");
  EXPECT_EQ(ui.save_dialogs.size(), 3u);
  EXPECT_EQ(ui.save_dialogs[0].initial_name, "(Tamrivo)AI_문장_생성_결과.xlsx");
  ASSERT_EQ(ui.boxes.size(), 3u);
  EXPECT_EQ(ui.boxes[0], (test::RecordedBox{"error", "오류", outcome.message + keep_note}));
  EXPECT_TRUE(ui.boxes[1].text.starts_with("결과 파일을 저장하지 못했습니다.\n")) << ui.boxes[1].text;
  EXPECT_TRUE(
      ui.boxes[2].text.starts_with("AI 문장 생성 결과를 특성을 읽은 엑셀 파일에 덮어쓸 수 없습니다."));
  EXPECT_EQ(xlsx::read_sheet(dir / "다른 결과.xlsx", 0).at(4, 3).text, "3번 문장");
  EXPECT_EQ(opener.wait_for_opened(1),
            std::vector{std::filesystem::canonical(dir / "다른 결과.xlsx").string()});

  // Cancelled: the comments are dropped, and the box says so.
  ui.boxes.clear();
  const AiRunOutcome dropped = save_elsewhere(*outcome.unsaved, notes_path, outcome.message);
  EXPECT_EQ(dropped.end, AiRunEnd::failed);
  EXPECT_EQ(dropped.message, "저장 위치를 고르지 않아 AI가 작성한 문장은 저장되지 않았습니다.");
  EXPECT_EQ(ui.boxes.size(), 1u);
}

}  // namespace
}  // namespace tamrivo::llm
