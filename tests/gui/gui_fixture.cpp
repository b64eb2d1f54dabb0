/*
 * Gives the GUI tests one shared offscreen QApplication, lookups for windows and buttons, made-up
 * pointer events and answers for modal windows. The application is created by the first fixture
 * and kept for the whole process, while each fixture's destructor clears the windows its test
 * left. A modal window opened with exec() holds the test in a nested event loop, so its answer has
 * to be arranged beforehand with when_modal_appears, whose timers fire inside that loop.
 */
#include "gui_fixture.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QEnterEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>
#include <memory>

#include "gui/main_window.h"
#include "gui/qt_translation.h"
#include "gui/theme.h"

namespace tamrivo::test {
namespace {

QApplication& test_app() {
  // QApplication keeps references to argc and argv, so they must live as long as it does.
  static int argc = 1;
  static char name[] = "gui_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    // Offscreen, on the screen the test run names (the window fit test), else on a
    // 1920 × 1080 screen at 100 %, where every window keeps the size it was made with.
    if (!qgetenv("QT_QPA_PLATFORM").startsWith("offscreen:"))
      qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" TAMRIVO_TEST_SCREEN);
    // The offscreen platform warns about every fixed-size window and every raise().
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
      if (!message.contains("This plugin does not support")) qt_message_output(type, context, message);
    });
    auto* created = new QApplication(argc, argv);
    static QTranslator translator;
    gui::install_qt_translation(*created, translator);
    gui::install_theme(*created);
    return created;
  }();
  return *app;
}

}  // namespace

GuiTest::GuiTest() { test_app(); }

GuiTest::~GuiTest() {
  std::vector<QPointer<QWidget>> windows;
  for (QWidget* window : QApplication::topLevelWidgets()) windows.emplace_back(window);
  // Deleting one window can destroy others in the list, whose QPointer then turns null. Windows
  // with a parent are left to go with that parent.
  for (const auto& window : windows) {
    if (window && window->parentWidget() == nullptr) delete window.data();
  }
  gui::set_main_window(nullptr);
  // No event loop runs between tests, so pending deleteLater() calls are carried out here rather
  // than in the next test.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QColor pixel_color(QWidget* widget, int x, int y) { return widget->grab().toImage().pixelColor(x, y); }

// Upper-case "#RRGGBB": QColor(255, 0, 16) gives "#FF0010".
std::string name_of(const QColor& color) { return color.name(QColor::HexRgb).toUpper().toStdString(); }

void send_enter(QWidget* widget) {
  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QCoreApplication::sendEvent(widget, &enter);
}

void send_leave(QWidget* widget) {
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(widget, &leave);
}

QWidget* window_titled(const QString& title) {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    // Hidden windows are passed over, so a closed dialog still waiting for its deletion is not
    // found.
    if (window->isVisible() && window->windowTitle() == title) return window;
  }
  return nullptr;
}

std::vector<QPushButton*> buttons_of(QWidget* parent) {
  const auto found = parent->findChildren<QPushButton*>();
  return {found.begin(), found.end()};
}

namespace {

// A window still modal two seconds after it was answered would block the test for
// ever: it fails the test and is closed instead.
void close_if_still_open(QPointer<QWidget> answered) {
  // Looks at whichever window is modal by then, not just the answered one, and runs again after
  // closing it, so stacked modal windows go one by one until none is left.
  QTimer::singleShot(2000, [answered] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) return;
    ADD_FAILURE() << "a modal window is still open after the answer: " << modal->metaObject()->className()
                  << " \"" << modal->windowTitle().toStdString() << "\""
                  << (modal == answered ? "" : " (not the one answered)");
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->done(QDialog::Rejected);
    } else {
      modal->close();
    }
    close_if_still_open(answered);
  });
}

}  // namespace

// Returns at once and looks every 10 ms, for up to 5 seconds, for an active modal window.
void when_modal_appears(std::function<void(QWidget*)> answer) {
  auto* timer = new QTimer;
  auto deadline = std::make_shared<QDeadlineTimer>(5000);
  QObject::connect(timer, &QTimer::timeout, [timer, deadline, answer = std::move(answer)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr && !deadline->hasExpired()) return;
    // Stopped before the answer runs: an answer that enters an event loop of its own would
    // otherwise let the timer fire again and answer twice.
    timer->stop();
    timer->deleteLater();
    if (modal == nullptr) {
      ADD_FAILURE() << "no modal window came up";
      return;
    }
    answer(modal);
    close_if_still_open(modal);
  });
  timer->start(10);
}

void ObservedInteraction::show_error(const std::string& title, const std::string& text) {
  if (on_box) on_box({"error", title, text});
  ScriptedInteraction::show_error(title, text);
}

void ObservedInteraction::show_info(const std::string& title, const std::string& text) {
  if (on_box) on_box({"info", title, text});
  ScriptedInteraction::show_info(title, text);
}

}  // namespace tamrivo::test
