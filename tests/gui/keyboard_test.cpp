#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "core/settings/build_settings.h"
#include "core/settings/local_settings.h"
#include "gui/dialogs/ai_dialog.h"
#include "gui/dialogs/random_set_dialog.h"
#include "gui/dialogs/region_dialog.h"
#include "gui/dialogs/template_dialog.h"
#include "gui/main_window.h"
#include "gui/widget_kit.h"
#include "gui_fixture.h"

// The keyboard as on Windows: a visible focus frame, Return and Esc, Tab in layout order.
namespace tamrivo::test {
namespace {

using gui::colors;

class KeyboardTest : public GuiTest {
 protected:
  QWidget* main_window() {
    write_file(settings::region_file(), "서울");
    QWidget* window = gui::setup_main_GUI("5.3.3");
    window->show();
    return window;
  }

  // `window`, made the active window (a dialog counts as active already while its
  // owner is, so the test waits for the application's own word).
  static QWidget* active(QWidget* window) {
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, 2000));
    return window;
  }

  static QWidget* newest_window(const QString& title) { return active(window_titled(title)); }

  ScriptedInteraction port;
};

// Each kind of kit widget shows the frame (in the text colour, just inside its edge)
// while Tab has given it the focus, and not after a click gave it.
TEST_F(KeyboardTest, KeyboardFocusIsFramedInTheTextColour) {
  QWidget* window = active(main_window());
  gui::popup_AI_file_input();
  QWidget* ai = newest_window("AI 문장 생성");
  gui::popup_random_set_input();
  QWidget* random_set = newest_window("우리반 랜덤 교과 평어 세트 생성");
  gui::popup_region_input(window->findChild<QLabel*>("region_label"));
  QWidget* region = newest_window("지역 교육청 선택");

  const struct {
    std::string name;
    QWidget* widget;
  } cases[] = {
      {"button", window->findChild<QPushButton*>()},
      {"radio button", ai->findChild<QRadioButton*>()},
      {"entry", random_set->findChild<QLineEdit*>("students_cnt")},
      {"drop-down", region->findChild<QComboBox*>("region_choice")},
  };
  for (const auto& c : cases) {
    QWidget* widget = c.widget;
    active(widget->window());
    widget->clearFocus();
    const QColor unfocused = pixel_color(widget, 2, 2);
    widget->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(widget->hasFocus()) << c.name;
    EXPECT_EQ(name_of(pixel_color(widget, 2, 2)), colors.fg) << c.name;
    EXPECT_EQ(name_of(pixel_color(widget, widget->width() - 3, widget->height() - 3)), colors.fg) << c.name;
    widget->clearFocus();
    EXPECT_EQ(pixel_color(widget, 2, 2), unfocused) << c.name;
    widget->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(pixel_color(widget, 2, 2), unfocused) << c.name << " framed after a click";
  }
}

TEST_F(KeyboardTest, ReturnPressesTheFocusedButtonAsSpaceDoes) {
  QWidget* window = gui::create_modal_window("창");
  int presses = 0;
  QPushButton* button = gui::create_button(window, "💾 서식 파일 다운로드", [&] { ++presses; });
  gui::stack(window, button);
  window->show();
  active(window);
  button->setFocus(Qt::TabFocusReason);
  QTest::keyClick(button, Qt::Key_Return);
  QTest::keyClick(button, Qt::Key_Enter);
  QTest::keyClick(button, Qt::Key_Space);
  EXPECT_EQ(presses, 3);
}

// Return in an entry, on a radio button or on the closed drop-down presses the dialog's
// start button: the random set asks for the class size, the AI run for its workbook,
// and the region dialog saves.
TEST_F(KeyboardTest, ReturnOutsideAButtonPressesTheDialogsStartButton) {
  QWidget* window = main_window();
  const struct {
    std::string name;
    std::function<void()> open;
    QString title;
    std::function<QWidget*(QWidget*)> focus;
    RecordedBox box;
  } cases[] = {
      {"random set entry",
       [] { gui::popup_random_set_input(); },
       "우리반 랜덤 교과 평어 세트 생성",
       [](QWidget* dialog) { return dialog->findChild<QLineEdit*>("students_cnt"); },
       {"error", "오류", "학생 수를 입력해주세요."}},
      {"AI radio button",
       [] { gui::popup_AI_file_input(); },
       "AI 문장 생성",
       [](QWidget* dialog) { return dialog->findChild<QRadioButton*>(); },
       {"error", "오류", "분석할 엑셀 파일을 업로드 해주세요."}},
      {"region drop-down",
       [window] { gui::popup_region_input(window->findChild<QLabel*>("region_label")); },
       "지역 교육청 선택",
       [](QWidget* dialog) { return dialog->findChild<QComboBox*>("region_choice"); },
       {"info", "성공", "성공적으로 저장되었습니다."}},
  };
  for (const auto& c : cases) {
    port.boxes.clear();
    c.open();
    QWidget* dialog = newest_window(c.title);
    QWidget* focused = c.focus(dialog);
    focused->setFocus(Qt::TabFocusReason);
    QTest::keyClick(focused, Qt::Key_Return);
    ASSERT_EQ(port.boxes.size(), 1u) << c.name;
    EXPECT_EQ(port.boxes[0], c.box) << c.name << ": " << port.boxes[0].text;
    if (window_titled(c.title) != nullptr) window_titled(c.title)->close();
  }
}

TEST_F(KeyboardTest, EscClosesEveryDialogButNeverTheMainWindow) {
  QWidget* window = main_window();
  const struct {
    std::function<void()> open;
    QString title;
  } dialogs[] = {
      {[window] { gui::popup_region_input(window->findChild<QLabel*>("region_label")); }, "지역 교육청 선택"},
      {[] { gui::popup_download_file("행동특성및종합의견"); }, "행동특성및종합의견 서식 파일 다운로드"},
      {[] { gui::popup_random_set_input(); }, "우리반 랜덤 교과 평어 세트 생성"},
      {[] { gui::popup_AI_file_input(); }, "AI 문장 생성"},
  };
  for (const auto& dialog : dialogs) {
    dialog.open();
    QWidget* shown = newest_window(dialog.title);
    QTest::keyClick(shown->findChild<QPushButton*>(), Qt::Key_Escape);
    EXPECT_EQ(window_titled(dialog.title), nullptr) << dialog.title.toStdString();
  }
  QTest::keyClick(active(window)->findChild<QPushButton*>(), Qt::Key_Escape);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(port.boxes.empty());
}

// Tab walks the main window's buttons card by card, left before right, top to bottom;
// each tells in one sentence what it does.
TEST_F(KeyboardTest, TabFollowsTheMainWindowsLayoutAndEveryButtonHasATooltip) {
  QWidget* window = active(main_window());
  QPushButton* first = window->findChild<QPushButton*>();
  first->setFocus(Qt::TabFocusReason);
  QStringList order;
  for (int step = 0; step < 12; ++step) {
    auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
    ASSERT_NE(focused, nullptr) << "step " << step;
    order << focused->text();
    EXPECT_FALSE(focused->toolTip().isEmpty()) << focused->text().toStdString();
    EXPECT_FALSE(focused->toolTip().contains('\n')) << focused->text().toStdString();
    QTest::keyClick(focused, Qt::Key_Tab);
  }
  EXPECT_EQ(order, QStringList({"📌📌📌\n\n업무포털\n에듀파인\n나이스", "⭐ 즐겨찾기", "🔔 나의 할 일",
                                "👤 근무상황관리", "💾 서식 파일 다운로드", "🤖 AI 문장 생성",
                                "📋 NEIS 붙여넣기", "💾 서식 파일 다운로드", "💬 우리반 랜덤 세트 생성",
                                "📋 NEIS 붙여넣기", "📢 프로그램 안내", "🌐 지역 교육청 변경"}));
  EXPECT_EQ(QApplication::focusWidget(), first);  // round again
  EXPECT_EQ(buttons_of(window)[6]->toolTip(),
            "엑셀 파일을 골라 나이스 행동특성및종합의견 화면에 붙여 넣습니다");
}

}  // namespace
}  // namespace tamrivo::test
