#include "support/scripted_interaction.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tamrivo::test {

struct ScriptedInteraction::Posted {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::function<void()>> work;
};

// The queue is created before the object is installed, as a call may arrive from then on; the
// destructor goes the opposite way.
ScriptedInteraction::ScriptedInteraction() : posted_(new Posted), previous_(set_interaction(this)) {}

ScriptedInteraction::~ScriptedInteraction() {
  set_interaction(previous_);
  delete posted_;
}

void ScriptedInteraction::answer_next_dialog(std::optional<std::string> path) {
  answers_.push_back(std::move(path));
}

void ScriptedInteraction::answer_next_question(bool go_on) { question_answers_.push_back(go_on); }

void ScriptedInteraction::stop_when(std::function<bool(const ProgressStep&)> when) {
  stop_when_ = std::move(when);
}

std::optional<std::string> ScriptedInteraction::next_answer() {
  // An exhausted script acts like a person who cancels.
  if (answers_.empty()) return std::nullopt;
  auto answer = answers_.front();
  answers_.pop_front();
  return answer;
}

void ScriptedInteraction::record(RecordedBox box) { boxes.push_back(std::move(box)); }

void ScriptedInteraction::show_error(const std::string& title, const std::string& text) {
  record({"error", title, text});
}

void ScriptedInteraction::show_info(const std::string& title, const std::string& text) {
  record({"info", title, text});
}

bool ScriptedInteraction::ask_to_go_on(const std::string& title, const std::string& text,
                                       const std::string& go_on_label, const std::string& cancel_label) {
  questions.push_back({title, text, go_on_label, cancel_label});
  if (question_answers_.empty()) return false;
  const bool go_on = question_answers_.front();
  question_answers_.pop_front();
  return go_on;
}

std::optional<std::string> ScriptedInteraction::choose_open_file(const FileDialogOptions& options) {
  open_dialogs.push_back(options);
  return next_answer();
}

std::optional<std::string> ScriptedInteraction::choose_save_file(const FileDialogOptions& options) {
  save_dialogs.push_back(options);
  return next_answer();
}

void ScriptedInteraction::grab_input() {
  ++grabs;
  grabbed = true;
}

void ScriptedInteraction::release_input() {
  ++releases;
  grabbed = false;
}

void ScriptedInteraction::show_progress(const ProgressStep& step) {
  progress.push_back(step);
  if (stop_when_ && stop_when_(step)) stop_pressed_ = true;
}

bool ScriptedInteraction::stop_requested() { return stop_pressed_; }

void ScriptedInteraction::end_progress(bool failed) {
  progress_ends.push_back(failed);
  stop_pressed_ = false;
  stop_when_ = nullptr;
}

void ScriptedInteraction::post_to_gui(std::function<void()> work) {
  // Notified under the lock: a test may end, and free the queue, as soon as it sees the work.
  std::lock_guard lock(posted_->mutex);
  posted_->work.push_back(std::move(work));
  posted_->arrived.notify_all();
}

int ScriptedInteraction::run_posted() {
  std::vector<std::function<void()>> work;
  {
    std::lock_guard lock(posted_->mutex);
    // Taken out under the lock but run without it, so an item can post more work without a
    // deadlock; that work waits for the next run.
    work.swap(posted_->work);
  }
  for (auto& item : work) item();
  return static_cast<int>(work.size());
}

bool ScriptedInteraction::wait_and_run_posted(int timeout_ms) {
  {
    std::unique_lock lock(posted_->mutex);
    // The condition is checked first, so work posted before this call is not missed.
    if (!posted_->arrived.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                   [this] { return !posted_->work.empty(); })) {
      return false;
    }
  }
  // Outside the block above because `run_posted` locks the same mutex.
  run_posted();
  return true;
}

}  // namespace tamrivo::test
