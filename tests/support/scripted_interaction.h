#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/interaction.h"

namespace tamrivo::test {

// A two-answer question as it was asked.
struct RecordedQuestion {
  std::string title;
  std::string text;
  std::string go_on_label;
  std::string cancel_label;
  bool operator==(const RecordedQuestion&) const = default;
};

struct RecordedBox {
  std::string kind;  // "error" or "info"
  std::string title;
  std::string text;
  bool operator==(const RecordedBox&) const = default;
};

// Answers file dialogs and questions from a script, asks to stop a task when told,
// and records every box, question, dialog, progress step and grab, so a whole flow
// runs without a person. Installs itself as the interaction port.
class ScriptedInteraction : public Interaction {
 public:
  ScriptedInteraction();
  ~ScriptedInteraction() override;

  // The next file dialog returns `path`; nothing means the person cancels.
  void answer_next_dialog(std::optional<std::string> path);
  // The next question is answered with `go_on` (true: the go-on button).
  void answer_next_question(bool go_on);
  // The teacher presses "중지" once a progress step meets `when` (until the progress ends).
  void stop_when(std::function<bool(const ProgressStep&)> when);

  void show_error(const std::string& title, const std::string& text) override;
  void show_info(const std::string& title, const std::string& text) override;
  // Answered from answer_next_question, then with the cancel answer.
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

  // Runs the work posted to the "GUI thread" so far, in order; returns how many ran.
  int run_posted();
  // Waits (bounded) until some work has been posted, then runs it.
  bool wait_and_run_posted(int timeout_ms);

  std::vector<RecordedBox> boxes;
  std::vector<RecordedQuestion> questions;
  std::vector<FileDialogOptions> open_dialogs;
  std::vector<FileDialogOptions> save_dialogs;
  std::vector<ProgressStep> progress;
  std::vector<bool> progress_ends;  // each end_progress: whether a failure ended it
  int grabs = 0;
  int releases = 0;
  bool grabbed = false;

 private:
  std::optional<std::string> next_answer();
  void record(RecordedBox box);

  std::deque<std::optional<std::string>> answers_;
  std::deque<bool> question_answers_;
  std::function<bool(const ProgressStep&)> stop_when_;
  bool stop_pressed_ = false;
  struct Posted;
  Posted* posted_;
  Interaction* previous_;
};

}  // namespace tamrivo::test
