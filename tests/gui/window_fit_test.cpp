#include <QApplication>
#include <QLabel>
#include <QSet>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/settings/local_settings.h"
#include "gui/dialogs/ai_dialog.h"
#include "gui/dialogs/random_set_dialog.h"
#include "gui/dialogs/region_dialog.h"
#include "gui/dialogs/template_dialog.h"
#include "gui/loading_popup.h"
#include "gui/main_window.h"
#include "gui/update_window.h"
#include "gui_fixture.h"

namespace tamrivo::test {
namespace {

// Many school laptops have a 1366 × 768 screen, of which the taskbar leaves 1366 × 728;
// each window also needs room for its title bar above its content.
constexpr int screen_width = 1366;
constexpr int work_area_height = 728;
constexpr int title_bar_height = 32;

QSet<QWidget*> visible_windows() {
  QSet<QWidget*> windows;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible()) windows.insert(window);
  return windows;
}

class WindowFitTest : public GuiTest {
 protected:
  // The windows that `open` brings up.
  std::vector<QWidget*> windows_opened_by(const std::function<void()>& open) {
    const QSet<QWidget*> before = visible_windows();
    open();
    QCoreApplication::processEvents();
    std::vector<QWidget*> opened;
    for (QWidget* window : visible_windows())
      if (!before.contains(window)) opened.push_back(window);
    return opened;
  }

  ScriptedInteraction port;
  std::unique_ptr<QWidget> update_window;
};

TEST_F(WindowFitTest, EveryWindowFitsTheScreenOfASchoolLaptop) {
  write_file(settings::region_file(), "서울");
  QWidget* main = nullptr;
  struct Case {
    std::string name;
    std::function<void()> open;
  };
  const std::vector<Case> cases = {
      {"main window", [&main] { (main = gui::setup_main_GUI("5.3.3"))->show(); }},
      {"region dialog", [&main] { gui::popup_region_input(main->findChild<QLabel*>("region_label")); }},
      {"template dialog 행동특성및종합의견", [] { gui::popup_download_file("행동특성및종합의견"); }},
      {"template dialog 학기말종합의견", [] { gui::popup_download_file("학기말종합의견"); }},
      {"random-set dialog", [] { gui::popup_random_set_input(); }},
      {"AI dialog", [] { gui::popup_AI_file_input(); }},
      {"loading popup",
       [] {
         gui::show_loading_popup(
             "AI 문장 생성 중 ...",
             "🤖 AI가 문장을 생성하는 중입니다...\n\n잠시만 기다려 주세요 🧠");
       }},
      {"update window", [this] { update_window.reset(gui::show_update_window()); }},
  };
  for (const auto& c : cases) {
    const std::vector<QWidget*> opened = windows_opened_by(c.open);
    ASSERT_EQ(opened.size(), 1u) << c.name;
    const QSize size = opened.front()->size();
    EXPECT_LE(size.width(), screen_width) << c.name << " is " << size.width() << " wide";
    EXPECT_LE(size.height() + title_bar_height, work_area_height)
        << c.name << " is " << size.height() << " high";
  }
}

}  // namespace
}  // namespace tamrivo::test
