#include "gui/widget_kit.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFontInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/errors.h"
#include "core/interaction.h"
#include "core/settings/resource_paths.h"
#include "gui/main_window.h"
#include "gui/screen_fit.h"
#include "platform/text.h"

namespace tamrivo::gui {
namespace {

// Space between a button's edge and its text cell.
constexpr int button_padding = 4;
// Width of the focus frame and its distance from the widget's edge.
constexpr int focus_frame_width = 2;
constexpr int focus_frame_inset = 1;

bool is_return(const QKeyEvent* event) {
  return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

// A line of a text cell: the usual 1.2 times the font's size. The fonts' own line
// spacing would make cells taller with fonts whose Hangul metrics run high (1.45 for
// Noto Sans CJK), and the windows with them.
constexpr double line_height_per_pixel = 1.2;

template <typename Layout>
Layout* layout_of(QWidget* parent) {
  // The first placement in a parent decides its layout. Margins and spacing are zeroed so that the
  // gaps come from the `Margins` passed by callers and from the panels' inner margins, not from
  // the style's defaults.
  if (parent->layout() == nullptr) {
    auto* layout = new Layout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
  }
  // The cast gives null when the existing layout is of another class, so placing a widget in a row
  // of a parent that is already stacked throws.
  auto* layout = qobject_cast<Layout*>(parent->layout());
  if (layout == nullptr) throw std::logic_error("a panel is laid out one way only (stack, row or grid)");
  return layout;
}

void add_spacing(QBoxLayout* layout, int pixels) {
  if (pixels > 0) layout->addSpacing(pixels);
}

// `widget` with `margins` around it, as one layout item; `align` empty means stretched.
QBoxLayout* with_margins(QWidget* widget, Margins margins, Qt::Alignment align, bool stretch_vertically) {
  // The row carries the left and right margins and the column around it the top and bottom ones.
  // The returned column has no owner until the caller adds it to a parent's layout.
  auto* row = new QHBoxLayout;
  row->setSpacing(0);
  add_spacing(row, margins.left);
  // Without an alignment the widget fills the item; with one it keeps its natural size in the
  // aligned direction.
  row->addWidget(widget, align ? 0 : 1, align);
  add_spacing(row, margins.right);
  auto* column = new QVBoxLayout;
  column->setSpacing(0);
  add_spacing(column, margins.top);
  column->addLayout(row, stretch_vertically ? 1 : 0);
  add_spacing(column, margins.bottom);
  return column;
}

// Sets the background while the pointer is over the widget and restores it after.
class HoverColors : public QObject {
 public:
  // The widget is the parent of this object, so both are deleted together. Only the pointers to
  // the colour strings are kept, so the strings must live as long as the widget; literals do.
  HoverColors(QWidget* widget, const char* normal, const char* hover, BackgroundPainter paint)
      : QObject(widget), normal_(normal), hover_(hover), paint_(paint) {
    paint_(widget, normal_);
    widget->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Enter) paint_(static_cast<QWidget*>(watched), hover_);   // on_enter
    if (event->type() == QEvent::Leave) paint_(static_cast<QWidget*>(watched), normal_);  // on_leave
    // Returning false lets the widget handle the event itself as well.
    return false;
  }

 private:
  const char* normal_;
  const char* hover_;
  BackgroundPainter paint_;
};

// A label whose lines wrap at a fixed width; its natural size is that of the wrapped
// text. Words longer than a line (long paths) are broken where they reach the edge.
class WrapLabel : public QLabel, public Scalable {
 public:
  WrapLabel(QWidget* parent, int wrap_width)
      : QLabel(parent), made_wrap_width_(wrap_width), wrap_width_(wrap_width) {}

  void apply_scale(double scale) override {
    wrap_width_ = qRound(made_wrap_width_ * scale);
    updateGeometry();
  }

  // An empty text still counts as one line high, so a label waiting for its text keeps its place
  // in the layout instead of collapsing.
  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    const QSize text_size = text().isEmpty() ? QSize(0, metrics.height()) : wrapped_rect(metrics).size();
    const QMargins margins = contentsMargins();
    return text_size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    // Draws with flags chosen the same way as in sizeHint(), so that the painted lines break by
    // the same rule as the measured ones.
    painter.drawText(contentsRect(), wrap_flags(fontMetrics()), text());
  }

 private:
  QRect wrapped_rect(const QFontMetrics& metrics, int flags) const {
    // The rectangle is made far taller than a text needs, so that only the width limits the
    // wrapping.
    return metrics.boundingRect(QRect(0, 0, wrap_width_, 1 << 20), flags, text());
  }
  int wrap_flags(const QFontMetrics& metrics) const {
    const int by_words = int(alignment()) | Qt::TextWordWrap;
    // Wrapping by words cannot split a long word, which then sticks out of the rectangle. With a
    // wrap width of 800, a path without spaces that measures 1000 pixels gives a width of 1000, so
    // the whole text, not just that word, is wrapped at any character instead.
    if (wrapped_rect(metrics, by_words).width() <= wrap_width_) return by_words;
    return int(alignment()) | Qt::TextWrapAnywhere;
  }
  QRect wrapped_rect(const QFontMetrics& metrics) const { return wrapped_rect(metrics, wrap_flags(metrics)); }

  int made_wrap_width_;
  int wrap_width_;
};

// A label of one plain text that is not wrapped, measured once. QLabel lays its text
// out three times for its size hints (natural size, height of one line, width at the
// narrowest), which for text that is not wrapped come to one size; with colour emoji
// and Hangul each layout shapes the text again. The size is QLabel's natural one.
class PlainLabel : public QLabel {
 public:
  using QLabel::QLabel;

  // A label that never had a text QLabel sizes as one character; left to it.
  QSize sizeHint() const override { return text().isEmpty() ? QLabel::sizeHint() : measured_size(); }
  QSize minimumSizeHint() const override {
    return text().isEmpty() ? QLabel::minimumSizeHint() : measured_size();
  }

 private:
  struct Measure {
    QString text;
    QFont font;
    Qt::Alignment align;
    QMargins margins;
    int margin;
    bool operator==(const Measure&) const = default;
  };

  QSize measured_size() const {
    ensurePolished();
    const Measure measure{text(), font(), alignment(), contentsMargins(), margin()};
    if (!measured_ || measured_->first != measure) measured_.emplace(measure, natural_size(measure));
    return measured_->second;
  }

  // As QLabel measures plain text: without centring (which rounds), in 2000 pixels.
  QSize natural_size(const Measure& measure) const {
    const int flags = int(QStyle::visualAlignment(layoutDirection(), measure.align)) &
                      ~(Qt::AlignVCenter | Qt::AlignHCenter);
    const QSize extra(2 * measure.margin + measure.margins.left() + measure.margins.right(),
                      2 * measure.margin + measure.margins.top() + measure.margins.bottom());
    const QRect text = fontMetrics().boundingRect(0, 0, 2000 - extra.width(), 2000, flags, measure.text);
    return (text.size() + extra).expandedTo(minimumSize());
  }

  mutable std::optional<std::pair<Measure, QSize>> measured_;
};

// A button of the kit's fixed size. Its hints give that size at once: QPushButton
// measures its text for them, which shapes the label again, and with colour emoji
// that means decoding each emoji picture again, for a size the layout cannot change.
// Return presses it as Space does, as on Windows.
class FixedSizeButton : public FocusFramed<QPushButton>, public Scalable {
 public:
  FixedSizeButton(const QString& text, QWidget* parent, int chars, int lines)
      : FocusFramed<QPushButton>(text, parent), chars_(chars), lines_(lines) {
    setFixedSize(button_size(chars, lines));
  }
  QSize sizeHint() const override { return minimumSize(); }
  QSize minimumSizeHint() const override { return minimumSize(); }

  void apply_scale(double scale) override {
    const int padding = qRound(button_padding * scale);
    setFixedSize(text_cell_size(font(), chars_, lines_) + QSize(2 * padding, 2 * padding));
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (is_return(event)) {
      if (!event->isAutoRepeat()) click();
      return;
    }
    QPushButton::keyPressEvent(event);
  }

 private:
  int chars_;
  int lines_;
};

// A picture that shrinks with its window.
class Picture : public QLabel, public Scalable {
 public:
  Picture(QWidget* parent, QPixmap pixmap) : QLabel(parent), made_(std::move(pixmap)) { setPixmap(made_); }

  void apply_scale(double scale) override {
    if (made_.isNull()) return;
    setPixmap(
        made_.scaled((QSizeF(made_.size()) * scale).toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
  }

 private:
  QPixmap made_;
};

// An entry as wide as `chars` characters of its font, plus its border and text margins.
class Entry : public FocusFramed<QLineEdit>, public Scalable {
 public:
  Entry(QWidget* parent, int chars) : FocusFramed<QLineEdit>(parent), chars_(chars) {}

  void apply_scale(double) override {
    // The text cell plus, on each side, the border and the entry's own 2-pixel text margin.
    setFixedWidth(text_cell_size(font(), chars_, 1).width() + 2 * (1 + 2));
  }

 private:
  int chars_;
};

// A window of the kit: fits its screen when first shown; a dialog closes on Esc; Return
// that no widget took (from an entry, a radio button, a closed drop-down) presses the
// start button.
class KitWindow : public QWidget {
 public:
  KitWindow(QWidget* owner, bool is_dialog) : QWidget(owner, Qt::Window), is_dialog_(is_dialog) {}

  void set_start_button(QPushButton* button) { start_button_ = button; }

  void setVisible(bool visible) override {
    if (visible && !fitted_) {
      fitted_ = true;
      fit_to_screen(this);
    }
    QWidget::setVisible(visible);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape && is_dialog_) {
      close();
    } else if (is_return(event) && start_button_ && start_button_->isEnabled()) {
      if (!event->isAutoRepeat()) start_button_->click();
    } else {
      QWidget::keyPressEvent(event);
    }
  }

 private:
  bool is_dialog_;
  bool fitted_ = false;
  QPointer<QPushButton> start_button_;
};

QSize parse_size(const QString& size) {
  const QStringList parts = size.split('x');
  bool width_ok = false;
  bool height_ok = false;
  // value() gives an empty string for a part that is absent, and toInt() then reports failure, so
  // "500" ends in the exception below rather than in an access out of range. "500x400" gives 500
  // by 400; "1x2x3" is refused for its three parts.
  const QSize parsed(parts.value(0).toInt(&width_ok), parts.value(1).toInt(&height_ok));
  if (parts.size() != 2 || !width_ok || !height_ok)
    throw std::invalid_argument("window size is not WIDTHxHEIGHT");
  return parsed;
}

// The common part of both kinds of window: title, background, stacked layout.
KitWindow* prepare_window(KitWindow* window, const QString& title) {
  window->setWindowTitle(title);
  set_colors(window, colors.bg);
  layout_of<QVBoxLayout>(window);
  return window;
}

}  // namespace

void stack(QWidget* parent, QWidget* widget, Margins margins, Fill fill, Qt::Alignment align) {
  // Only Fill::none passes the alignment on; the other two drop it so that the widget stretches
  // across. The stretch factor of 1 for Fill::both lets the widget take the spare height too.
  layout_of<QVBoxLayout>(parent)->addLayout(
      with_margins(widget, margins, fill == Fill::none ? align : Qt::Alignment(), fill == Fill::both),
      fill == Fill::both ? 1 : 0);
}

void place_in_row(QWidget* parent, QWidget* widget, Margins margins, Qt::Alignment align) {
  layout_of<QHBoxLayout>(parent)->addLayout(with_margins(widget, margins, align, false));
}

void place_in_grid(QWidget* parent, QWidget* widget, int row, int column, Margins margins, int row_span,
                   int column_span) {
  layout_of<QGridLayout>(parent)->addLayout(with_margins(widget, margins, Qt::AlignCenter, false), row,
                                            column, row_span, column_span);
}

void set_inner_margins(QWidget* panel, Margins margins) {
  // Qt takes left, top, right, bottom, while `Margins` is ordered left, right, top, bottom. {15,
  // 15, 5, 5} therefore means 15 at the sides and 5 above and below.
  panel->setContentsMargins(margins.left, margins.top, margins.right, margins.bottom);
}

QWidget* create_panel(QWidget* parent, const char* background) {
  auto* panel = new QWidget(parent);
  set_colors(panel, background);
  return panel;
}

QLabel* create_label(QWidget* parent, const QString& text, const QFont& font, const char* background,
                     const char* foreground, int wrap_width, Qt::Alignment align) {
  QLabel* label =
      wrap_width > 0 ? static_cast<QLabel*>(new WrapLabel(parent, wrap_width)) : new PlainLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setFont(font);
  label->setAlignment(align);
  set_colors(label, background, foreground);
  return label;
}

QSize text_cell_size(const QFont& font, int chars, int lines) {
  const QFontMetrics metrics(font);
  // QFontInfo is asked because a QFont set in points has no pixel size of its own. The height is
  // rounded per line, then multiplied: at 13 pixels a line is 15.6, rounded to 16, and two lines
  // are 32.
  const int line_height = qRound(line_height_per_pixel * QFontInfo(font).pixelSize());
  return {chars * metrics.horizontalAdvance(QLatin1Char('0')), lines * line_height};
}

QSize button_size(int width, int height) {
  // The font must be the one create_button sets, or texts and buttons no longer fit each other.
  // With lines of 16 pixels, a button of two lines is 32 + 8 = 40 high.
  return text_cell_size(ft(10), width, height) + QSize(2 * button_padding, 2 * button_padding);
}

void set_hover_colors(QWidget* widget, const char* normal, const char* hover, BackgroundPainter paint) {
  new HoverColors(widget, normal, hover, paint);
}

void run_guarded(const Command& command) {
  try {
    command();
  } catch (const UserError&) {
    // already shown by raise_exception
  } catch (const std::exception& error) {
    // Written before the box is tried, so the error leaves a trace even when the box itself fails.
    std::fprintf(stderr, "%s\n", error.what());
    try {
      interaction().show_error("오류", error.what());
    } catch (const std::exception&) {
    }
  }
}

void draw_focus_frame(QWidget* widget) {
  QPainter painter(widget);
  QPen pen(QColor(colors.fg), focus_frame_width);
  pen.setJoinStyle(Qt::MiterJoin);
  painter.setPen(pen);
  const int edge = focus_frame_inset + focus_frame_width / 2;
  painter.drawRect(widget->rect().adjusted(edge, edge, -edge, -edge));
}

QPushButton* create_button(QWidget* master, const QString& text, Command command, int width, int height) {
  auto* button = new FixedSizeButton(text, master, width, height);
  button->setFlat(true);
  button->setFont(ft(10));
  set_colors(button, colors.btn);
  set_hover_colors(button, colors.btn, colors.btnhover);
  button->setCursor(Qt::PointingHandCursor);
  QObject::connect(button, &QPushButton::clicked, button,
                   [command = std::move(command)] { run_guarded(command); });
  return button;
}

QWidget* create_frame(QWidget* parent, const QString& title, const char* bg_color) {
  QWidget* card = create_panel(parent, bg_color);
  card->setObjectName("card");
  set_inner_margins(card, {10, 10, 10, 10});
  // Margins add up between neighbours: 5 below one card and 10 above the next leave 15 between
  // them.
  stack(parent, card, {10, 10, 10, 5}, Fill::x);
  QLabel* title_label = create_label(card, title, ft(11), bg_color);
  title_label->setObjectName("card_title");
  stack(card, title_label, {0, 0, 0, 5});
  // Left without a layout, so the caller's first placement chooses between stack, row and grid.
  QWidget* content = create_panel(card, bg_color);
  content->setObjectName("card_content");
  stack(card, content);
  return content;
}

void create_sub_card_with_label(QWidget* parent, const QString& label_text, const ButtonList& buttons,
                                int column, const char* cardcolor) {
  QWidget* sub_card = create_panel(parent, cardcolor);
  sub_card->setObjectName("sub_card");
  set_inner_margins(sub_card, {15, 15, 5, 5});
  place_in_grid(parent, sub_card, 0, column, {5, 5, 0, 0});
  if (!label_text.isEmpty()) {
    QLabel* label = create_label(sub_card, label_text, ft(9), cardcolor);
    label->setObjectName("sub_card_label");
    stack(sub_card, label, {0, 0, 0, 3});
  }
  for (const auto& [text, command, tip] : buttons) {
    QPushButton* button = create_button(sub_card, text, command);
    button->setToolTip(tip);
    stack(sub_card, button, {0, 0, 2, 2});
  }
}

void create_basic_card_with_big_button(QWidget* window, const QString& title, const ButtonList& buttons,
                                       const QString& label_text, int height) {
  QWidget* content = create_frame(window, title);
  if (buttons.empty()) return;
  QPushButton* big = create_button(content, buttons.front().text, buttons.front().command, 23, height);
  big->setToolTip(buttons.front().tip);
  place_in_grid(content, big, 0, 0, {10, 10, 5, 5}, 2, 1);
  create_sub_card_with_label(content, label_text, ButtonList(buttons.begin() + 1, buttons.end()), 1);
}

void PathValue::set(const std::string& path) {
  path_ = path;
  emit changed(QString::fromStdString(path_));
}

PathValue* create_file_upload_button(QWidget* parent, const QString& title, const std::string& kind) {
  auto* value = new PathValue(parent);
  FileDialogOptions options;
  options.title = (title + " 엑셀 파일 선택").toStdString();
  options.filter_label = "엑셀 파일";
  options.filter_pattern = "*.xlsx";
  options.kind = kind;
  auto choose_file = [value, options] {
    if (auto chosen = interaction().choose_open_file(options)) value->set(*chosen);
  };
  stack(parent, create_button(parent, "📂 엑셀 파일 업로드", choose_file, 25), {0, 0, 10, 0});
  QLabel* path_label = create_label(parent, "", ft(10, false), colors.maincard, colors.fg, 800,
                                    Qt::AlignLeft | Qt::AlignVCenter);
  path_label->setObjectName("path_label");
  QObject::connect(value, &PathValue::changed, path_label, &QLabel::setText);
  stack(parent, path_label, {0, 0, 10, 10});
  return value;
}

QLineEdit* create_entry(QWidget* parent, int chars, const QFont& font) {
  auto* entry = new Entry(parent, chars);
  entry->setStyleSheet(QString("QLineEdit { border: 1px solid %1; }").arg(colors.fg));
  entry->setFont(font);
  entry->apply_scale(1.0);
  return entry;
}

QRadioButton* create_radio_button(QWidget* parent, const QString& text, const QFont& font,
                                  const char* background) {
  auto* button = new FocusFramed<QRadioButton>(text, parent);
  button->setFont(font);
  set_colors(button, background);
  return button;
}

void set_start_button(QWidget* window, QPushButton* button) {
  if (auto* kit_window = dynamic_cast<KitWindow*>(window)) kit_window->set_start_button(button);
}

QWidget* create_modal_window(const QString& title, const QString& size) {
  KitWindow* window = prepare_window(new KitWindow(nullptr, false), title);
  if (size.isEmpty()) {
    window->layout()->setSizeConstraint(QLayout::SetFixedSize);
  } else {
    window->setFixedSize(parse_size(size));
  }
  return window;
}

QWidget* create_popup_window(const QString& title) {
  KitWindow* window = prepare_window(new KitWindow(main_window(), true), title);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->layout()->setSizeConstraint(QLayout::SetFixedSize);
  return window;
}

QWidget* create_dialog_body(QWidget* popup, const QString& heading) {
  QWidget* body = create_panel(popup, colors.bg);
  set_inner_margins(body, {30, 30, 30, 30});
  stack(popup, body, {}, Fill::both);
  stack(body, create_label(body, heading, ft(18), colors.bg), {0, 0, 0, 20});
  return body;
}

QLabel* create_picture(QWidget* parent, std::string_view relative_path) {
  return new Picture(
      parent,
      QPixmap(QString::fromStdString(platform::path_to_utf8(settings::resource_path(relative_path)))));
}

void destroy_popup(const QPointer<QWidget>& popup, const QString& message) {
  // A QPointer becomes null once its window is deleted; the message is shown either way.
  if (popup) popup->close();
  interaction().show_info("성공", message.toStdString());
}

}  // namespace tamrivo::gui
