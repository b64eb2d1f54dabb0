#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "core/errors.h"
#include "gui/loading_popup.h"
#include "gui/main_window.h"
#include "gui/theme.h"
#include "gui/widget_kit.h"
#include "gui_fixture.h"

namespace tamrivo::test {
namespace {

using gui::colors;

class WidgetKitTest : public GuiTest {
 protected:
  ScriptedInteraction port;
};

TEST_F(WidgetKitTest, ButtonDarkensUnderThePointerAndRecovers) {
  QWidget* window = gui::create_modal_window("창");
  int presses = 0;
  QPushButton* button = gui::create_button(window, "💾 서식 파일 다운로드", [&] { ++presses; });
  gui::stack(window, button);
  window->show();

  EXPECT_EQ(name_of(pixel_color(button)), colors.btn);
  // Enter and leave are sent directly, so the result does not depend on where the real pointer is.
  send_enter(button);
  EXPECT_EQ(name_of(pixel_color(button)), colors.btnhover);
  send_leave(button);
  EXPECT_EQ(name_of(pixel_color(button)), colors.btn);

  EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(button->font().family(), gui::font_family);
  EXPECT_EQ(button->font().pointSize(), 10);
  EXPECT_TRUE(button->font().bold());
  EXPECT_EQ(button->size(), gui::button_size(20, 2));
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(presses, 1);
}

TEST_F(WidgetKitTest, KoreanAndEmojiRenderWhereTheFamilyIsMissing) {
  const QFont font = gui::ft(20);
  EXPECT_TRUE(QFontMetrics(font).inFont(QChar(u'가'))) << QFontInfo(font).family().toStdString();

  QWidget* window = gui::create_modal_window("창");
  QLabel* pin = gui::create_label(window, "📌", font, colors.bg);
  gui::stack(window, pin);
  window->show();
  const QImage image = pin->grab().toImage();
  bool coloured = false;  // the pin is red; a missing glyph would be drawn in grey or black
  for (int y = 0; y < image.height() && !coloured; ++y) {
    for (int x = 0; x < image.width() && !coloured; ++x) {
      const QColor pixel = image.pixelColor(x, y);
      // A pixel counts when its red exceeds both green and blue by more than 80: (200, 40, 40)
      // passes, while a grey such as (90, 90, 90) has equal channels and fails. Both loops stop at
      // the first hit.
      coloured = pixel.red() > pixel.green() + 80 && pixel.red() > pixel.blue() + 80;
    }
  }
  EXPECT_TRUE(coloured);
}

// A one-glyph BDF font of the family `family`, which comes in one bitmap size only.
QByteArray bitmap_font(const char* family) {
  return QByteArray("STARTFONT 2.1\nFONT -test-") + family +
         "-medium-r-normal--128-1280-75-75-c-80-iso10646-1\nSIZE 128 75 75\nFONTBOUNDINGBOX 8 8 0 0\n"
         "STARTPROPERTIES 3\nFAMILY_NAME \"" +
         family +
         "\"\nFONT_ASCENT 8\nFONT_DESCENT 0\nENDPROPERTIES\nCHARS 1\nSTARTCHAR A\nENCODING 65\n"
         "SWIDTH 500 0\nDWIDTH 8 0\nBBX 8 8 0 0\nBITMAP\nFF\n81\n81\n81\n81\n81\n81\nFF\nENDCHAR\nENDFONT\n";
}

// A stand-in family that the system has in one bitmap size only would come at that
// size whatever the text's, and push the labels out of their buttons: it is left out.
TEST_F(WidgetKitTest, FixedSizeFamiliesDoNotStandInForTheProgramsFont) {
  ASSERT_FALSE(QFontDatabase::hasFamily("NanumGothic"));
  const int font = QFontDatabase::addApplicationFontFromData(bitmap_font("NanumGothic"));
  ASSERT_NE(font, -1);
  ASSERT_TRUE(QFontDatabase::hasFamily("NanumGothic"));
  const QStringList substitutes = gui::font_substitutes();
  QFontDatabase::removeApplicationFont(font);

  EXPECT_FALSE(substitutes.contains("NanumGothic")) << substitutes.join(", ").toStdString();
  EXPECT_TRUE(substitutes.contains("Noto Sans CJK KR"));
  EXPECT_EQ(substitutes.back(), "Noto Color Emoji");
}

TEST_F(WidgetKitTest, ButtonSizeCountsCharactersAndLines) {
  const QSize one = gui::button_size(1, 1);
  const QSize big = gui::button_size(23, 9);
  // Taking the one-character size away cancels any fixed padding, so 23 characters must add 22
  // times what the second character adds. The height works the same way: 9 lines add 8 steps.
  EXPECT_EQ(big.width() - one.width(), 22 * (gui::button_size(2, 1).width() - one.width()));
  EXPECT_EQ(big.height() - one.height(), 8 * (gui::button_size(1, 2).height() - one.height()));
  EXPECT_GT(gui::button_size(20, 2).width(), 100);
}

// A kit label measures its text once, and to the size a QLabel gives the same text:
// one line or several, emoji, none, aligned and with margins; and again once the text
// or the font changes.
TEST_F(WidgetKitTest, LabelSizeIsThatOfAQLabel) {
  struct Case {
    QString text;
    QFont font;
    Qt::Alignment align;
    QMargins margins;
  };
  const Case cases[] = {
      {"Tamrivo", gui::ft(20), Qt::AlignCenter, {}},
      {"📢 업데이트 확인 중 ... \n\n곧 자동 업데이트 됩니다.\n\n잠시만 기다려주세요! ✨",
       gui::ft(15),
       Qt::AlignCenter,
       {}},
      {"본 소프트웨어는 비공식 프로그램입니다.",
       gui::ft(8, false),
       Qt::AlignRight | Qt::AlignVCenter,
       {3, 1, 4, 2}},
      {"", gui::ft(10), Qt::AlignLeft, {}},
  };
  QWidget window;
  for (const auto& [text, font, align, margins] : cases) {
    SCOPED_TRACE(text.toStdString());
    QLabel* label = gui::create_label(&window, text, font, colors.bg, colors.fg, 0, align);
    label->setContentsMargins(margins);
    QLabel reference(text, &window);
    reference.setTextFormat(Qt::PlainText);
    reference.setFont(font);
    reference.setAlignment(align);
    reference.setContentsMargins(margins);
    EXPECT_EQ(label->sizeHint(), reference.sizeHint());
    EXPECT_EQ(label->minimumSizeHint(), reference.minimumSizeHint());

    label->setText(text + "🌐 지역");
    label->setFont(gui::ft(11));
    reference.setText(text + "🌐 지역");
    reference.setFont(gui::ft(11));
    EXPECT_EQ(label->sizeHint(), reference.sizeHint());
    EXPECT_EQ(label->minimumSizeHint(), reference.minimumSizeHint());
  }
}

TEST_F(WidgetKitTest, ActionErrorsEndTheActionOnly) {
  QWidget* window = gui::create_modal_window("창");
  // One action throws a standard exception and the other goes through raise_exception; both must
  // end in the same kind of error box. The second click also shows that the first failure left the
  // window working.
  QPushButton* fails =
      gui::create_button(window, "a", [] { throw std::runtime_error("파일을 읽을 수 없습니다."); });
  QPushButton* raises =
      gui::create_button(window, "b", [] { raise_exception("지역 교육청 정보가 없습니다."); });
  gui::stack(window, fails);
  gui::stack(window, raises);
  window->show();

  QTest::mouseClick(fails, Qt::LeftButton);
  QTest::mouseClick(raises, Qt::LeftButton);
  EXPECT_EQ(port.boxes, (std::vector<RecordedBox>{{"error", "오류", "파일을 읽을 수 없습니다."},
                                                  {"error", "오류", "지역 교육청 정보가 없습니다."}}));
}

TEST_F(WidgetKitTest, SubCardStacksItsLabelAndButtons) {
  // The card is built once with a label and once with an empty one, which must create no label
  // widget at all.
  for (const QString label_text : {"NEIS", ""}) {
    SCOPED_TRACE(label_text.toStdString());
    QWidget* window = gui::create_modal_window("창");
    QWidget* panel = gui::create_panel(window, colors.maincard);
    gui::stack(window, panel);
    gui::create_sub_card_with_label(panel, label_text, {{"하나", [] {}}, {"둘", [] {}}}, 0, colors.subcard1);
    window->show();
    // The layout has to run before positions inside the card mean anything.
    QCoreApplication::processEvents();

    auto* sub_card = panel->findChild<QWidget*>("sub_card");
    ASSERT_NE(sub_card, nullptr);
    EXPECT_EQ(name_of(pixel_color(sub_card, 1, 1)), colors.subcard1);
    const auto labels = sub_card->findChildren<QLabel*>();
    const auto buttons = buttons_of(sub_card);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]->text(), "하나");
    // Between the tops of two buttons lie one button height, the 2 below the first and the 2 above
    // the second.
    EXPECT_EQ(buttons[1]->y() - buttons[0]->y(), buttons[0]->height() + 2 + 2);
    // Inner margin 5 above; the label with 3 below it, if any; then each button's 2 above.
    int first_button_top = 5 + 2;
    // Without a label the first button starts at 5 + 2 = 7. A label 20 high, for example, would
    // move it to 7 + 20 + 3 = 30.
    if (label_text.isEmpty()) {
      EXPECT_TRUE(labels.isEmpty());
    } else {
      ASSERT_EQ(labels.size(), 1);
      EXPECT_EQ(labels[0]->text(), label_text);
      EXPECT_EQ(labels[0]->y(), 5);
      first_button_top += labels[0]->height() + 3;
    }
    EXPECT_EQ(buttons[0]->y(), first_button_top);
    // Removed before the next pass, so that two windows of the same title are not open together.
    delete window;
  }
}

TEST_F(WidgetKitTest, FileUploadRowFollowsChoicesAndKeepsThePathOnCancel) {
  QWidget* dialog = gui::create_popup_window("대화 상자");
  gui::PathValue* path = gui::create_file_upload_button(dialog, "평가기준별 문장이 나열된", "criteria");
  dialog->show();
  QPushButton* button = buttons_of(dialog).front();
  auto* label = dialog->findChild<QLabel*>("path_label");
  EXPECT_EQ(button->text(), "📂 엑셀 파일 업로드");
  EXPECT_EQ(button->size(), gui::button_size(25, 2));
  EXPECT_EQ(path->get(), "");

  port.answer_next_dialog("/home/교사/국어.평어.xlsx");
  port.answer_next_dialog(std::nullopt);
  port.answer_next_dialog("/home/교사/수학.xlsx");
  const std::vector<std::string> expected = {"/home/교사/국어.평어.xlsx", "/home/교사/국어.평어.xlsx",
                                             "/home/교사/수학.xlsx"};
  for (const auto& shown : expected) {
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(path->get(), shown);
    EXPECT_EQ(label->text().toStdString(), shown);
  }
  // A long path wraps inside 800 pixels, even without blanks.
  const std::string long_path = "/home/" + std::string(120, 'a') + "/" + std::string(120, 'b') + "/결과.xlsx";
  port.answer_next_dialog(long_path);
  QTest::mouseClick(button, Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_LE(label->width(), 800);
  EXPECT_GT(label->height(), 2 * label->fontMetrics().height());
  ASSERT_EQ(port.open_dialogs.size(), 4u);
  EXPECT_EQ(port.open_dialogs[0].title, "평가기준별 문장이 나열된 엑셀 파일 선택");
  EXPECT_EQ(port.open_dialogs[0].filter_label, "엑셀 파일");
  EXPECT_EQ(port.open_dialogs[0].filter_pattern, "*.xlsx");
  EXPECT_EQ(port.open_dialogs[0].kind, "criteria");
}

TEST_F(WidgetKitTest, PopupIsOwnedByTheMainWindowModelessAndFixed) {
  QWidget* main = gui::create_modal_window("Tamrivo  V 5.3.3");
  gui::set_main_window(main);
  main->show();
  QWidget* popup = gui::create_popup_window("지역 교육청 선택");
  gui::stack(popup, gui::create_button(popup, "저장", [] {}), {30, 30, 20, 30});
  popup->show();
  QCoreApplication::processEvents();

  EXPECT_EQ(popup->parentWidget(), main);
  // A widget with a parent is normally drawn inside it; the popup has to remain a window while the
  // main window owns it.
  EXPECT_TRUE(popup->isWindow());
  EXPECT_EQ(popup->windowModality(), Qt::NonModal);
  EXPECT_EQ(popup->minimumSize(), popup->maximumSize());
  // The margins add 30 + 30 = 60 to the button's width and 20 + 30 = 50 to its height.
  EXPECT_EQ(popup->size(), gui::button_size(20, 2) + QSize(60, 50));
  EXPECT_EQ(name_of(pixel_color(popup, 1, 1)), colors.bg);

  // A QPointer becomes null when its widget is deleted, which makes the deletion visible without
  // touching freed memory.
  QPointer<QWidget> closed = popup;
  popup->close();
  // Closing only schedules the deletion, and no event loop runs here to carry it out.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(closed.isNull());
}

TEST_F(WidgetKitTest, WindowOfAGivenSizeKeepsIt) {
  QWidget* window = gui::create_modal_window("🚀 Tamrivo 프로그램", "500x400");
  window->show();
  EXPECT_EQ(window->size(), QSize(500, 400));
  // Equal minimum and maximum sizes are how Qt expresses a window that cannot be resized.
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  EXPECT_EQ(window->parentWidget(), nullptr);
}

TEST_F(WidgetKitTest, LoadingPopupDrawsIntoAGivenWindowAndStaysOnTop) {
  QWidget* update_window = gui::create_modal_window("🚀 Tamrivo 프로그램", "500x400");
  QWidget* popup =
      gui::show_loading_popup("제목", "📢 업데이트 확인 중 ... \n\n잠시만 기다려주세요! ✨", update_window);

  // Given a window, the popup fills that one and returns it. The window keeps its own title, and
  // the title argument appears only as the heading.
  EXPECT_EQ(popup, update_window);
  EXPECT_TRUE(popup->isVisible());
  EXPECT_EQ(popup->windowTitle(), "🚀 Tamrivo 프로그램");
  EXPECT_TRUE(popup->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(popup->findChild<QLabel*>("loading_heading")->text(), "제목");
  EXPECT_EQ(popup->findChild<QLabel*>("loading_message")->text(),
            "📢 업데이트 확인 중 ... \n\n잠시만 기다려주세요! ✨");
  // The bar is driven by a timer found by its object name; it must be running as soon as the popup
  // is shown, with a tick every 50 milliseconds.
  auto* timer = popup->findChild<QTimer*>("loading_bar_timer");
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 50);
  EXPECT_EQ(popup->findChild<QWidget*>("loading_bar")->width(), 300);

  // With no window given, a new one is made and the title argument becomes its window title.
  QWidget* own = gui::show_loading_popup("AI 문장 생성 중 ...", "🤖");
  EXPECT_EQ(own->windowTitle(), "AI 문장 생성 중 ...");
}

TEST_F(WidgetKitTest, DestroyPopupClosesFirstThenShowsSuccess) {
  ObservedInteraction observed;
  QPointer<QWidget> popup = gui::show_loading_popup("AI 문장 생성 중 ...", "🤖");
  bool visible_at_box = true;
  // Tests the pointer before using it, as the popup may already be deleted when the box appears.
  // The flag starts as true, so a missing box fails the test too.
  observed.on_box = [&](const RecordedBox&) { visible_at_box = popup && popup->isVisible(); };

  gui::destroy_popup(popup, "AI 문장 생성 파일이 성공적으로 저장되었습니다.");
  EXPECT_FALSE(visible_at_box);

  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The next call needs a null popup, so the test stops here if the deletion did not happen.
  ASSERT_TRUE(popup.isNull());
  gui::destroy_popup(popup);  // closed by the teacher before the work ended
  // The second box carries the default text, which shows that a vanished popup does not suppress
  // the success message.
  EXPECT_EQ(observed.boxes,
            (std::vector<RecordedBox>{{"info", "성공", "AI 문장 생성 파일이 성공적으로 저장되었습니다."},
                                      {"info", "성공", "작업이 성공적으로 완료되었습니다."}}));
}

}  // namespace
}  // namespace tamrivo::test
