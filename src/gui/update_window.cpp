#include "gui/update_window.h"

#include <QAccessible>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "core/settings/build_settings.h"
#include "gui/loading_popup.h"
#include "gui/widget_kit.h"
#include "platform/process.h"

namespace tamrivo::gui {
namespace {

constexpr const char* update_window_title = "🚀 Tamrivo 프로그램";
constexpr std::chrono::milliseconds answer_check_interval{10};

// Closing the update window while it waits goes on to the main window, as skipping does.
class CloseGoesOn : public QObject {
 public:
  CloseGoesOn(QObject* parent, Command go_on) : QObject(parent), go_on_(std::move(go_on)) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Close) return false;
    event->ignore();
    go_on_();
    return true;
  }

 private:
  Command go_on_;
};

}  // namespace

QWidget* show_update_window() {
  QWidget* window = create_modal_window(update_window_title, "500x400");
  show_loading_popup(update_window_title, update_checking_message, window);
  return window;
}

bool wait_in_update_window(QWidget* window, const update::UpdateCheckProgress& progress,
                           std::chrono::milliseconds skip_offered_after) {
  if (progress.answered()) return true;
  QEventLoop loop;
  bool skipped = false;
  const Command skip = [&] {
    skipped = true;
    loop.quit();
  };
  QTimer answer_check;
  QObject::connect(&answer_check, &QTimer::timeout, &loop, [&] {
    if (progress.downloading()) {
      if (auto* message = window->findChild<QLabel*>("loading_message"))
        message->setText(update_downloading_message);
    }
    if (progress.answered()) loop.quit();
  });
  answer_check.start(answer_check_interval);
  QTimer::singleShot(skip_offered_after, Qt::PreciseTimer, &loop, [&] {
    auto* panel = window->findChild<QWidget*>("loading_panel");
    QPushButton* button = create_button(panel, "건너뛰기", skip);
    button->setObjectName("update_skip");
    stack(panel, button, {0, 0, 0, 0});
    button->show();
  });
  auto* close_filter = new CloseGoesOn(window, skip);
  window->installEventFilter(close_filter);
  loop.exec();
  delete close_filter;
  return !skipped;
}

void check_update(int argc, char** argv) {
  // Qt connects its accessibility bridge when a widget first shows a text, and on X11
  // that starts a D-Bus thread. Starting a thread waits while another thread loads a
  // library, and the update check's worker loads the HTTP library at once: connected
  // first, the window no longer waits for that.
  QAccessible::isActive();
  std::unique_ptr<QWidget> window;
  update::UpdateOptions options;
  options.hooks.show_window = [&window] { window.reset(show_update_window()); };
  options.hooks.wait_for_answer = [&window](const update::UpdateCheckProgress& progress) {
    return wait_in_update_window(window.get(), progress);
  };
  // Closed at once and deleted once the event loop runs: taking the native window down
  // costs round trips to the display that the main window need not wait for.
  options.hooks.close_window = [&window] {
    window->close();
    window.release()->deleteLater();
  };
  update::check_update(settings::build_settings().version, platform::program_arguments(argc, argv), options);
}

}  // namespace tamrivo::gui
