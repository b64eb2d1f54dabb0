#include "gui/update_window.h"

#include <QLabel>
#include <QWidget>
#include <memory>

#include "core/settings/build_settings.h"
#include "core/update/update_check.h"
#include "gui_fixture.h"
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
    settings::BuildSettings settings = settings::build_settings();
    settings.root_url = server.base_url();
    settings::test_hooks::override_build_settings(settings);
  }

  // Runs the start-up's update check with this command line after the program name.
  void check_update(std::vector<std::string> arguments) {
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
            "📢 업데이트 확인 중 ... \n\n곧 자동 업데이트 됩니다.\n\n잠시만 기다려주세요! ✨");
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
