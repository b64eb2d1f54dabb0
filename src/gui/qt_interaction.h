#pragma once

#include <memory>

#include "core/interaction.h"

class QObject;
class QWidget;

namespace tamrivo::gui {

class ProgressWindow;

// The interaction port on Qt: boxes, questions and file dialogs modal to the main
// window, the input grab on the main window (on the progress window while it is up),
// progress in its own window and on the main window's taskbar button.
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
  void show_progress(const ProgressStep& step) override;
  bool stop_requested() override;
  void end_progress(bool failed) override;
  void post_to_gui(std::function<void()> work) override;

  // The progress window while a task shows its progress, else nullptr.
  QWidget* progress_window() const;

 private:
  QObject* input_filter_ = nullptr;
  std::unique_ptr<ProgressWindow> progress_;
  bool taskbar_marked_ = false;
};

}  // namespace tamrivo::gui
