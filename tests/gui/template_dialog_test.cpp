#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "core/workbook/templates.h"
#include "gui/dialogs/template_dialog.h"
#include "gui/main_window.h"
#include "gui/widget_kit.h"
#include "gui_fixture.h"

namespace tamrivo::test {
namespace {

class TemplateDialogTest : public GuiTest {
 protected:
  TemplateDialogTest() {
    main = gui::create_modal_window("Tamrivo");
    gui::set_main_window(main);
    main->show();
  }

  ScriptedInteraction port;
  QWidget* main = nullptr;
};

TEST_F(TemplateDialogTest, ShowsEachGroupsTwoTemplatesInOrderAndDownloadsThem) {
  struct Case {
    std::string group;
    QStringList headings;
    std::vector<std::string> file_names;
  };
  const std::vector<Case> cases = {
      {"행동특성및종합의견",
       {"📌1. [🤖 AI 문장 생성] 버튼을 위한 서식 파일",
        "📌2. 행동특성및종합의견 - [📋 NEIS 붙여넣기] 버튼을 위한 서식 파일"},
       {"AI 문장 생성", "행동특성및종합의견"}},
      {"학기말종합의견",
       {"📌1. [💬 우리반 랜덤 세트 생성] 버튼을 위한 서식 파일",
        "📌2. 학기말종합의견 - [📋 NEIS 붙여넣기] 버튼을 위한 서식 파일"},
       {"우리반 랜덤 세트 생성", "학기말종합의견"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.group);
    gui::popup_download_file(c.group);
    QWidget* dialog = window_titled(QString::fromStdString(c.group) + " 서식 파일 다운로드");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowModality(), Qt::NonModal);
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());

    // Per section: its heading, then its explanation.
    const auto labels = dialog->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 4);
    const auto& files = workbook::template_files(c.group);
    for (int section = 0; section < 2; ++section) {
      QLabel* heading = labels[2 * section];
      QLabel* explanation = labels[2 * section + 1];
      EXPECT_EQ(heading->text(), c.headings[section]);
      EXPECT_EQ(heading->font(), gui::ft(14));
      EXPECT_EQ(explanation->text().toStdString(), files[static_cast<std::size_t>(section)].description);
      EXPECT_EQ(explanation->font(), gui::ft(11, false));
      EXPECT_EQ(explanation->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
      EXPECT_LT(heading->mapTo(dialog, QPoint()).y(), explanation->mapTo(dialog, QPoint()).y());
    }

    const auto buttons = buttons_of(dialog);
    ASSERT_EQ(buttons.size(), 2u);
    port.save_dialogs.clear();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      EXPECT_EQ(buttons[i]->text().toStdString(), c.file_names[i] + " 파일 다운로드");
      EXPECT_EQ(buttons[i]->size(), gui::button_size(30, 2));
      EXPECT_GT(buttons[i]->mapTo(dialog, QPoint()).y(), labels[2 * int(i) + 1]->mapTo(dialog, QPoint()).y());
      port.answer_next_dialog(std::nullopt);  // cancelled: silently nothing
      QTest::mouseClick(buttons[i], Qt::LeftButton);
    }
    ASSERT_EQ(port.save_dialogs.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i)
      EXPECT_EQ(port.save_dialogs[i].initial_name, "(서식)" + c.file_names[i] + ".xlsx");
    EXPECT_TRUE(dialog->isVisible());
  }
  EXPECT_TRUE(port.boxes.empty());
}

}  // namespace
}  // namespace tamrivo::test
