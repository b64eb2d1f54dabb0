#pragma once

#include <QPointer>
#include <QWidget>

#include "core/interaction.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace tamrivo::gui {

// The small window that stays above the browser while a paste runs: what it is doing
// ("행동특성및종합의견 입력 중 12/30 · 12번"), a bar of done out of total, and "중지".
// Esc and the window's close control ask for the stop too; the window stays until the
// task takes it away (it is deleted with this object).
class ProgressWindow {
 public:
  ProgressWindow();
  ~ProgressWindow();
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  // Shows `step`, the window on screen and on top.
  void show_step(const ProgressStep& step);
  bool stop_requested() const { return stop_requested_; }
  QWidget* window() const { return window_; }

 private:
  void request_stop();

  QPointer<QWidget> window_;
  QLabel* text_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QPushButton* stop_ = nullptr;
  bool stop_requested_ = false;
};

}  // namespace tamrivo::gui
