#include "gui/screen_fit.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "gui/widget_kit.h"
#include "gui_fixture.h"

namespace tamrivo::test {
namespace {

TEST(ScaledPointSizeTest, ShrinksToNinePointsAndLeavesSmallerFontsAlone) {
  const struct {
    double size;
    double scale;
    double scaled;
  } cases[] = {
      {20, 1.0, 20}, {20, 0.75, 15}, {11, 0.9, 9.9}, {11, 0.75, 9}, {10, 0.85, 9}, {9, 0.75, 9}, {8, 0.75, 8},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(gui::scaled_point_size(c.size, c.scale), c.scaled) << c.size << " at " << c.scale;
}

class ScreenFitTest : public GuiTest {
 protected:
  // A dialog of `count` stacked buttons, shown.
  QWidget* dialog_of(int count) {
    QWidget* dialog = gui::create_popup_window("대화 상자");
    for (int index = 0; index < count; ++index)
      gui::stack(dialog, gui::create_button(dialog, QString::number(index), [] {}), {20, 20, 10, 10});
    dialog->show();
    return dialog;
  }
  static QSize work_area() { return QGuiApplication::primaryScreen()->availableGeometry().size(); }

  ScriptedInteraction port;
};

// One that fits stays as made; one a little too high shrinks as a whole; one that
// cannot shrink enough keeps its smallest size and scrolls, each button inside.
TEST_F(ScreenFitTest, AWindowShrinksAndOnlyThenScrolls) {
  const int made_height = gui::button_size(20, 2).height() + 20;
  const int fitting = (work_area().height() - gui::window_frame_allowance.height()) / made_height;
  const struct {
    int buttons;
    bool shrunk;
    bool scrolls;
  } cases[] = {{fitting, false, false}, {fitting + 2, true, false}, {3 * fitting, true, true}};
  for (const auto& c : cases) {
    QWidget* dialog = dialog_of(c.buttons);
    const QSize framed = dialog->size() + gui::window_frame_allowance;
    EXPECT_LE(framed.height(), work_area().height()) << c.buttons;
    const auto buttons = buttons_of(dialog);
    ASSERT_EQ(buttons.size(), std::size_t(c.buttons));
    EXPECT_EQ(buttons.front()->font().pointSizeF() < 10, c.shrunk) << c.buttons;
    EXPECT_EQ(buttons.front()->size() != gui::button_size(20, 2), c.shrunk) << c.buttons;
    auto* scroll = dialog->findChild<QScrollArea*>("content_scroll");
    EXPECT_EQ(scroll != nullptr, c.scrolls) << c.buttons;
    if (scroll != nullptr) {
      for (QPushButton* button : buttons) EXPECT_TRUE(scroll->widget()->isAncestorOf(button));
      EXPECT_EQ(buttons.front()->font().pointSizeF(), 9.0);
      // Tab reaches the last button, scrolled into view, without stopping on the scroll area.
      dialog->activateWindow();
      ASSERT_TRUE(QTest::qWaitFor([dialog] { return QApplication::activeWindow() == dialog; }, 2000));
      buttons.front()->setFocus(Qt::TabFocusReason);
      for (int step = 1; step < c.buttons; ++step) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      EXPECT_EQ(QApplication::focusWidget(), buttons.back());
      EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
      const QRect last(buttons.back()->mapTo(scroll->viewport(), QPoint()), buttons.back()->size());
      EXPECT_TRUE(scroll->viewport()->rect().contains(last));
    }
    dialog->close();
  }
}

}  // namespace
}  // namespace tamrivo::test
