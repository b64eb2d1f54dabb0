#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace tamrivo {

struct FileDialogOptions {
  std::string title;
  std::string filter_label;      // e.g. "엑셀 파일"
  std::string filter_pattern;    // e.g. "*.xlsx"
  std::string initial_name;      // save dialogs: the proposed file name
  std::string default_suffix;    // save dialogs: added when the typed name has none, e.g. "xlsx"
  std::string kind{};            // the kind of file, whose last folder the dialog opens in, e.g. "notes"
  std::string initial_folder{};  // opens here instead when it exists (the workbook a result is made from)
};

// One step of a long task: what it is doing ("행동특성및종합의견 입력 중 12/30 · 12번")
// and how far it is, `done` of `total`.
struct ProgressStep {
  std::string text;
  std::size_t done = 0;
  std::size_t total = 0;
  bool operator==(const ProgressStep&) const = default;
};

// The one way the core talks to the person: message boxes, questions, file dialogs,
// the input grab and progress. The GUI implements it with Qt; tests with a scripted
// recorder.
class Interaction {
 public:
  virtual ~Interaction() = default;

  virtual void show_error(const std::string& title, const std::string& text) = 0;
  virtual void show_info(const std::string& title, const std::string& text) = 0;

  // A question with two answers: true for `go_on_label`. `cancel_label` is the default
  // answer, and the one that Esc and closing the box give.
  virtual bool ask_to_go_on(const std::string& title, const std::string& text, const std::string& go_on_label,
                            const std::string& cancel_label) = 0;

  // The chosen path with "/" between folders, or nothing when cancelled.
  virtual std::optional<std::string> choose_open_file(const FileDialogOptions& options) = 0;
  virtual std::optional<std::string> choose_save_file(const FileDialogOptions& options) = 0;

  // Only the main window receives input until release; pending redraws happen at once.
  virtual void grab_input() = 0;
  virtual void release_input() = 0;

  // Shows how far a long task is, in a small window above every other with a stop
  // button, and lets the program's windows answer meanwhile (that button among them).
  virtual void show_progress(const ProgressStep& step) = 0;
  // Whether the teacher has asked the task shown by show_progress to stop, the input
  // that came meanwhile looked at.
  virtual bool stop_requested() = 0;
  // Takes the progress away; `failed` when a failure ended the task, which stays
  // marked (the taskbar button on Windows) until the input grab is released.
  virtual void end_progress(bool failed) = 0;

  // Runs `work` on the GUI thread later; callable from any thread.
  virtual void post_to_gui(std::function<void()> work) = 0;
};

Interaction& interaction();
// Installs the port (nullptr removes it); returns the one installed before.
Interaction* set_interaction(Interaction* port);

// Shows an error box titled "오류" with `message`, then abandons the current action
// by throwing UserError(message).
[[noreturn]] void raise_exception(const std::string& message);

}  // namespace tamrivo
