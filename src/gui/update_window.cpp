#include "gui/update_window.h"

#include <QAccessible>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "core/settings/build_settings.h"
#include "core/update/update_check.h"
#include "gui/loading_popup.h"
#include "gui/widget_kit.h"
#include "platform/process.h"

namespace tamrivo::gui {
namespace {

constexpr const char* update_window_title = "🚀 Tamrivo 프로그램";
constexpr const char* update_message =
    "📢 업데이트 확인 중 ... \n\n곧 자동 업데이트 됩니다.\n\n잠시만 기다려주세요! ✨";

}  // namespace

QWidget* show_update_window() {
  QWidget* window = create_modal_window(update_window_title, "500x400");
  show_loading_popup(update_window_title, update_message, window);
  return window;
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
  // Closed at once and deleted once the event loop runs: taking the native window down
  // costs round trips to the display that the main window need not wait for.
  options.hooks.close_window = [&window] {
    window->close();
    window.release()->deleteLater();
  };
  update::check_update(settings::build_settings().version, platform::program_arguments(argc, argv), options);
}

}  // namespace tamrivo::gui
