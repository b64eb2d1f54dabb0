#include "gui/update_window.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

#include "core/settings/build_settings.h"
#include "core/update/update_check.h"
#include "gui_fixture.h"
#include "support/gate.h"
#include "support/local_http_server.h"

namespace tamrivo::test {
namespace {

const QString update_title = "🚀 Tamrivo 프로그램";

class UpdateWindowTest : public GuiTest {
 protected:
  ~UpdateWindowTest() override { settings::test_hooks::restore_build_settings(); }

  // 204, or the newer program's file with that status.
  void serve(int status) {
    server.routes.Get(
        R"(/update/latest/(.*))", [status](const httplib::Request&, httplib::Response& response) {
          response.status = status;
          if (status == 204) return;
          response.set_header("Content-Disposition", "attachment; filename=\"tamrivo_9.0.0.exe\"");
          response.set_content("new version", "application/octet-stream");
        });
    server.start();
    server.serve_as_service_server();
  }

  // Runs the start-up's update check with this command line after the program name.
  void check_update(std::vector<std::string> arguments) {
    // The program name goes in before any pointer is taken, as inserting may move the strings. An
    // empty list gives a count of 1 and the array {"tamrivo", nullptr}; the closing null is not
    // counted, as with main().
    arguments.insert(arguments.begin(), "tamrivo");
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    gui::check_update(static_cast<int>(arguments.size()), argv.data());
  }

  LocalHttpServer server;
  TempDir folder;
  ObservedInteraction port;
};

TEST_F(UpdateWindowTest, ShowsTheLoadingPopupInAWindowOfItsOwn) {
  const std::unique_ptr<QWidget> window(gui::show_update_window());
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->parentWidget(), nullptr);
  EXPECT_EQ(window->windowTitle(), update_title);
  EXPECT_EQ(window->size(), QSize(500, 400));
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(window->findChild<QLabel*>("loading_heading")->text(), update_title);
  EXPECT_EQ(window->findChild<QLabel*>("loading_message")->text(),
            "📢 업데이트를 확인하는 중입니다…\n\n잠시만 기다려주세요! ✨");
}

// Presses "건너뛰기" once it is there; notes when it came. Polls from the waiting loop.
class SkipWhenOffered {
 public:
  explicit SkipWhenOffered(const QString& window_title) {
    QObject::connect(&poll_, &QTimer::timeout, [this, window_title] {
      QWidget* window = window_titled(window_title);
      auto* skip = window ? window->findChild<QPushButton*>("update_skip") : nullptr;
      if (skip == nullptr || !skip->isVisible()) return;
      offered_after = std::chrono::steady_clock::now() - began_;
      text = skip->text();
      QCoreApplication::processEvents();
      inside_window = window->rect().contains(QRect(skip->mapTo(window, QPoint(0, 0)), skip->size()));
      poll_.stop();
      QTest::mouseClick(skip, Qt::LeftButton);
    });
    poll_.start(20);
  }
  std::optional<std::chrono::steady_clock::duration> offered_after;
  QString text;
  // The whole button within the fixed-size window, not cut off.
  bool inside_window = false;

 private:
  std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();
  QTimer poll_;
};

// Without an answer the window offers "건너뛰기" after 2 s, not before; it tells of the
// update only once the newer program is really being downloaded.
TEST_F(UpdateWindowTest, WaitingOffersToSkipAfterTwoSecondsAndTellsOfARealDownloadOnly) {
  const std::unique_ptr<QWidget> window(gui::show_update_window());
  auto* message = window->findChild<QLabel*>("loading_message");
  update::UpdateCheckProgress progress;
  // A bound for a window that never offers to skip: the wait then ends as answered.
  QTimer::singleShot(10'000, [&] { progress.set_answered(); });
  QString text_while_checking;
  QString text_while_downloading;
  QTimer::singleShot(1'000, [&] {
    text_while_checking = message->text();
    progress.set_downloading();
  });
  QTimer::singleShot(1'500, [&] { text_while_downloading = message->text(); });
  SkipWhenOffered skipper(update_title);

  EXPECT_FALSE(gui::wait_in_update_window(window.get(), progress));
  ASSERT_TRUE(skipper.offered_after);
  EXPECT_GE(*skipper.offered_after, std::chrono::seconds(2));
  EXPECT_EQ(skipper.text, "건너뛰기");
  EXPECT_TRUE(skipper.inside_window);
  EXPECT_EQ(text_while_checking, "📢 업데이트를 확인하는 중입니다…\n\n잠시만 기다려주세요! ✨");
  EXPECT_EQ(text_while_downloading,
            "📢 새 버전을 받는 중입니다…\n\n곧 자동 업데이트 됩니다.\n\n잠시만 기다려주세요! ✨");

  // An answer within 2 s goes on without a button; so does closing the window, as a skip.
  update::UpdateCheckProgress quick;
  QTimer::singleShot(100, [&] { quick.set_answered(); });
  const std::unique_ptr<QWidget> second(gui::show_update_window());
  EXPECT_TRUE(gui::wait_in_update_window(second.get(), quick));
  EXPECT_EQ(second->findChild<QPushButton*>("update_skip"), nullptr);
  update::UpdateCheckProgress never;
  QTimer::singleShot(100, [&] { second->close(); });
  QTimer::singleShot(10'000, [&] { never.set_answered(); });
  EXPECT_FALSE(gui::wait_in_update_window(second.get(), never));
}

// A server that takes the connection and never answers: the teacher skips, start-up
// goes on at once, and the answer that comes later is dropped.
TEST_F(UpdateWindowTest, ASkippedCheckGoesOnAndItsLateAnswerIsDropped) {
  Gate asked, answer;
  server.routes.Get(R"(/update/latest/(.*))", [&](const httplib::Request&, httplib::Response& response) {
    asked.open();
    answer.wait(std::chrono::seconds(20));
    response.set_header("Content-Disposition", "attachment; filename=\"tamrivo_9.0.0.exe\"");
    response.set_content("new version", "application/octet-stream");
  });
  server.start();
  server.serve_as_service_server();

  SkipWhenOffered skipper(update_title);
  check_update({});
  EXPECT_TRUE(skipper.offered_after);
  EXPECT_TRUE(asked.wait(std::chrono::milliseconds(0)));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(window_titled(update_title), nullptr);

  answer.open();
  server.stop();
  QTest::qWait(200);
  EXPECT_TRUE(port.boxes.empty());
}

TEST_F(UpdateWindowTest, CurrentVersionDeletesTheOldOneAndClosesTheWindow) {
  const auto old_version = folder / "tamrivo_5.3.2.exe";
  write_file(old_version, "old version");
  serve(204);
  check_update({"--delete-old", old_version.string()});
  EXPECT_FALSE(std::filesystem::exists(old_version));
  EXPECT_EQ(window_titled(update_title), nullptr);
  EXPECT_TRUE(port.boxes.empty());
}

TEST_F(UpdateWindowTest, NewerVersionIsAnnouncedAfterTheWindowHasClosed) {
  if (update::native_update_flow() != update::UpdateFlow::announce_only)
    GTEST_SKIP() << "this system installs new versions itself";
  bool window_open_at_box = true;
  port.on_box = [&](const RecordedBox&) { window_open_at_box = window_titled(update_title) != nullptr; };
  serve(200);
  check_update({});
  EXPECT_EQ(port.boxes,
            (std::vector<RecordedBox>{{"info", update::update_notice_title, update::update_notice_text}}));
  EXPECT_FALSE(window_open_at_box);
}

}  // namespace
}  // namespace tamrivo::test
