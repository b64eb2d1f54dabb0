/*
 * Shows a popup with a heading, a message and a sliding bar while work is going on, and can add a
 * progress line and a button to it. show_loading_popup must run first, because
 * add_loading_controls looks up the panel it names. The bar moves by a timer, so it needs a
 * running event loop on the GUI thread.
 */
#include "gui/loading_popup.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include "gui/screen_fit.h"
#include "gui/theme.h"
#include "gui/widget_kit.h"

namespace tamrivo::gui {
namespace {

// An indeterminate bar: a block sliding to and fro, one step every 50 ms.
class BusyBar : public QWidget, public Scalable {
 public:
  explicit BusyBar(QWidget* parent) : QWidget(parent) {
    setObjectName("loading_bar");
    apply_scale(1.0);
    auto* timer = new QTimer(this);
    timer->setObjectName("loading_bar_timer");
    connect(timer, &QTimer::timeout, this, [this] {
      // The step runs from 0 to 79 and wraps, so one sweep there and back takes 80 * 50 ms = 4 s.
      step_ = (step_ + 1) % (2 * steps_per_sweep);
      update();
    });
    timer->start(50);
  }

  void apply_scale(double scale) override { setFixedSize(qRound(300 * scale), qRound(16 * scale)); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(colors.btn));
    const int block = width() / 5;
    // The second half counts back down: step 50 gives 80 - 50 = 30.
    const int travel = step_ < steps_per_sweep ? step_ : 2 * steps_per_sweep - step_;
    // Multiplying before dividing keeps the integer result exact enough: at width 300 the block is
    // 60, and travel 30 gives 240 * 30 / 40 = 180.
    const int x = (width() - block) * travel / steps_per_sweep;
    painter.fillRect(QRect(x, 0, block, height()), palette().color(QPalette::Highlight));
  }

 private:
  static constexpr int steps_per_sweep = 40;
  int step_ = 0;
};

}  // namespace

QWidget* show_loading_popup(const QString& title, const QString& message, QWidget* popup) {
  if (popup == nullptr) popup = create_popup_window(title);
  // Changing a window flag hides a window that is already visible, so this comes before show().
  popup->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  QWidget* panel = create_panel(popup, colors.bg);
  panel->setObjectName("loading_panel");
  set_inner_margins(panel, {20, 20, 20, 20});
  stack(popup, panel, {}, Fill::both);
  QLabel* heading = create_label(panel, title, ft(20), colors.bg);
  heading->setObjectName("loading_heading");
  stack(panel, heading, {0, 0, 20, 20});
  QLabel* text = create_label(panel, message, ft(15), colors.bg);
  text->setObjectName("loading_message");
  stack(panel, text, {0, 0, 20, 20});
  stack(panel, new BusyBar(panel), {0, 0, 20, 20});
  popup->show();
  popup->raise();
  // Lets the popup appear before the caller goes on to block the GUI thread. Other pending events
  // run here as well, so a caller's state must be consistent before the call.
  QCoreApplication::processEvents();
  popup->repaint();
  return popup;
}

LoadingControls add_loading_controls(QWidget* popup, const QString& progress, const QString& button_text,
                                     Command command) {
  // Finds the panel by its object name; the popup must therefore come from show_loading_popup, and
  // renaming the panel there breaks this lookup.
  auto* panel = popup->findChild<QWidget*>("loading_panel");
  QLabel* line = create_label(panel, progress, ft(12), colors.bg);
  line->setObjectName("loading_progress");
  stack(panel, line, {0, 0, 0, 10});
  QPushButton* button = create_button(panel, button_text, std::move(command), 12, 2);
  button->setObjectName("loading_button");
  stack(panel, button, {0, 0, 0, 0});
  return {line, button};
}

}  // namespace tamrivo::gui
