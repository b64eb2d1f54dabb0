#include "gui/update_window.h"

#include <QCoreApplication>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "core/settings/build_settings.h"
#include "core/update/update_check.h"
#include "gui/loading_popup.h"
#include "gui/widget_kit.h"

namespace tamrivo::gui {
namespace {

constexpr const char* update_window_title = "🚀 Tamrivo 프로그램";
constexpr const char* update_message =
    "📢 업데이트 확인 중 ... \n\n곧 자동 업데이트 됩니다.\n\n잠시만 기다려주세요! ✨";

// The command line after the program name, in UTF-8.
std::vector<std::string> arguments_after_program_name([[maybe_unused]] int argc,
                                                      [[maybe_unused]] char** argv) {
#ifdef _WIN32
  // argv holds the ANSI code page there; Qt keeps the wide command line.
  std::vector<std::string> arguments;
  const QStringList all = QCoreApplication::arguments();
  for (qsizetype i = 1; i < all.size(); ++i) arguments.push_back(all[i].toStdString());
  return arguments;
#else
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
#endif
}

}  // namespace

QWidget* show_update_window() {
  QWidget* window = create_modal_window(update_window_title, "500x400");
  show_loading_popup(update_window_title, update_message, window);
  return window;
}

void check_update(int argc, char** argv) {
  std::unique_ptr<QWidget> window;
  UpdateOptions options;
  options.hooks.show_window = [&window] { window.reset(show_update_window()); };
  options.hooks.close_window = [&window] {
    window->close();
    window.reset();
  };
  tamrivo::check_update(build_settings().version, arguments_after_program_name(argc, argv), options);
}

}  // namespace tamrivo::gui
