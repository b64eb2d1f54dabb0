#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "core/settings/local_settings.h"
#include "gui/dialogs/region_dialog.h"
#include "gui/main_window.h"
#include "gui/widget_kit.h"
#include "gui_fixture.h"

namespace tamrivo::test {
namespace {

using gui::colors;

class RegionDialogTest : public GuiTest {
 protected:
  // A main window holding only the region label, and a region dialog opened for it.
  void open(const std::optional<std::string>& region_text) {
    if (region_text) write_file(settings::region_file(), *region_text);
    main = gui::create_modal_window("Tamrivo  V 5.3.3");
    gui::set_main_window(main);
    label = gui::create_label(main, "부산", gui::ft(9), colors.bg);
    gui::stack(main, label);
    main->show();
    gui::popup_region_input(label);
    dialog = window_titled("지역 교육청 선택");
    ASSERT_NE(dialog, nullptr);
    choice = dialog->findChild<QComboBox*>("region_choice");
    ASSERT_NE(choice, nullptr);
  }
  QString shown_choice() const {
    return choice->currentIndex() >= 0 ? choice->currentText() : choice->placeholderText();
  }
  void press_save() { QTest::mouseClick(buttons_of(dialog).front(), Qt::LeftButton); }

  ObservedInteraction port;
  QWidget* main = nullptr;
  QLabel* label = nullptr;
  QPointer<QWidget> dialog;
  QComboBox* choice = nullptr;
};

TEST_F(RegionDialogTest, ListsEveryRegionInTableOrderInTheTheme) {
  open("서울");
  QStringList expected;
  for (const auto& [name, code] : settings::region_params()) expected << QString::fromStdString(name);
  QStringList listed;
  for (int i = 0; i < choice->count(); ++i) listed << choice->itemText(i);
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(listed.size(), 17);

  EXPECT_EQ(choice->font().pointSize(), 15);
  EXPECT_TRUE(choice->font().bold());
  EXPECT_FALSE(choice->hasFrame());
  EXPECT_EQ(name_of(pixel_color(choice)), colors.subcard1);
  send_enter(choice);
  EXPECT_EQ(name_of(pixel_color(choice)), colors.subcard2);
  send_leave(choice);
  EXPECT_EQ(name_of(pixel_color(choice)), colors.subcard1);
  EXPECT_EQ(buttons_of(dialog).front()->text(), "저장");
  EXPECT_EQ(dialog->findChild<QLabel*>()->text(), "지역 교육청을 선택하세요.");
}

TEST_F(RegionDialogTest, StartsFromTheTrimmedRegionFile) {
  struct Case {
    std::optional<std::string> file;
    QString shown;
    bool listed;
  };
  const std::vector<Case> cases = {{" 부산\n", "부산", true},
                                   {std::nullopt, "서울", true},
                                   {"  세종시 \t", "세종시", false},
                                   {"", "", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.value_or("(no file)"));
    open(c.file);
    EXPECT_EQ(shown_choice(), c.shown);
    EXPECT_EQ(choice->currentIndex() >= 0, c.listed);
    dialog->close();
    std::filesystem::remove(settings::region_file());
  }
  EXPECT_TRUE(port.boxes.empty());
}

TEST_F(RegionDialogTest, SavingWritesTheNameClosesShowsSuccessThenUpdatesTheLabel) {
  open("부산");
  choice->setCurrentText("경기");
  bool dialog_visible_at_box = true;
  QString label_at_box;
  port.on_box = [&](const RecordedBox&) {
    dialog_visible_at_box = dialog && dialog->isVisible();
    label_at_box = label->text();
  };

  press_save();
  EXPECT_EQ(read_file(settings::region_file()), "경기");
  EXPECT_EQ(port.boxes, (std::vector<RecordedBox>{{"info", "성공", "성공적으로 저장되었습니다."}}));
  EXPECT_FALSE(dialog_visible_at_box);
  EXPECT_EQ(label_at_box, "부산");
  EXPECT_EQ(label->text(), "경기");
}

TEST_F(RegionDialogTest, SavingAnUnlistedRegionUnchangedWritesItBack) {
  open(" 세종시\n");
  press_save();
  EXPECT_EQ(read_file(settings::region_file()), "세종시");
  EXPECT_EQ(label->text(), "세종시");
}

TEST_F(RegionDialogTest, ClosingWithoutSavingChangesNothing) {
  open("부산");
  choice->setCurrentText("경기");
  dialog->close();
  EXPECT_EQ(read_file(settings::region_file()), "부산");
  EXPECT_EQ(label->text(), "부산");
  EXPECT_TRUE(port.boxes.empty());
}

TEST_F(RegionDialogTest, AWriteFailureIsShownAndTheDialogStaysOpen) {
  std::filesystem::create_directories(settings::region_file());  // a folder where the file should be
  open(std::nullopt);
  choice->setCurrentText("경기");
  press_save();
  ASSERT_EQ(port.boxes.size(), 1u);
  EXPECT_EQ(port.boxes[0].kind, "error");
  EXPECT_EQ(port.boxes[0].title, "오류");
  EXPECT_NE(port.boxes[0].text.find("설정 파일을 저장할 수 없습니다."), std::string::npos);
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(label->text(), "부산");
}

}  // namespace
}  // namespace tamrivo::test
