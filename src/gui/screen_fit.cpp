#include "gui/screen_fit.h"

#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <vector>

#include "gui/theme.h"

namespace tamrivo::gui {
namespace {

constexpr double scale_step = 0.05;

int scaled(int pixels, double scale) { return static_cast<int>(std::lround(pixels * scale)); }

QMargins scaled(const QMargins& margins, double scale) {
  return {scaled(margins.left(), scale), scaled(margins.top(), scale), scaled(margins.right(), scale),
          scaled(margins.bottom(), scale)};
}

// The widgets drawn inside `window` itself, the window first (pop-up lists are windows
// of their own and keep their fonts).
std::vector<QWidget*> widgets_of(QWidget* window) {
  std::vector<QWidget*> widgets{window};
  for (QWidget* child : window->findChildren<QWidget*>())
    if (child->window() == window) widgets.push_back(child);
  return widgets;
}

template <typename Visit>
void for_each_layout(QLayout* layout, const Visit& visit) {
  if (layout == nullptr) return;
  visit(layout);
  for (int index = 0; index < layout->count(); ++index)
    for_each_layout(layout->itemAt(index)->layout(), visit);
}

// What shrinking changes, as the window was made.
class MadeGeometry {
 public:
  explicit MadeGeometry(QWidget* window) : window_(window) {
    widgets_ = widgets_of(window);
    for (QWidget* widget : widgets_) {
      if (widget->testAttribute(Qt::WA_SetFont)) fonts_.push_back({widget, widget->font()});
      if (!widget->contentsMargins().isNull()) margins_.push_back({widget, widget->contentsMargins()});
      if (auto* scalable = dynamic_cast<Scalable*>(widget)) scalables_.push_back(scalable);
      for_each_layout(widget->layout(), [this](QLayout* layout) {
        layouts_.push_back(layout);
        for (int index = 0; index < layout->count(); ++index) {
          if (QSpacerItem* spacer = layout->itemAt(index)->spacerItem())
            spacers_.push_back({spacer, spacer->sizeHint(), spacer->sizePolicy()});
        }
      });
    }
  }

  void apply(double scale) const {
    for (const auto& [widget, font] : fonts_) {
      QFont changed = font;
      changed.setPointSizeF(scaled_point_size(font.pointSizeF(), scale));
      widget->setFont(changed);
    }
    for (const auto& [widget, margins] : margins_) widget->setContentsMargins(scaled(margins, scale));
    for (Scalable* scalable : scalables_) scalable->apply_scale(scale);
    for (const auto& spacer : spacers_) {
      spacer.item->changeSize(scaled(spacer.size.width(), scale), scaled(spacer.size.height(), scale),
                              spacer.policy.horizontalPolicy(), spacer.policy.verticalPolicy());
    }
    // Layouts hand a change up to their widget only from the event loop; measured at
    // once, every cached size hint is dropped.
    for (QLayout* layout : layouts_) layout->invalidate();
    for (QWidget* widget : widgets_) widget->updateGeometry();
  }

  // The size the window takes with its current content.
  QSize natural_size() const {
    QLayout* layout = window_->layout();
    if (layout != nullptr && layout->sizeConstraint() == QLayout::SetFixedSize) {
      layout->activate();
      return layout->totalSizeHint();
    }
    return window_->minimumSize().expandedTo(window_->size());
  }

 private:
  struct Spacer {
    QSpacerItem* item;
    QSize size;
    QSizePolicy policy;
  };

  QWidget* window_;
  std::vector<QWidget*> widgets_;
  std::vector<std::pair<QWidget*, QFont>> fonts_;
  std::vector<std::pair<QWidget*, QMargins>> margins_;
  std::vector<Scalable*> scalables_;
  std::vector<Spacer> spacers_;
  std::vector<QLayout*> layouts_;
};

bool fits(QSize size, QSize room) {
  const QSize framed = size + window_frame_allowance;
  return framed.width() <= room.width() && framed.height() <= room.height();
}

// The window's content moves into a scroll area as large as the room allows. Widgets
// placed over the content (the main window's progress line) move with it.
void let_content_scroll(QWidget* window, QSize room) {
  auto* content = new QWidget;
  set_colors(content, colors.bg);
  const std::vector<QWidget*> placed_by_hand = [window] {
    std::vector<QWidget*> children;
    for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (!child->isWindow()) children.push_back(child);
    return children;
  }();
  content->setLayout(window->layout());  // takes the layout with the widgets it manages
  for (QWidget* child : placed_by_hand)
    if (child->parentWidget() == window) child->setParent(content);

  auto* scroll = new QScrollArea(window);
  scroll->setObjectName("content_scroll");
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFocusPolicy(Qt::NoFocus);  // Tab goes from widget to widget, scrolling to each
  scroll->setWidget(content);
  set_colors(scroll->viewport(), colors.bg);
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll);

  const QSize inside = room - window_frame_allowance;
  const QSize wanted = content->sizeHint();
  const int bar = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll);
  const int height = std::min(wanted.height() + (wanted.width() > inside.width() ? bar : 0), inside.height());
  const int width = std::min(wanted.width() + (wanted.height() > inside.height() ? bar : 0), inside.width());
  window->setFixedSize(width, height);
}

}  // namespace

double scaled_point_size(double point_size, double scale) {
  if (point_size <= smallest_scaled_point_size) return point_size;
  return std::max(smallest_scaled_point_size, point_size * scale);
}

double fit_to_screen(QWidget* window) {
  const QScreen* screen = window->screen();
  if (screen == nullptr) return 1.0;
  const QSize room = screen->availableGeometry().size();
  const MadeGeometry made(window);
  if (fits(made.natural_size(), room)) return 1.0;
  double scale = 1.0;
  // Counted in whole steps, so that 0.75 is reached exactly.
  for (int step = 1; 1.0 - step * scale_step >= smallest_scale - 1e-9; ++step) {
    scale = 1.0 - step * scale_step;
    made.apply(scale);
    if (fits(made.natural_size(), room)) return scale;
  }
  let_content_scroll(window, room);
  return scale;
}

}  // namespace tamrivo::gui
