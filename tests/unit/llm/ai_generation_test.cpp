#include "core/llm/ai_generation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "core/errors.h"
#include "core/llm/prompt_builder.h"
#include "core/settings/build_settings.h"
#include "core/xlsx/workbook.h"
#include "fake_model_service.h"
#include "support/scripted_interaction.h"
#include "support/temp_home.h"

namespace tamrivo::llm {
namespace {

using test::FakeModelService;
using test::SeenChatRequest;
using workbook::OutputCell;
using Rows = std::vector<std::vector<OutputCell>>;
using Texts = std::vector<std::vector<std::string>>;

const test::RecordedBox success_box{"info", "성공", "AI 문장 생성 파일이 성공적으로 저장되었습니다."};

std::vector<std::string> numbers_from(int first, int last) {
  std::vector<std::string> numbers;
  for (int n = first; n <= last; ++n) numbers.push_back(std::to_string(n));
  return numbers;
}

class AiGenerationTest : public ::testing::Test {
 protected:
  // A stand-in for xdg-open that notes which file it was asked to open.
  void SetUp() override {
    test::write_file(dir / "xdg-open",
                     "#!/bin/sh\nprintf '%s' \"$1\" > '" + (dir / "opened").string() + "'\n");
    chmod((dir / "xdg-open").c_str(), 0755);
    saved_path_ = std::getenv("PATH");
    setenv("PATH", dir.path().c_str(), 1);
  }
  void TearDown() override { setenv("PATH", saved_path_.c_str(), 1); }

  std::string write_notes(const Rows& rows) {
    const auto path = dir / "notes.xlsx";
    workbook::write_workbook(path, rows);
    return path.string();
  }
  StudentTable notes_of(const Rows& rows) { return excel_to_df(write_notes(rows), 0, {"번호", "특성"}); }

  // Runs a whole worker synchronously, then the GUI side of its outcome.
  void run(const StudentTable& notes, const std::string& school_level = "초등학교") {
    generate_ai_sentences_in_batches(notes, save_path.string(), school_level, [this] { ++popup_closes; });
    ui.run_posted();
  }

  // The saved sheet as texts; text cells are marked so that "3" and 3 differ.
  Texts saved_texts() const {
    Texts texts;
    const workbook::Sheet sheet = workbook::read_sheet(save_path, 0);
    for (std::uint32_t row = 1; row <= sheet.last_row(); ++row) {
      auto& line = texts.emplace_back();
      for (std::uint32_t column = 1; column <= sheet.width(); ++column) {
        const workbook::Cell& cell = sheet.at(row, column);
        line.push_back(cell.type == workbook::CellType::text    ? std::string(cell.text)
                       : cell.type == workbook::CellType::empty ? ""
                                                                : "#number");
      }
    }
    return texts;
  }
  std::string opened() const {
    return std::filesystem::exists(dir / "opened") ? test::read_file(dir / "opened") : "";
  }

  test::TempDir dir;
  test::ScriptedInteraction ui;
  FakeModelService service;
  std::filesystem::path save_path = dir / "결과.xlsx";
  int popup_closes = 0;

 private:
  std::string saved_path_;
};

Rows class_of(int students) {
  Rows rows = {{std::string("번호"), std::string("특성")}};
  for (int n = 1; n <= students; ++n) rows.push_back({double(n), "특성 " + std::to_string(n)});
  return rows;
}

TEST_F(AiGenerationTest, TwentyFiveStudentsGiveThreeCallsInOrderAndOneWorkbook) {
  run(notes_of(class_of(25)));

  const auto requests = service.chat_requests();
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
  EXPECT_EQ(opened(), std::filesystem::canonical(save_path).string());
  EXPECT_EQ(popup_closes, 1);
  EXPECT_EQ(ui.boxes, std::vector{success_box});
}

TEST_F(AiGenerationTest, LaterEntriesReplaceEarlierOnesAndOnlyTheTablesNumbersAreWritten) {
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

  const auto requests = service.chat_requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].body.find(R"( 1: \"\"조용함\" 그러나 성실함\",)"), std::string::npos);
  EXPECT_NE(requests[0].body.find("따뜻한 중학교 담임"), std::string::npos);
  const Texts texts = saved_texts();
  ASSERT_EQ(texts.size(), 13u);
  EXPECT_EQ(texts[0], (std::vector<std::string>{"번호", "내용", "특성", "비고"}));
  EXPECT_EQ(texts[1], (std::vector<std::string>{"1", "1번 문장", "\"조용함\" 그러나 성실함", "비고 1"}));
  EXPECT_EQ(texts[3][1], "3번 나중");
  EXPECT_EQ(texts[7][1], "");
  EXPECT_EQ(texts[11][1], "11번 문장");
  EXPECT_EQ(texts[12], (std::vector<std::string>{"12", "", "특성 12", "비고 12"}));
  for (const auto& row : texts) EXPECT_EQ(std::count(row.begin(), row.end(), "없는 학생"), 0);
  EXPECT_EQ(ui.boxes, std::vector{success_box});
}

TEST_F(AiGenerationTest, EmptyNotesStillFetchTheKeyAndGiveAHeaderOnlyWorkbook) {
  run(notes_of({{std::string("번호"), std::string("특성"), std::string("비고")},
                {1.0, std::string("성실함"), std::monostate{}},
                {2.0, std::monostate{}, std::string("전학")}}));
  EXPECT_EQ(service.key_requests(), 1);
  EXPECT_TRUE(service.chat_requests().empty());
  EXPECT_EQ(saved_texts(), (Texts{{"번호", "특성", "비고", "내용"}}));
  EXPECT_EQ(ui.boxes, std::vector{success_box});
}

TEST_F(AiGenerationTest, AnEmptyAnswerLeavesThatBatchWithoutComments) {
  service.answer_with([](const SeenChatRequest&) { return std::string("  \n"); });
  run(notes_of(class_of(2)));
  EXPECT_EQ(saved_texts(), (Texts{{"번호", "특성", "내용"}, {"1", "특성 1", ""}, {"2", "특성 2", ""}}));
  EXPECT_EQ(ui.boxes, std::vector{success_box});
}

TEST_F(AiGenerationTest, FailedRunsWriteNothingAndTellWhy) {
  const struct {
    const char* name;
    std::function<void(FakeModelService&)> arrange;
    std::string reason;
    bool writable = true;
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
       "AI에게 문장 생성을 요청하지 못했습니다.\nAI 서버가 요청을 처리하지 않았습니다. (HTTP 401: invalid "
       "key)"},
      {"key answer unusable", [](FakeModelService& s) { s.set_key_answer("점검 중"); },
       "AI 서버 접속 정보를 받아오지 못했습니다.\n서버에서 받은 AI 접속 정보를 읽을 수 없습니다."},
      {"service server unreachable",
       [](FakeModelService&) {
         BuildSettings settings = build_settings();
         settings.root_url = "http://127.0.0.1:1/";
         test_hooks::override_build_settings(settings);
       },
       "AI 서버 접속 정보를 받아오지 못했습니다.\n서버에 연결할 수 없습니다."},
      {"workbook cannot be written", [](FakeModelService&) {}, "결과 파일을 저장하지 못했습니다.", false},
  };
  const StudentTable notes = notes_of(class_of(12));
  for (const auto& c : cases) {
    FakeModelService fresh;
    c.arrange(fresh);
    ui.boxes.clear();
    popup_closes = 0;
    save_path = c.writable ? dir / "결과.xlsx" : dir / "없는 폴더" / "결과.xlsx";
    if (c.writable) test::write_file(save_path, "teacher's old file");

    testing::internal::CaptureStdout();
    run(notes);
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(popup_closes, 1) << c.name;
    ASSERT_EQ(ui.boxes.size(), 1u) << c.name;
    EXPECT_EQ(ui.boxes[0].kind, "error");
    EXPECT_EQ(ui.boxes[0].title, "오류");
    const std::string& text = ui.boxes[0].text;
    EXPECT_TRUE(text.starts_with("AI 문장 생성에 실패했습니다.\n" + c.reason)) << c.name << ": " << text;
    EXPECT_TRUE(text.ends_with("\n\n결과 파일은 저장되지 않았습니다.")) << c.name;
    EXPECT_EQ(text.find(FakeModelService::api_key), std::string::npos) << c.name;
    if (c.writable) {
      EXPECT_EQ(test::read_file(save_path), "teacher's old file") << c.name;
    }
    EXPECT_EQ(opened(), "") << c.name;
  }
}

class AiStartStepTest : public AiGenerationTest {
 protected:
  AiGenerationWindows windows() {
    return {[this] { ++dialog_closes; },
            [this](const std::string& title, const std::string& message) -> ClosePopup {
              loading_popups.emplace_back(title, message);
              return [this] { ++popup_closes; };
            }};
  }
  int dialog_closes = 0;
  std::vector<std::pair<std::string, std::string>> loading_popups;
};

TEST_F(AiStartStepTest, ChecksThatFailEndTheStepWithTheDialogOpenAndNothingSent) {
  test::write_file(dir / "broken.xlsx", "not a workbook");
  const std::string notes = write_notes(class_of(3));
  const struct {
    std::string path;
    bool save_dialog;
    std::string message;
  } cases[] = {
      {"", false, "분석할 엑셀 파일을 업로드 해주세요."},
      {notes, true, "파일 저장 위치를 선택하지 않았습니다."},
  };
  for (const auto& c : cases) {
    ui.boxes.clear();
    ui.save_dialogs.clear();
    EXPECT_THROW(generate_ai_sentences_and_save_xlsx(windows(), c.path, "초등학교"), UserError);
    EXPECT_EQ(ui.boxes, (std::vector<test::RecordedBox>{{"error", "오류", c.message}}));
    ASSERT_EQ(ui.save_dialogs.size(), c.save_dialog ? 1u : 0u);
  }
  EXPECT_EQ(ui.save_dialogs[0].initial_name, "(Tamrivo)AI_문장_생성_결과.xlsx");
  EXPECT_EQ(ui.save_dialogs[0].title, "AI 문장 생성 파일 저장 위치 선택");

  // An unreadable workbook is told too, not passed over in silence.
  ui.boxes.clear();
  EXPECT_THROW(generate_ai_sentences_and_save_xlsx(windows(), (dir / "broken.xlsx").string(), "초등학교"),
               UserError);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].title, "오류");
  EXPECT_FALSE(ui.boxes[0].text.empty());

  EXPECT_EQ(dialog_closes, 0);
  EXPECT_TRUE(loading_popups.empty());
  EXPECT_EQ(service.key_requests(), 0);
}

TEST_F(AiStartStepTest, StartClosesTheDialogShowsTheLoadingPopupAndTheWorkerReportsBack) {
  ui.answer_next_dialog(save_path.string());
  generate_ai_sentences_and_save_xlsx(windows(), write_notes(class_of(12)), "고등학교");
  EXPECT_EQ(dialog_closes, 1);
  EXPECT_EQ(
      loading_popups,
      (std::vector<std::pair<std::string, std::string>>{
          {"AI 문장 생성 중 ...",
           "🤖 AI가 문장을 생성하는 중입니다...\n\n잠시만 기다려 주세요 🧠"}}));

  ASSERT_TRUE(ui.wait_and_run_posted(10'000));
  EXPECT_EQ(popup_closes, 1);
  EXPECT_EQ(ui.boxes, std::vector{success_box});
  EXPECT_EQ(saved_texts().size(), 13u);
  EXPECT_EQ(service.chat_requests().size(), 2u);
}

}  // namespace
}  // namespace tamrivo::llm
