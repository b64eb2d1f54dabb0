#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <algorithm>

#include "core/comments/random_set.h"
#include "core/xlsx/workbook.h"
#include "criteria_workbook.h"
#include "gui/dialogs/random_set_dialog.h"
#include "gui/main_window.h"
#include "gui/widget_kit.h"
#include "gui_fixture.h"
#include "support/fake_opener.h"

namespace tamrivo::test {
namespace {

using gui::colors;

class RandomSetDialogTest : public GuiTest {
 protected:
  RandomSetDialogTest() {
    main = gui::create_modal_window("Tamrivo");
    gui::set_main_window(main);
    main->show();
    gui::popup_random_set_input();
    // The dialog is found by its title and its fields by object name, so renaming either breaks
    // every test here.
    dialog = window_titled("우리반 랜덤 교과 평어 세트 생성");
    count = dialog->findChild<QLineEdit*>("students_cnt");
    path_label = dialog->findChild<QLabel*>("path_label");
  }

  // Matches the whole caption, emoji included, and gives nullptr if no button has it.
  QPushButton* button(const QString& text) const {
    const auto buttons = buttons_of(dialog);
    const auto found =
        std::find_if(buttons.begin(), buttons.end(), [&](auto* b) { return b->text() == text; });
    return found == buttons.end() ? nullptr : *found;
  }
  void pick(const std::filesystem::path& file) {
    // The answer has to be queued before the click, because the click runs the upload handler at
    // once.
    port.answer_next_dialog(file.string());
    QTest::mouseClick(button("📂 엑셀 파일 업로드"), Qt::LeftButton);
  }
  void start() {
    QTest::mouseClick(button("🎲 학기말종합의견 랜덤 세트 생성"), Qt::LeftButton);
    // No event loop runs in these tests, so a deleteLater() on the dialog would stay pending.
    // Running it here lets the QPointer turn null after a successful start.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  ObservedInteraction port;
  TempDir dir;
  // Declared after dir because it is initialised with that folder's path.
  FakeOpener opener{dir.path()};
  QWidget* main = nullptr;
  // Turns null when the dialog is deleted. The plain pointers to its fields do not, so they may be
  // used only while this one is set.
  QPointer<QWidget> dialog;
  QLineEdit* count = nullptr;
  QLabel* path_label = nullptr;
};

TEST_F(RandomSetDialogTest, ShowsHeadingCardsFieldAndButtonsInOrder) {
  ASSERT_NE(dialog, nullptr);
  struct Text {
    QString text;
    QFont font;
    const char* background;
  };
  const std::vector<Text> expected = {
      {"우리반 교과 학기말종합의견 랜덤 세트를 생성합니다.", gui::ft(18), colors.bg},
      {"1. 우리반 학생 수 입력", gui::ft(11), colors.maincard},
      {"📌학생 수 (숫자만) :", gui::ft(14), colors.subcard1},
      {"2. 과목별 평어 엑셀 파일 업로드", gui::ft(11), colors.maincard},
      {"📌 엑셀의 각 시트의 이름은 나이스의 과목명과 일치해야 합니다.", gui::ft(11), colors.maincard},
      {"📌 각 평가기준 앞에는 꼭 #을 붙여주세요. #####", gui::ft(11), colors.maincard},
  };
  std::vector<QLabel*> labels;
  for (auto* label : dialog->findChildren<QLabel*>()) {
    // Labels without text are left out, such as path_label before a file has been picked.
    if (!label->text().isEmpty()) labels.push_back(label);
  }
  // Stops here on a mismatch, since the loop indexes both lists together.
  ASSERT_EQ(labels.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].text.toStdString());
    EXPECT_EQ(labels[i]->text(), expected[i].text);
    EXPECT_EQ(labels[i]->font(), expected[i].font);
    EXPECT_EQ(name_of(pixel_color(labels[i], 1, 1)), expected[i].background);
    if (i > 0) {
      // In reading order: below the previous text, or beside it to the right.
      const QPoint previous = labels[i - 1]->mapTo(dialog, QPoint());
      const QPoint here = labels[i]->mapTo(dialog, QPoint());
      EXPECT_TRUE(previous.y() < here.y() || (previous.y() == here.y() && previous.x() < here.x()));
    }
  }
  // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
  EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());

  ASSERT_NE(count, nullptr);
  // The count field sits in a row right of its label.
  EXPECT_EQ(labels[2]->mapTo(dialog, QPoint()).x() + labels[2]->width() + 10,
            count->mapTo(dialog, QPoint()).x());
  EXPECT_TRUE(count->text().isEmpty());
  EXPECT_EQ(count->font().family(), "맑은 고딕");
  EXPECT_EQ(count->font().pointSize(), 15);
  EXPECT_FALSE(count->font().bold());
  EXPECT_EQ(count->width(), gui::text_cell_size(count->font(), 8, 1).width() + 6);

  QPushButton* start_button = button("🎲 학기말종합의견 랜덤 세트 생성");
  ASSERT_NE(start_button, nullptr);
  EXPECT_EQ(start_button->size(), gui::button_size(30, 2));
  ASSERT_NE(button("📂 엑셀 파일 업로드"), nullptr);
  EXPECT_LT(button("📂 엑셀 파일 업로드")->mapTo(dialog, QPoint()).y(),
            start_button->mapTo(dialog, QPoint()).y());
}

TEST_F(RandomSetDialogTest, FailedStartKeepsTheDialogWithItsInputs) {
  test::write_criteria_workbook(dir / "기준.xlsx", {column_a("국어", {"#기준", "A"})});
  struct Case {
    const char* count;
    bool pick;
    std::string message;
  };
  // The cases share one dialog and their order matters. The first has neither input and gets the
  // message about the count, so that is checked before the file. The second needs a state with no
  // file picked yet, so the case that picks one comes last; there "3.5" is refused as not a whole
  // number.
  const std::vector<Case> cases = {
      {"", false, "학생 수를 입력해주세요."},
      {"3", false, "파일을 업로드 해주세요."},
      {"3.5", true, "학생 수는 숫자(정수)로만 입력해주세요.\n예: 25"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    // Cleared so that the comparison below sees just the box of this case.
    port.boxes.clear();
    if (c.pick) pick(dir / "기준.xlsx");
    count->setText(c.count);
    start();
    EXPECT_EQ(port.boxes, (std::vector<RecordedBox>{{"error", "오류", c.message}}));
    ASSERT_TRUE(dialog && dialog->isVisible());
    EXPECT_EQ(count->text(), c.count);
  }
  // The path picked in the last case is still shown after the failed start.
  EXPECT_EQ(path_label->text().toStdString(), (dir / "기준.xlsx").string());
  EXPECT_TRUE(opener.opened().empty());
}

TEST_F(RandomSetDialogTest, SuccessfulStartSavesClosesTheDialogThenTellsSo) {
  // Two comments for two students, nothing the record check names: the box says only that.
  test::write_criteria_workbook(dir / "기준.xlsx",
                                {column_a("국어", {"#기준", "바르게 읽음.", "즐겨 읽음."})});
  pick(dir / "기준.xlsx");
  QTest::keyClicks(count, "2");
  port.answer_next_dialog((dir / "결과.xlsx").string());
  bool dialog_open_at_box = true;
  port.on_box = [&](const RecordedBox&) { dialog_open_at_box = dialog && dialog->isVisible(); };
  start();

  EXPECT_EQ(port.boxes, (std::vector<RecordedBox>{{"info", "성공", comments::RANDOM_SET_SAVED}}));
  EXPECT_FALSE(dialog_open_at_box);
  EXPECT_TRUE(dialog.isNull());
  EXPECT_EQ(opener.wait_for_opened(1), std::vector<std::string>{(dir / "결과.xlsx").string()});
  EXPECT_EQ(xlsx::read_sheet(dir / "결과.xlsx", 0).last_row(), 3u);
}

}  // namespace
}  // namespace tamrivo::test
