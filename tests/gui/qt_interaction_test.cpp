#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <functional>
#include <optional>
#include <thread>

#include "core/settings/local_settings.h"

#include "gui/main_window.h"
#include "gui/qt_interaction.h"
#include "gui/widget_kit.h"
#include "gui_fixture.h"

namespace tamrivo::test {
namespace {

// The Qt port itself; each box or dialog it opens is answered from its own event loop.
class QtInteractionTest : public GuiTest {
 protected:
  // set_interaction() hands back the port that was active before, which the destructor needs. The
  // port member is declared ahead of previous_, so it is fully constructed when its address is
  // registered.
  QtInteractionTest() : previous_(set_interaction(&port)) {
    main = gui::create_modal_window("Tamrivo  V 5.3.3");
    gui::set_main_window(main);
    main_button = gui::create_button(main, "main", [this] { ++main_presses; });
    gui::stack(main, main_button);
    main->show();
  }
  // Runs before the members are destroyed, so the registered pointer never refers to a dead port.
  ~QtInteractionTest() override { set_interaction(previous_); }

  gui::QtInteraction port;
  QWidget* main = nullptr;
  QPushButton* main_button = nullptr;
  int main_presses = 0;

 private:
  Interaction* previous_;
};

TEST_F(QtInteractionTest, BoxesAreModalWithOneKoreanOkButton) {
  struct Case {
    bool error;
    QMessageBox::Icon icon;
  };
  for (const Case& c : {Case{true, QMessageBox::Critical}, Case{false, QMessageBox::Information}}) {
    QMessageBox* seen = nullptr;
    // The box may be gone once show_error() or show_info() returns, so its properties are copied
    // out while it is open.
    QMessageBox::Icon icon{};
    QString title, text, only_button;
    qsizetype button_count = 0;
    when_modal_appears([&](QWidget* modal) {
      seen = qobject_cast<QMessageBox*>(modal);
      // A failed ASSERT leaves just this lambda. The box then stays open until the two-second
      // check in the fixture closes it, so the test still ends.
      ASSERT_NE(seen, nullptr);
      icon = seen->icon();
      title = seen->windowTitle();
      text = seen->text();
      button_count = seen->buttons().size();
      only_button = seen->buttons().value(0)->text();
      EXPECT_EQ(seen->parentWidget(), main);
      EXPECT_NE(seen->windowModality(), Qt::NonModal);
      // Ends the event loop of the box, which lets the blocked call below return.
      seen->buttons().value(0)->click();
    });
    if (c.error) {
      port.show_error("오류", "<b>지역</b> 교육청\n정보");
    } else {
      port.show_info("성공", "<b>지역</b> 교육청\n정보");
    }
    EXPECT_EQ(icon, c.icon);
    EXPECT_EQ(title, c.error ? "오류" : "성공");
    EXPECT_EQ(text, "<b>지역</b> 교육청\n정보");
    EXPECT_EQ(button_count, 1);
    EXPECT_EQ(only_button, "확인");
  }
}

// The two-answer question: the go-on button answers true; the other button, Esc and
// the default (Return) answer false.
TEST_F(QtInteractionTest, QuestionsHaveTheirTwoButtonsAndCancelIsTheDefault) {
  struct Case {
    const char* how;
    std::function<void(QMessageBox*)> answer;
    bool go_on;
  };
  const auto press = [](const char* label) {
    return [label](QMessageBox* box) {
      for (QAbstractButton* button : box->buttons()) {
        if (button->text() == label) button->click();
      }
    };
  };
  const Case cases[] = {
      {"예", press("예"), true},
      {"아니요", press("아니요"), false},
      {"Esc", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, false},
      {"Return", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, false},
  };
  for (const Case& c : cases) {
    QStringList labels;
    QString text;
    when_modal_appears([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      for (QAbstractButton* button : box->buttons()) labels << button->text();
      text = box->text();
      c.answer(box);
    });
    EXPECT_EQ(port.ask_to_go_on("AI 문장 생성 중지", "중지할까요?", "예", "아니요"), c.go_on) << c.how;
    labels.sort();
    EXPECT_EQ(labels, (QStringList{"아니요", "예"})) << c.how;
    EXPECT_EQ(text, "중지할까요?") << c.how;
  }
}

TEST_F(QtInteractionTest, OpenDialogReturnsAnAbsoluteSlashPathOrNothing) {
  TempDir folder;
  write_file(folder / "평어.xlsx", "x");
  const QString chosen = QString::fromStdString((folder / "평어.xlsx").string());
  const FileDialogOptions options{"평가기준별 문장이 나열된 엑셀 파일 선택", "엑셀 파일", "*.xlsx", "", ""};

  QStringList filters;
  QString title;
  when_modal_appears([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    filters = dialog->nameFilters();
    title = dialog->windowTitle();
    // Typed, not selected: the dialog's file model loads in the background and may
    // replace a selection made before it has finished.
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText(chosen);
    // QFileDialog makes accept() protected; it is reachable through the QDialog base, where it is
    // public.
    static_cast<QDialog*>(dialog)->accept();
  });
  EXPECT_EQ(port.choose_open_file(options), chosen.toStdString());
  EXPECT_EQ(filters, QStringList({"엑셀 파일 (*.xlsx)"}));
  EXPECT_EQ(title, "평가기준별 문장이 나열된 엑셀 파일 선택");

  when_modal_appears([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
  // A cancelled dialog gives no value rather than an empty path.
  EXPECT_EQ(port.choose_open_file(options), std::nullopt);
}

TEST_F(QtInteractionTest, SaveDialogProposesTheNameAndAddsTheSuffix) {
  TempDir folder;
  const FileDialogOptions options{"서식 파일 저장 위치 선택", "엑셀 파일", "*.xlsx",
                                  "(서식)학기말종합의견.xlsx", ".xlsx"};
  QString proposed;
  when_modal_appears([&](QWidget* modal) {
    auto* dialog = static_cast<QFileDialog*>(modal);
    proposed = dialog->selectedFiles().value(0);
    dialog->setDirectory(QString::fromStdString(folder.path().string()));
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText("우리반");
    static_cast<QDialog*>(dialog)->accept();
  });
  const auto saved = port.choose_save_file(options);
  EXPECT_TRUE(proposed.endsWith("/(서식)학기말종합의견.xlsx")) << proposed.toStdString();
  EXPECT_EQ(saved, (folder / "우리반.xlsx").string());
}

// A dialog opens in the folder given (a result beside its source), else in the one
// last used for its kind of file, else in the documents folder; the folder of the
// chosen file is what the kind remembers.
TEST_F(QtInteractionTest, DialogsOpenInTheFolderLastUsedForTheirKindOfFile) {
  TempDir first;
  TempDir second;
  write_file(second / "평어.xlsx", "x");
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  QDir().mkpath(documents);  // there on every Windows account
  const auto folder_of = [](const TempDir& dir) { return QString::fromStdString(dir.path().string()); };
  const struct {
    std::string name;
    std::string initial_folder;
    QString opens_in;
    std::optional<QString> choose;  // nothing: cancel
  } steps[] = {
      {"nothing remembered", "", documents, std::nullopt},
      {"the given folder", first.path().string(), folder_of(first), folder_of(second) + "/평어.xlsx"},
      {"the folder last chosen", "", folder_of(second), std::nullopt},
      {"a given folder that is gone", (first / "없는 폴더").string(), folder_of(second), std::nullopt},
  };
  FileDialogOptions options{"평가기준별 문장이 나열된 엑셀 파일 선택", "엑셀 파일", "*.xlsx", "", ""};
  options.kind = "criteria";
  for (const auto& step : steps) {
    options.initial_folder = step.initial_folder;
    QString opened_in;
    when_modal_appears([&](QWidget* modal) {
      auto* dialog = static_cast<QFileDialog*>(modal);
      opened_in = dialog->directory().absolutePath();
      if (!step.choose) return static_cast<QDialog*>(dialog)->reject();
      dialog->findChild<QLineEdit*>("fileNameEdit")->setText(*step.choose);
      static_cast<QDialog*>(dialog)->accept();
    });
    port.choose_open_file(options);
    EXPECT_EQ(opened_in.toStdString(), QDir(step.opens_in).absolutePath().toStdString()) << step.name;
  }
  EXPECT_EQ(settings::remembered_folder("criteria"), second.path());
  EXPECT_EQ(settings::remembered_folder("notes"), std::filesystem::path());
}

TEST_F(QtInteractionTest, GrabLetsOnlyTheMainWindowTakeInput) {
  QWidget* dialog = gui::create_popup_window("대화 상자");
  int dialog_presses = 0;
  QPushButton* dialog_button = gui::create_button(dialog, "dialog", [&] { ++dialog_presses; });
  gui::stack(dialog, dialog_button);
  dialog->show();

  // During the grab the dialog ignores its click while the main window takes one, giving 0 and 1
  // presses. After release the same click on the dialog counts.
  port.grab_input();
  QTest::mouseClick(dialog_button, Qt::LeftButton);
  QTest::mouseClick(main_button, Qt::LeftButton);
  EXPECT_EQ(dialog_presses, 0);
  EXPECT_EQ(main_presses, 1);

  port.release_input();
  QTest::mouseClick(dialog_button, Qt::LeftButton);
  EXPECT_EQ(dialog_presses, 1);
}

TEST_F(QtInteractionTest, BoxesStillTakeInputDuringAGrab) {
  port.grab_input();
  bool answered = false;
  when_modal_appears([&](QWidget* modal) {
    QTest::mouseClick(static_cast<QMessageBox*>(modal)->buttons().value(0), Qt::LeftButton);
    // This records that the box came up. Had the grab swallowed the click, show_info() would keep
    // waiting until the two-second check of the fixture failed the test.
    answered = true;
  });
  port.show_info("작업 완료", "작업이 완료되었습니다.");
  EXPECT_TRUE(answered);
  port.release_input();
}

// Counts the paint events of a widget.
class PaintCounter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    // False lets the event travel on, so the button still paints itself.
    return false;
  }
  int paints = 0;
};

// While a task holds the GUI thread, each step of progress lets the windows redraw.
TEST_F(QtInteractionTest, ProgressRedrawsTheWindows) {
  QCoreApplication::processEvents();
  PaintCounter counter;
  main_button->installEventFilter(&counter);
  main_button->update();
  // A window's update request comes after a short timer, as between two rows of a paste.
  QDeadlineTimer deadline(2000);
  for (int step = 1; counter.paints == 0 && !deadline.hasExpired(); ++step) {
    port.show_progress({std::to_string(step) + "/100", static_cast<std::size_t>(step), 100});
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GT(counter.paints, 0);
  port.end_progress(false);
  main_button->removeEventFilter(&counter);
}

// The paste's window above the others: its text, a bar of done out of total, and three
// ways to ask for the stop (the button, Esc, the close control), after which the window
// stays until the task takes it away.
TEST_F(QtInteractionTest, TheProgressWindowShowsTheStepAndTakesTheStop) {
  const std::vector<std::pair<const char*, std::function<void(QWidget*)>>> stops = {
      {"중지",
       [](QWidget* window) {
         QTest::mouseClick(window->findChild<QPushButton*>("stop_button"), Qt::LeftButton);
       }},
      {"Esc", [](QWidget* window) { QTest::keyClick(window, Qt::Key_Escape); }},
      {"close", [](QWidget* window) { window->close(); }},
  };
  for (const auto& [name, stop] : stops) {
    SCOPED_TRACE(name);
    port.show_progress({"행동특성및종합의견 입력 중 12/30 · 12번", 12, 30});
    QPointer<QWidget> window = port.progress_window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(window->findChild<QLabel*>("progress_text")->text(), "행동특성및종합의견 입력 중 12/30 · 12번");
    const auto* bar = window->findChild<QProgressBar*>("progress_bar");
    EXPECT_EQ(std::pair(bar->value(), bar->maximum()), std::pair(12, 30));
    EXPECT_FALSE(port.stop_requested());

    window->activateWindow();
    stop(window);
    port.show_progress({"행동특성및종합의견 입력 중 13/30 · 13번", 13, 30});

    EXPECT_TRUE(port.stop_requested());
    EXPECT_TRUE(window && window->isVisible());
    port.end_progress(false);
    EXPECT_EQ(window, nullptr);
    EXPECT_FALSE(port.stop_requested());
  }
}

// While a task's progress is up the windows answer, but of the program's own only the
// progress window takes input: the main window's buttons wait for the task.
TEST_F(QtInteractionTest, DuringProgressOnlyTheStopTakesInput) {
  port.grab_input();
  port.show_progress({"학기말종합의견 국어 (1/2과목) 입력 중 0/30", 0, 30});
  QTest::mouseClick(main_button, Qt::LeftButton);
  QTest::mouseClick(port.progress_window()->findChild<QPushButton*>("stop_button"), Qt::LeftButton);
  EXPECT_EQ(main_presses, 0);
  EXPECT_TRUE(port.stop_requested());
  port.end_progress(false);
  QTest::mouseClick(main_button, Qt::LeftButton);
  EXPECT_EQ(main_presses, 1);
  port.release_input();
}

TEST_F(QtInteractionTest, PostedWorkRunsOnTheGuiThread) {
  const auto gui_thread = std::this_thread::get_id();
  std::thread::id ran_on;
  bool ran = false;
  std::thread worker([&] {
    port.post_to_gui([&] {
      ran_on = std::this_thread::get_id();
      ran = true;
    });
  });
  // Joining does not process GUI events, so the posted work must still be waiting afterwards. It
  // also makes the flag check below free of a race with the worker.
  worker.join();
  EXPECT_FALSE(ran);  // queued, not run inside the worker
  QDeadlineTimer deadline(5000);
  while (!ran && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(ran);
  EXPECT_EQ(ran_on, gui_thread);
}

}  // namespace
}  // namespace tamrivo::test
