#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "core/settings/build_settings.h"
#include "core/settings/local_settings.h"
#include "gui/main_window.h"
#include "gui/widget_kit.h"
#include "gui_fixture.h"
#include "support/fake_opener.h"

namespace tamrivo::test {
namespace {

using gui::colors;

// Maps to window coordinates, so that widgets with different parents can be compared by height.
int top_in_window(QWidget* widget) { return widget->mapTo(widget->window(), QPoint(0, 0)).y(); }

class MainWindowTest : public GuiTest {
 protected:
  QWidget* build() {
    QWidget* window = gui::setup_main_GUI("5.3.3");
    window->show();
    // Lets the pending show and layout events run, so that the geometry and pixels read by the
    // tests are final.
    QCoreApplication::processEvents();
    return window;
  }
  QString region_label_text(QWidget* window) { return window->findChild<QLabel*>("region_label")->text(); }

  ObservedInteraction port;
};

TEST_F(MainWindowTest, ShowsTitleHeadingNoticeAndFooter) {
  write_file(settings::region_file(), "서울");
  QWidget* window = build();
  EXPECT_EQ(window->windowTitle(), "Tamrivo  V 5.3.3");
  EXPECT_EQ(gui::main_window(), window);
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  EXPECT_EQ(name_of(pixel_color(window, 1, 1)), colors.bg);

  auto* notice = window->findChild<QLabel*>("notice");
  EXPECT_EQ(notice->text(), "본 소프트웨어는 교사 업무 지원을 위해 개인이 제작한 비공식 프로그램입니다.");
  EXPECT_EQ(notice->font().pointSize(), 8);
  EXPECT_FALSE(notice->font().bold());
  auto* footer = window->findChild<QLabel*>("footer");
  EXPECT_EQ(footer->text().toStdString(), settings::build_settings().footer);
  auto* region = window->findChild<QLabel*>("region_label");
  EXPECT_EQ(region->font().pointSize(), 9);
  EXPECT_TRUE(region->font().bold());

  std::vector<int> tops = {top_in_window(region), top_in_window(notice)};
  for (QWidget* card : window->findChildren<QWidget*>("card")) {
    tops.push_back(top_in_window(card));
    EXPECT_EQ(card->geometry().left(), 10);  // full width, margins 10 left and right
    EXPECT_EQ(card->width(), window->width() - 20);
    EXPECT_EQ(name_of(pixel_color(card, 1, 1)), colors.maincard);
  }
  tops.push_back(top_in_window(footer));
  EXPECT_TRUE(std::is_sorted(tops.begin(), tops.end()));
  EXPECT_EQ(tops.size(), 6u);
  EXPECT_TRUE(port.boxes.empty());
}

// The version, spelt without the title's double blank, and the support address sit in
// the settings card, below the region button.
TEST_F(MainWindowTest, SettingsCardTellsTheVersionAndTheSupportAddress) {
  write_file(settings::region_file(), "서울");
  QWidget* window = build();
  auto* about = window->findChild<QLabel*>("about_line");
  ASSERT_NE(about, nullptr);
  const auto& build_settings = settings::build_settings();
  EXPECT_EQ(about->text().toStdString(),
            "버전 " + build_settings.version + " · 문의 " + build_settings.support_email);
  QWidget* settings_card = window->findChildren<QWidget*>("card").last();
  EXPECT_TRUE(settings_card->isAncestorOf(about));
  auto* region_button = buttons_of(window).back();
  EXPECT_EQ(region_button->text(), "🌐 지역 교육청 변경");
  EXPECT_GT(about->mapTo(window, QPoint()).y(), region_button->mapTo(window, QPoint()).y());
}

TEST_F(MainWindowTest, CardsHoldTheButtonsInOrder) {
  write_file(settings::region_file(), "서울");
  QWidget* window = build();

  QStringList titles;
  for (auto* title : window->findChildren<QLabel*>("card_title")) titles << title->text();
  EXPECT_EQ(titles, QStringList({"바로가기", "학생 평가 도우미", "설정"}));

  struct Expected {
    QString text;
    int width;
    int height;
  };
  const std::vector<Expected> expected = {
      {"📌📌📌\n\n업무포털\n에듀파인\n나이스", 23, 9},
      {"⭐ 즐겨찾기", 20, 2},
      {"🔔 나의 할 일", 20, 2},
      {"👤 근무상황관리", 20, 2},
      {"💾 서식 파일 다운로드", 20, 2},
      {"🤖 AI 문장 생성", 20, 2},
      {"📋 NEIS 붙여넣기", 20, 2},
      {"💾 서식 파일 다운로드", 20, 2},
      {"💬 우리반 랜덤 세트 생성", 20, 2},
      {"📋 NEIS 붙여넣기", 20, 2},
      {"📢 프로그램 안내", 23, 3},
      {"🌐 지역 교육청 변경", 20, 2},
  };
  const auto buttons = buttons_of(window);
  ASSERT_EQ(buttons.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].text.toStdString());
    EXPECT_EQ(buttons[i]->text(), expected[i].text);
    EXPECT_EQ(buttons[i]->size(), gui::button_size(expected[i].width, expected[i].height));
  }

  struct SubCard {
    QStringList labels;
    const char* color;
    int buttons;
  };
  const std::vector<SubCard> sub_cards = {
      {{"NEIS"}, colors.bg, 3},
      {{"행동특성및종합의견"}, colors.subcard1, 3},
      {{"(교과)학기말종합의견"}, colors.subcard2, 3},
      {{}, colors.bg, 1},
  };
  const auto found = window->findChildren<QWidget*>("sub_card");
  ASSERT_EQ(found.size(), static_cast<qsizetype>(sub_cards.size()));
  for (std::size_t i = 0; i < sub_cards.size(); ++i) {
    QStringList labels;
    for (auto* label : found[i]->findChildren<QLabel*>()) labels << label->text();
    EXPECT_EQ(labels, sub_cards[i].labels);
    EXPECT_EQ(name_of(pixel_color(found[i], 1, 1)), sub_cards[i].color);
    EXPECT_EQ(buttons_of(found[i]).size(), static_cast<std::size_t>(sub_cards[i].buttons));
  }
  // The two evaluation sub-cards stand side by side; the big buttons left of their sub-cards.
  EXPECT_EQ(top_in_window(found[1]), top_in_window(found[2]));
  EXPECT_LT(found[1]->x(), found[2]->x());
  EXPECT_LT(buttons[0]->x(), found[0]->x());
}

TEST_F(MainWindowTest, FirstStartReportsTheMissingRegionAndSetsSeoul) {
  // No region file is written here, so building the window has to create the folder and the file
  // and report it through the port.
  QWidget* window = build();
  EXPECT_EQ(port.boxes,
            (std::vector<RecordedBox>{
                {"error", "오류",
                 "지역 교육청 정보가 없습니다.\n설정에서 등록하세요.\n기본 지역은 '서울'입니다."}}));
  EXPECT_TRUE(std::filesystem::is_directory(home.path() / "Tamrivo"));
  EXPECT_EQ(read_file(home.path() / "Tamrivo" / "region.txt"), "서울");
  EXPECT_EQ(region_label_text(window), "서울");
}

TEST_F(MainWindowTest, RegionLabelShowsTheTrimmedRegionFile) {
  struct Case {
    std::string file;
    QString shown;
  };
  for (const Case& c :
       {Case{" 부산\r\n", "부산"}, Case{"경기", "경기"}, Case{"", ""}, Case{"서울특별시", "서울특별시"}}) {
    SCOPED_TRACE(c.file);
    write_file(settings::region_file(), c.file);
    QWidget* window = build();
    EXPECT_EQ(region_label_text(window), c.shown);
    delete window;
  }
  EXPECT_TRUE(port.boxes.empty());
}

TEST_F(MainWindowTest, RegionButtonOpensTheDialogThatUpdatesTheLabel) {
  write_file(settings::region_file(), "부산");
  QWidget* window = build();
  QPushButton* region_button = buttons_of(window).back();
  QTest::mouseClick(region_button, Qt::LeftButton);
  QTest::mouseClick(region_button, Qt::LeftButton);

  int dialogs = 0;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible() && top->windowTitle() == "지역 교육청 선택") ++dialogs;
  EXPECT_EQ(dialogs, 2);  // modeless: each press opens one more

  QWidget* dialog = window_titled("지역 교육청 선택");
  auto* choice = dialog->findChild<QComboBox*>("region_choice");
  choice->setCurrentText("제주");
  QTest::mouseClick(buttons_of(dialog).front(), Qt::LeftButton);
  EXPECT_EQ(read_file(settings::region_file()), "제주");
  EXPECT_EQ(region_label_text(window), "제주");
}

TEST_F(MainWindowTest, ButtonsOpenTheirDialogsAndTheInformationPage) {
  write_file(settings::region_file(), "서울");
  QWidget* window = build();
  const auto buttons = buttons_of(window);
  struct Case {
    std::size_t button;
    QString dialog_title;
  };
  for (const Case& c : {Case{4, "행동특성및종합의견 서식 파일 다운로드"}, Case{5, "AI 문장 생성"},
                        Case{7, "학기말종합의견 서식 파일 다운로드"},
                        Case{8, "우리반 랜덤 교과 평어 세트 생성"}, Case{11, "지역 교육청 선택"}}) {
    SCOPED_TRACE(buttons[c.button]->text().toStdString());
    QTest::mouseClick(buttons[c.button], Qt::LeftButton);
    QWidget* dialog = window_titled(c.dialog_title);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), window);
    dialog->close();
  }

  // "📢 프로그램 안내" only hands the information page to the system's browser, without
  // waiting for it.
  TempDir folder;
  FakeOpener opener(folder.path());
  QTest::mouseClick(buttons[10], Qt::LeftButton);
  QDeadlineTimer deadline(5000);
  while (opener.opened().empty() && !deadline.hasExpired()) QTest::qWait(20);
  EXPECT_EQ(opener.opened(), std::vector<std::string>{settings::ROOT_URL() + "edu"});
  const auto tops = QApplication::topLevelWidgets();
  EXPECT_EQ(std::count_if(tops.begin(), tops.end(), [](QWidget* top) { return top->isVisible(); }),
            1);  // the main window alone
  EXPECT_TRUE(port.boxes.empty());
}

TEST_F(MainWindowTest, ClosingTheMainWindowEndsTheEventLoopWhileDialogsAreOpen) {
  write_file(settings::region_file(), "서울");
  QWidget* window = build();
  QTest::mouseClick(buttons_of(window).back(), Qt::LeftButton);
  ASSERT_NE(window_titled("지역 교육청 선택"), nullptr);
  QTimer::singleShot(0, window, &QWidget::close);
  QTimer bound;  // ends the loop with 1 should closing not end it
  bound.setSingleShot(true);
  QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  bound.start(5000);
  EXPECT_EQ(QCoreApplication::exec(), 0);
}

}  // namespace
}  // namespace tamrivo::test
