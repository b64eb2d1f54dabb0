#include <QApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QWidget>
#include <cmath>
#include <string>

#include "core/settings/local_settings.h"
#include "gui_fixture.h"
#include "window_catalogue.h"

// Runs once per school screen (tests/gui/CMakeLists.txt): TAMRIVO_SCHOOL_SCREEN names
// it ("1366x768@125"), and Qt's offscreen screen is its work area at that scaling.
namespace tamrivo::test {
namespace {

// What the window system adds around a window: Windows' title bar and its 1-pixel border.
constexpr int title_bar_height = 31;
constexpr int border_width = 1;
constexpr int taskbar_height = 40;

struct SchoolScreen {
  int width = 0;
  int height = 0;
  double scale = 1.0;
};

SchoolScreen school_screen() {
  const QString name = qEnvironmentVariable("TAMRIVO_SCHOOL_SCREEN");
  const auto match = QRegularExpression(R"(^(\d+)x(\d+)@(\d+)$)").match(name);
  if (!match.hasMatch()) return {};
  return {match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt() / 100.0};
}

QSet<QWidget*> visible_windows() {
  QSet<QWidget*> windows;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible()) windows.insert(window);
  return windows;
}

// The window with its frame, where the platform draws one; offscreen it draws none.
QSize framed_size(const QWidget* window) {
  const QSize frame = window->frameGeometry().size();
  if (frame != window->size()) return frame;
  return window->size() + QSize(2 * border_width, title_bar_height + border_width);
}

class WindowFitTest : public GuiTest {
 protected:
  ScriptedInteraction port;
};

TEST_F(WindowFitTest, EveryWindowFitsTheWorkAreaOfTheScreen) {
  const SchoolScreen screen = school_screen();
  ASSERT_GT(screen.width, 0) << "TAMRIVO_SCHOOL_SCREEN is not set";
  const QRect work_area = QGuiApplication::primaryScreen()->availableGeometry();
  // The screen is the one named: its logical work area is the screen at that scaling less the taskbar.
  EXPECT_NEAR(work_area.width(), screen.width / screen.scale, 1);
  EXPECT_NEAR(work_area.height(), screen.height / screen.scale - taskbar_height, 1);
  const bool at_100_percent = screen.scale == 1.0;

  write_file(settings::region_file(), "서울");
  for (const auto& sample : gui::window_samples()) {
    const QSet<QWidget*> before = visible_windows();
    sample.open();
    QCoreApplication::processEvents();
    int opened = 0;
    for (QWidget* window : visible_windows()) {
      if (before.contains(window)) continue;
      ++opened;
      const std::string name = sample.name.toStdString();
      const QSize framed = framed_size(window);
      EXPECT_LE(framed.width(), work_area.width()) << name << " is " << framed.width() << " wide";
      EXPECT_LE(framed.height(), work_area.height()) << name << " is " << framed.height() << " high";
      // Shrunk text stays legible: no button text below 9 pt.
      for (const QPushButton* button : window->findChildren<QPushButton*>())
        EXPECT_GE(button->font().pointSizeF(), 9.0) << name << ": " << button->text().toStdString();
      if (at_100_percent) {
        // At 100 % every window is as it was made: nothing shrinks and nothing scrolls.
        EXPECT_EQ(window->findChild<QWidget*>("content_scroll"), nullptr) << name;
        for (const QPushButton* button : window->findChildren<QPushButton*>()) {
          if (!button->isFlat()) continue;  // Qt's own boxes and file dialogs
          EXPECT_EQ(button->font().pointSizeF(), 10.0) << name;
        }
      }
      if (sample.name != "main_window") window->close();
    }
    EXPECT_EQ(opened, 1) << sample.name.toStdString();
  }
}

}  // namespace
}  // namespace tamrivo::test
