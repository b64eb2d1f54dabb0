#pragma once

#include "core/interaction.h"

class QObject;

namespace tamrivo::gui {

// The interaction port on Qt: boxes and file dialogs modal to the main window,
// the input grab on the main window, progress in the main window.
class QtInteraction : public Interaction {
 public:
  QtInteraction();
  ~QtInteraction() override;

  void show_error(const std::string& title, const std::string& text) override;
  void show_info(const std::string& title, const std::string& text) override;
  bool ask_to_go_on(const std::string& title, const std::string& text, const std::string& go_on_label,
                    const std::string& cancel_label) override;
  std::optional<std::string> choose_open_file(const FileDialogOptions& options) override;
  std::optional<std::string> choose_save_file(const FileDialogOptions& options) override;
  void grab_input() override;
  void release_input() override;
  void show_progress(const std::string& text) override;
  void post_to_gui(std::function<void()> work) override;

 private:
  QObject* input_filter_ = nullptr;
};

}  // namespace tamrivo::gui
