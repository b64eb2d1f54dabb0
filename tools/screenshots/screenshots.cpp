// Renders every window of the catalogue (window_catalogue.h) to PNG files, so their
// look (Korean text, emoji, layout, the fit on a school screen) can be checked without
// a display. Usage: tamrivo_screenshots OUTPUT_FOLDER

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTranslator>
#include <cstdio>
#include <functional>
#include <string>

#include "core/interaction.h"
#include "gui/main_window.h"
#include "gui/qt_translation.h"
#include "gui/theme.h"
#include "gui/widget_kit.h"
#include "window_catalogue.h"

namespace {

using namespace tamrivo;

// Boxes are printed instead of shown, and file dialogs are cancelled, so nothing waits.
class PrintingInteraction : public Interaction {
 public:
  void show_error(const std::string& title, const std::string& text) override { print("error", title, text); }
  void show_info(const std::string& title, const std::string& text) override { print("info", title, text); }
  bool ask_to_go_on(const std::string& title, const std::string& text, const std::string&,
                    const std::string&) override {
    print("question", title, text);
    return false;
  }
  std::optional<std::string> choose_open_file(const FileDialogOptions&) override { return std::nullopt; }
  std::optional<std::string> choose_save_file(const FileDialogOptions&) override { return std::nullopt; }
  void grab_input() override {}
  void release_input() override {}
  void show_progress(const ProgressStep&) override {}
  bool stop_requested() override { return false; }
  void end_progress(bool) override {}
  void post_to_gui(std::function<void()> work) override { work(); }

 private:
  static void print(const char* kind, const std::string& title, const std::string& text) {
    std::printf("[%s] %s: %s\n", kind, title.c_str(), text.c_str());
  }
};

// Saves widgets as PNG files in one folder. A failed write is remembered but does not stop the
// run, so the other pictures are still made and the exit code reports it at the end.
class Camera {
 public:
  explicit Camera(QDir folder) : folder_(std::move(folder)) {}

  void shoot(QWidget* widget, const QString& name) {
    // Lets pending layout and paint events run first, so that the picture shows the widget's
    // current state.
    QCoreApplication::processEvents();
    const QString path = folder_.filePath(name + ".png");
    if (widget->grab().save(path)) {
      std::printf("%s\n", qPrintable(path));
    } else {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      failed_ = true;
    }
  }

  // Runs `open` and photographs every top-level window it brings up, then closes them.
  void shoot_new_windows(const std::function<void()>& open, const QString& name) {
    // Windows already open, such as the main window, are noted here so that they are neither
    // photographed again nor closed.
    const auto before = visible_windows();
    // `open` must return while its window is still showing. A dialog that ran its own event loop
    // until closed would hold up the run here.
    open();
    QCoreApplication::processEvents();
    int number = 0;
    // The set is a snapshot, so closing windows inside the loop does not disturb it. Its order is
    // unspecified: with two new windows, either may get the plain name and the other gets "_1".
    for (QWidget* window : visible_windows()) {
      if (before.contains(window)) continue;
      shoot(window, number == 0 ? name : name + "_" + QString::number(number));
      ++number;
      window->close();
    }
    // Opening nothing is reported but does not count as a failure in the exit code.
    if (number == 0) std::printf("%s: no window opened\n", qPrintable(name));
  }

  bool failed() const { return failed_; }

 private:
  static QSet<QWidget*> visible_windows() {
    QSet<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->isVisible()) windows.insert(widget);
    return windows;
  }

  QDir folder_;
  bool failed_ = false;
};

// Imitates the mouse entering the widget, as there is no real pointer to move. sendEvent()
// delivers at once and does not take ownership, so the event can live on the stack.
void hover(QWidget* widget) {
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QCoreApplication::sendEvent(widget, &enter);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The region file and the home folder go to a throw-away home, never the user's own.
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());

  // The offscreen platform warns about every fixed-size window and every raise().
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!message.contains("This plugin does not support")) qt_message_output(type, context, message);
  });
  QApplication app(argc, argv);
  QTranslator translator;
  gui::install_qt_translation(app, translator);
  gui::install_theme(app);
  PrintingInteraction port;
  set_interaction(&port);

  QDir folder(QString::fromLocal8Bit(argv[1]));
  folder.mkpath(".");
  Camera camera(folder);

  // The main window first, also under the pointer and with a paste's progress; then
  // every other window of the catalogue.
  const auto samples = gui::window_samples();
  samples.front().open();
  QWidget* window = gui::main_window();
  camera.shoot(window, samples.front().name);
  QPushButton* first_button = window->findChild<QPushButton*>();
  hover(first_button);
  camera.shoot(window, "main_window_hover");
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(first_button, &leave);

  // The focus frame, as Tab leaves it on the second button.
  window->activateWindow();
  QCoreApplication::processEvents();
  window->findChildren<QPushButton*>().value(1)->setFocus(Qt::TabFocusReason);
  camera.shoot(window, "main_window_focus");
  window->findChildren<QPushButton*>().value(1)->clearFocus();

  for (auto sample = samples.begin() + 1; sample != samples.end(); ++sample)
    camera.shoot_new_windows(sample->open, sample->name);
  return camera.failed() ? 1 : 0;
}
