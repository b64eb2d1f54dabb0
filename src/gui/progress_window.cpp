#include "gui/progress_window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <algorithm>
#include <limits>

#include "gui/widget_kit.h"

namespace tamrivo::gui {
namespace {

// The window's close control asks for the stop instead of closing it: the paste ends
// between two rows and takes the window away itself.
class CloseAsStop : public QObject {
 public:
  CloseAsStop(QObject* parent, Command stop) : QObject(parent), stop_(std::move(stop)) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Close) return false;
    event->ignore();
    stop_();
    return true;
  }

 private:
  Command stop_;
};

// The bar counts in int; a total beyond that is scaled down.
int bar_units(std::size_t value, std::size_t total) {
  constexpr auto most = static_cast<std::size_t>(std::numeric_limits<int>::max());
  if (total <= most) return static_cast<int>(value);
  return static_cast<int>(static_cast<double>(value) / static_cast<double>(total) * most);
}

}  // namespace

ProgressWindow::ProgressWindow() {
  window_ = create_popup_window("Tamrivo 작업 진행");
  window_->setObjectName("progress_window");
  window_->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // The browser keeps the focus it types with: a NEIS grid may close its editor when
  // the page loses focus. A click on the window (or Esc after it) asks for the stop.
  window_->setAttribute(Qt::WA_ShowWithoutActivating);
  QWidget* body = create_panel(window_, colors.bg);
  set_inner_margins(body, {20, 20, 16, 16});
  stack(window_, body, {}, Fill::both);

  text_ = create_label(body, "", ft(11), colors.bg);
  text_->setObjectName("progress_text");
  stack(body, text_, {0, 0, 0, 10});

  bar_ = new QProgressBar(body);
  bar_->setObjectName("progress_bar");
  bar_->setTextVisible(false);
  bar_->setFixedSize(360, 16);
  stack(body, bar_, {0, 0, 0, 12});

  stop_ = create_button(
      body, "중지", [this] { request_stop(); }, 12, 1);
  stop_->setObjectName("stop_button");
  stack(body, stop_);

  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window_);
  QObject::connect(escape, &QShortcut::activated, window_, [this] { request_stop(); });
  window_->installEventFilter(new CloseAsStop(window_, [this] { request_stop(); }));
}

ProgressWindow::~ProgressWindow() { delete window_.data(); }

void ProgressWindow::show_step(const ProgressStep& step) {
  if (window_ == nullptr) return;
  text_->setText(QString::fromStdString(step.text));
  bar_->setRange(0, std::max(1, bar_units(step.total, step.total)));
  bar_->setValue(bar_units(std::min(step.done, step.total), step.total));
  if (!window_->isVisible()) {
    window_->show();
    window_->raise();
  }
}

// The paste looks at the request before its next row; until then the window says so.
void ProgressWindow::request_stop() {
  if (stop_requested_) return;
  stop_requested_ = true;
  stop_->setEnabled(false);
  stop_->setText("중지하는 중…");
}

}  // namespace tamrivo::gui
