#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <atomic>
#include <nlohmann/json.hpp>

#include "core/settings/build_settings.h"
#include "core/xlsx/workbook.h"
#include "gui/dialogs/ai_dialog.h"
#include "gui/main_window.h"
#include "gui/widget_kit.h"
#include "gui_fixture.h"
#include "support/fake_opener.h"
#include "support/gate.h"
#include "support/local_http_server.h"

namespace tamrivo::test {
namespace {

using gui::colors;

class AiDialogTest : public GuiTest {
 protected:
  void SetUp() override {
    main = gui::create_modal_window("Tamrivo");
    gui::set_main_window(main);
    main->show();
    gui::popup_AI_file_input();
    dialog = window_titled("AI 문장 생성");
    ASSERT_NE(dialog, nullptr);
  }
  QPushButton* start_button() const { return dialog->findChild<QPushButton*>("ai_start"); }
  // Picks a one-student notes workbook and the save location, then presses start.
  void start_run(const std::string& note, const std::filesystem::path& save_path) {
    if (!dialog) {
      gui::popup_AI_file_input();
      dialog = window_titled("AI 문장 생성");
    }
    const auto notes = dir / (note + ".xlsx");
    xlsx::write_workbook(notes, {{std::string("번호"), std::string("특성")}, {1.0, note}});
    dialog->findChild<gui::PathValue*>()->set(notes.string());
    port.answer_next_dialog(save_path.string());
    QTest::mouseClick(start_button(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Picks a notes workbook of `students` students and the save location, then presses start.
  void start_run_with_class(int students, const std::filesystem::path& save_path) {
    const auto notes = dir / "class.xlsx";
    std::vector<std::vector<xlsx::OutputCell>> rows = {{std::string("번호"), std::string("특성")}};
    for (int n = 1; n <= students; ++n) rows.push_back({double(n), "특성 " + std::to_string(n)});
    xlsx::write_workbook(notes, rows);
    dialog->findChild<gui::PathValue*>()->set(notes.string());
    port.answer_next_dialog(save_path.string());
    QTest::mouseClick(start_button(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Runs the work that the run posts to the GUI thread until `done` holds (bounded).
  bool run_posted_until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      port.wait_and_run_posted(100);
    }
    return true;
  }

  ObservedInteraction port;
  TempDir dir;
  QWidget* main = nullptr;
  // A QPointer turns null once its widget is destroyed, which is how the tests see that the dialog
  // has gone.
  QPointer<QWidget> dialog;
};

TEST_F(AiDialogTest, OffersTheFourSchoolLevelsWithElementaryChosen) {
  const auto radios = dialog->findChildren<QRadioButton*>();
  QStringList texts;
  for (auto* radio : radios) texts << radio->text();
  EXPECT_EQ(texts, (QStringList{"유치원", "초등학교", "중학교", "고등학교"}));
  for (auto* radio : radios) {
    EXPECT_EQ(radio->isChecked(), radio->text() == "초등학교");
    EXPECT_EQ(radio->font().pointSize(), 11);
    EXPECT_EQ(name_of(pixel_color(radio, 1, 1)), colors.subcard2);
    // Inner margins of 10 left and right and 5 above and below, in the button's colour.
    QWidget* box = radio->parentWidget();
    EXPECT_EQ(box->size(), radio->size() + QSize(20, 10));
    EXPECT_EQ(radio->pos(), QPoint(10, 5));
    EXPECT_EQ(name_of(pixel_color(box, 1, 1)), colors.subcard2);
  }
  // radios[2] is 중학교 and radios[1] the preselected 초등학교, so one click shows both the new choice
  // and the end of the old one. The click lands at the left end, where the indicator is drawn.
  QTest::mouseClick(radios[2], Qt::LeftButton, {}, QPoint(8, radios[2]->height() / 2));
  EXPECT_TRUE(radios[2]->isChecked());
  EXPECT_FALSE(radios[1]->isChecked());

  EXPECT_EQ(start_button()->text(), "🤖 AI 문장 생성");
  QStringList labels;
  for (auto* label : dialog->findChildren<QLabel*>()) labels << label->text();
  EXPECT_TRUE(labels.contains("선생님의 데이터를 바탕으로 AI가 행동특성및종합의견을 생성합니다."));
  EXPECT_TRUE(labels.contains("📌 엑셀은 반드시 '번호' 열과 '특성' 열을 포함해야 합니다."));
  EXPECT_TRUE(labels.contains("Powered by Upstage AI Model, Solar Pro2"));
  const auto* picture = dialog->findChild<QLabel*>("notes_picture");
  ASSERT_NE(picture, nullptr);
  EXPECT_FALSE(picture->pixmap().isNull()) << "the pictures come to bin/data with tamrivo_resources";
}

TEST_F(AiDialogTest, StartWithoutAWorkbookKeepsTheDialogOpen) {
  QTest::mouseClick(start_button(), Qt::LeftButton);
  EXPECT_EQ(port.boxes, (std::vector<RecordedBox>{{"error", "오류", "분석할 엑셀 파일을 업로드 해주세요."}}));
  EXPECT_TRUE(dialog && dialog->isVisible());
}

TEST_F(AiDialogTest, StartClosesTheDialogAndTheLoadingPopupGoesWhenTheRunEnds) {
  // The run fails fast, so the hand-back comes at once.
  settings::BuildSettings unreachable = settings::build_settings();
  unreachable.root_url = "http://127.0.0.1:1/";
  settings::test_hooks::override_build_settings(unreachable);
  start_run("성실함", dir / "결과.xlsx");
  EXPECT_FALSE(dialog);
  QPointer<QWidget> loading = window_titled("AI 문장 생성 중 ...");
  ASSERT_TRUE(loading);
  EXPECT_TRUE(loading->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(loading->findChild<QPushButton*>("loading_button")->text(), "중지");

  EXPECT_TRUE(run_posted_until([&] { return !port.boxes.empty(); }));
  settings::test_hooks::restore_build_settings();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(loading);
  ASSERT_EQ(port.boxes.size(), 1u);
  EXPECT_EQ(port.boxes[0].title, "오류");
  EXPECT_FALSE(std::filesystem::exists(dir / "결과.xlsx"));
}

// A model stand-in whose first batch (students 1 to 10) is answered at once and whose
// second waits until `release` opens.
class HeldSecondBatch {
 public:
  HeldSecondBatch() {
    server.routes.Get("/key/api", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(R"({"SOLAR_API_KEY":"k","SOLAR_ENDPOINT":")" + server.base_url() + R"(v1"})",
                           "application/json");
    });
    server.routes.Post(
        "/v1/chat/completions", [this](const httplib::Request& request, httplib::Response& response) {
          nlohmann::json comments = nlohmann::json::object();
          if (request.body.find(R"(\n 11: )") != std::string::npos) {
            second_asked.open();
            release.wait(std::chrono::seconds(20));
            for (int n = 11; n <= 15; ++n) comments[std::to_string(n)] = std::to_string(n) + "번 문장";
          } else {
            for (int n = 1; n <= 10; ++n) comments[std::to_string(n)] = std::to_string(n) + "번 문장";
          }
          const nlohmann::json reply = {{"choices", {{{"message", {{"content", comments.dump()}}}}}},
                                        {"usage", nlohmann::json::object()}};
          response.set_content(reply.dump(), "application/json");
        });
    server.start();
    server.serve_as_service_server();
  }
  ~HeldSecondBatch() {
    release.open();
    server.stop();
    settings::test_hooks::restore_build_settings();
  }

  Gate second_asked, release;  // before the server, which ends its handlers when it goes
  LocalHttpServer server;
};

// The loading popup counts the students as their batches come back, and "중지" ends the
// run at once: a box says that nothing was saved, and no "성공" comes later.
TEST_F(AiDialogTest, TheLoadingPopupCountsTheStudentsAndStopEndsTheRunUnsaved) {
  HeldSecondBatch model;
  start_run_with_class(15, dir / "결과.xlsx");
  QPointer<QWidget> loading = window_titled("AI 문장 생성 중 ...");
  ASSERT_TRUE(loading);
  auto* progress = loading->findChild<QLabel*>("loading_progress");
  ASSERT_TRUE(model.second_asked.wait());
  EXPECT_TRUE(run_posted_until([&] { return progress->text() == "10/15명 완료"; }))
      << progress->text().toStdString();

  QTest::mouseClick(loading->findChild<QPushButton*>("loading_button"), Qt::LeftButton);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(loading);
  const std::vector<RecordedBox> stopped = {
      {"info", "중지", "AI 문장 생성을 중지했습니다.\n결과 파일은 저장되지 않았습니다."}};
  EXPECT_EQ(port.boxes, stopped);

  // The late answer changes nothing.
  model.release.open();
  gui::stop_ai_runs();
  port.run_posted();
  EXPECT_EQ(port.boxes, stopped);
  EXPECT_FALSE(std::filesystem::exists(dir / "결과.xlsx"));
}

// Closing the loading popup asks first: "아니요" keeps the run and its popup, "예" stops
// the run as "중지" does.
TEST_F(AiDialogTest, ClosingTheLoadingPopupAsksWhetherToStop) {
  HeldSecondBatch model;
  start_run_with_class(15, dir / "결과.xlsx");
  QPointer<QWidget> loading = window_titled("AI 문장 생성 중 ...");
  ASSERT_TRUE(loading);
  const RecordedQuestion question = {"AI 문장 생성 중지",
                                     "AI 문장 생성을 중지할까요?\n중지하면 결과 파일은 저장되지 않습니다.",
                                     "예", "아니요"};

  port.answer_next_question(false);
  loading->close();
  QCoreApplication::processEvents();
  EXPECT_EQ(port.questions, std::vector{question});
  EXPECT_TRUE(loading && loading->isVisible());
  EXPECT_TRUE(port.boxes.empty());

  port.answer_next_question(true);
  loading->close();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(port.questions.size(), 2u);
  EXPECT_FALSE(loading);
  EXPECT_EQ(port.boxes,
            (std::vector<RecordedBox>{
                {"info", "중지", "AI 문장 생성을 중지했습니다.\n결과 파일은 저장되지 않았습니다."}}));
  model.release.open();
  gui::stop_ai_runs();
  port.run_posted();
  EXPECT_EQ(port.boxes.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir / "결과.xlsx"));
}

// The main window closed during a run: the run is stopped and its worker waited for,
// whether it is in a model call or still asking the service server for the key;
// nothing is written and no box comes.
TEST_F(AiDialogTest, ClosingTheProgramStopsARunningGenerationAndWaitsForIt) {
  struct Case {
    const char* stage;
    bool key_answers;  // otherwise the model call is the one that waits
  };
  for (const Case& c : {Case{"in a model call", true}, Case{"asking for the key", false}}) {
    SCOPED_TRACE(c.stage);
    if (!dialog) {
      gui::popup_AI_file_input();
      dialog = window_titled("AI 문장 생성");
    }
    port.boxes.clear();
    Gate asked, released;  // before the server, which ends its handlers when it goes
    LocalHttpServer server;
    const auto wait_here = [&] {
      asked.open();
      released.wait(std::chrono::seconds(20));
    };
    server.routes.Get("/key/api", [&](const httplib::Request&, httplib::Response& response) {
      if (!c.key_answers) wait_here();
      response.set_content(R"({"SOLAR_API_KEY":"k","SOLAR_ENDPOINT":")" + server.base_url() + R"(v1"})",
                           "application/json");
    });
    server.routes.Post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& response) {
      wait_here();
      response.status = 500;
    });
    server.start();
    server.serve_as_service_server();

    const auto notes = dir / "notes.xlsx";
    xlsx::write_workbook(notes, {{std::string("번호"), std::string("특성")}, {1.0, std::string("성실함")}});
    dialog->findChild<gui::PathValue*>()->set(notes.string());
    port.answer_next_dialog((dir / "결과.xlsx").string());
    QTest::mouseClick(start_button(), Qt::LeftButton);
    ASSERT_TRUE(asked.wait());

    testing::internal::CaptureStdout();
    const auto began = std::chrono::steady_clock::now();
    gui::stop_ai_runs();
    const auto took = std::chrono::steady_clock::now() - began;
    testing::internal::GetCapturedStdout();
    EXPECT_LT(took, std::chrono::seconds(4));
    released.open();
    port.run_posted();
    EXPECT_TRUE(port.boxes.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "결과.xlsx"));
    settings::test_hooks::restore_build_settings();
  }
}

// A second run saving where one still runs would replace that run's comments, or have
// them replace its own, while both boxes tell of success: it is refused before it starts.
TEST_F(AiDialogTest, ASecondRunCannotSaveWhereARunningOneSaves) {
  FakeOpener opener{dir.path()};
  Gate asked, released;
  LocalHttpServer server;
  std::atomic<int> chat_calls = 0;
  server.routes.Get("/key/api", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(R"({"SOLAR_API_KEY":"k","SOLAR_ENDPOINT":")" + server.base_url() + R"(v1"})",
                         "application/json");
  });
  server.routes.Post(
      "/v1/chat/completions", [&](const httplib::Request& request, httplib::Response& response) {
        ++chat_calls;
        asked.open();
        released.wait(std::chrono::seconds(20));
        const std::string comment = request.body.find("1반") != std::string::npos ? "1반 문장" : "2반 문장";
        const nlohmann::json content = {{"1", comment}};
        const nlohmann::json reply = {{"choices", {{{"message", {{"content", content.dump()}}}}}},
                                      {"usage", nlohmann::json::object()}};
        response.set_content(reply.dump(), "application/json");
      });
  server.start();
  server.serve_as_service_server();

  const auto result = dir / "결과.xlsx";
  start_run("1반", result);
  ASSERT_TRUE(asked.wait());
  start_run("2반", dir / "." / "결과.xlsx");
  EXPECT_EQ(port.boxes, (std::vector<RecordedBox>{{"error", "오류",
                                                   "이 위치에 저장할 AI 문장 생성이 아직 진행 중입니다.\n"
                                                   "다른 파일 이름이나 위치를 골라 주세요."}}));
  EXPECT_TRUE(dialog && dialog->isVisible());

  // Another place is fine.
  port.boxes.clear();
  start_run("2반", dir / "결과2.xlsx");
  EXPECT_TRUE(port.boxes.empty());
  released.open();
  while (port.boxes.size() < 2 && port.wait_and_run_posted(10'000)) {
  }
  ASSERT_EQ(port.boxes.size(), 2u);
  for (const auto& box : port.boxes) EXPECT_EQ(box.title, "성공") << box.text;
  EXPECT_EQ(chat_calls, 2);
  EXPECT_EQ(xlsx::read_sheet(result, 0).at(2, 3).text, "1반 문장");
  EXPECT_EQ(xlsx::read_sheet(dir / "결과2.xlsx", 0).at(2, 3).text, "2반 문장");

  // Once its run has ended, the place is free again.
  port.boxes.clear();
  start_run("2반", result);
  while (port.boxes.empty() && port.wait_and_run_posted(10'000)) {
  }
  ASSERT_EQ(port.boxes.size(), 1u);
  EXPECT_EQ(port.boxes[0].title, "성공") << port.boxes[0].text;
  EXPECT_EQ(xlsx::read_sheet(result, 0).at(2, 3).text, "2반 문장");
  gui::stop_ai_runs();
  settings::test_hooks::restore_build_settings();
}

}  // namespace
}  // namespace tamrivo::test
