#pragma once

#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/theme.h"

// The widget kit every window is built from. Layout terms:
// - stacked: below the previous stacked widget of the same parent, centred
//   horizontally at its natural size (or stretched, see Fill);
// - in a row: right of the previous widget of the same parent, centred vertically
//   (or aligned as asked);
// - grid cell: a table layout of the parent.
// A parent is laid out one way only (stack, row or grid), fixed by its first use.
// Margins are empty space outside a widget; margins of neighbours add up.
namespace tamrivo::gui {

using Command = std::function<void()>;

// One button of a card: its text, what pressing it does and the tooltip telling that.
struct ButtonSpec {
  QString text;
  Command command;
  QString tip{};
};
using ButtonList = std::vector<ButtonSpec>;

struct Margins {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
};
// Margins `x` left and right, `top` above and `bottom` below.
constexpr Margins pad(int x, int top, int bottom) { return {x, x, top, bottom}; }

enum class Fill { none, x, both };

void stack(QWidget* parent, QWidget* widget, Margins margins = {}, Fill fill = Fill::none,
           Qt::Alignment align = Qt::AlignHCenter);
void place_in_row(QWidget* parent, QWidget* widget, Margins margins = {},
                  Qt::Alignment align = Qt::AlignVCenter);
void place_in_grid(QWidget* parent, QWidget* widget, int row, int column, Margins margins = {},
                   int row_span = 1, int column_span = 1);
// Inner margin of a panel: space between its edge and its content.
void set_inner_margins(QWidget* panel, Margins margins);

// A plain panel of colour `background` in `parent`, not yet placed.
QWidget* create_panel(QWidget* parent, const char* background);
// A label, not yet placed. With `wrap_width` > 0 its lines wrap at that many pixels.
QLabel* create_label(QWidget* parent, const QString& text, const QFont& font, const char* background,
                     const char* foreground = colors.fg, int wrap_width = 0,
                     Qt::Alignment align = Qt::AlignCenter);

// Size of a text cell `chars` characters by `lines` lines of `font`; a character is
// the width of "0", the usual average-width measure of text cells, and a line 1.2
// times the font's pixel size.
QSize text_cell_size(const QFont& font, int chars, int lines);
// The size create_button gives a button of `width` characters by `height` lines.
QSize button_size(int width, int height);

// Background `normal`, and `hover` while the pointer is over the widget, each applied
// with `paint` (widgets coloured by a style sheet pass their own).
using BackgroundPainter = void (*)(QWidget* widget, const char* background);
void set_hover_colors(QWidget* widget, const char* normal, const char* hover,
                      BackgroundPainter paint = set_background);

// Runs a button's action. An error that leaves the action ends that action only: a
// UserError has been shown already; any other error is shown in an "오류" box.
void run_guarded(const Command& command);

// The keyboard focus frame: a 2-pixel line in the text colour just inside the edge.
void draw_focus_frame(QWidget* widget);

// A widget that shows the focus frame while it has the keyboard focus, unless a click or
// the window's activation gave it (as Windows shows focus to keyboard users).
template <typename Widget>
class FocusFramed : public Widget {
 public:
  using Widget::Widget;

 protected:
  void focusInEvent(QFocusEvent* event) override {
    const Qt::FocusReason reason = event->reason();
    shows_focus_ = reason != Qt::MouseFocusReason && reason != Qt::ActiveWindowFocusReason &&
                   reason != Qt::PopupFocusReason;
    Widget::focusInEvent(event);
  }
  void paintEvent(QPaintEvent* event) override {
    Widget::paintEvent(event);
    if (this->hasFocus() && shows_focus_) draw_focus_frame(this);
  }

 private:
  bool shows_focus_ = true;
};

// A flat button, not yet placed: background btn (btnhover under the pointer), text fg,
// ft(10), hand cursor, `width` characters by `height` lines; pressing runs `command`,
// and so do Space and Return while it has the focus.
QPushButton* create_button(QWidget* master, const QString& text, Command command, int width = 20,
                           int height = 2);

// A card stacked at full width in `parent` (objectName "card") with its title; returns
// the content panel (objectName "card_content") for the caller to lay out.
QWidget* create_frame(QWidget* parent, const QString& title, const char* bg_color = colors.maincard);

// A sub-card (objectName "sub_card") in grid cell (0, `column`) of `parent`: an optional
// label (none when `label_text` is empty), then the buttons at the default size.
void create_sub_card_with_label(QWidget* parent, const QString& label_text, const ButtonList& buttons,
                                int column, const char* cardcolor = colors.bg);

// A card: the first button big (23 × `height`) at the left, the rest in a sub-card beside it.
void create_basic_card_with_big_button(QWidget* window, const QString& title, const ButtonList& buttons,
                                       const QString& label_text = "", int height = 6);

// The chosen file's path, empty until a file is chosen. Lives as long as its dialog.
class PathValue : public QObject {
  Q_OBJECT

 public:
  explicit PathValue(QObject* parent) : QObject(parent) {}
  // Absolute, with "/" between folders; empty when no file was chosen.
  const std::string& get() const { return path_; }
  void set(const std::string& path);

 signals:
  void changed(const QString& path);

 private:
  std::string path_;
};

// The file-choice row stacked in `parent`: the button "📂 엑셀 파일 업로드" and a label
// (objectName "path_label") that always shows the current path. The open dialog is
// titled `title` + " 엑셀 파일 선택" and opens in the folder last used for `kind`;
// cancelling keeps the value.
PathValue* create_file_upload_button(QWidget* parent, const QString& title, const std::string& kind);

// A one-line entry `chars` characters wide in `font`, with a 1-pixel border in the text
// colour; Return in it presses the window's start button. Not yet placed.
QLineEdit* create_entry(QWidget* parent, int chars, const QFont& font);

// A radio button in `font` on `background`, not yet placed.
QRadioButton* create_radio_button(QWidget* parent, const QString& text, const QFont& font,
                                  const char* background);

// A top-level window of its own (no owner), background bg, not resizable. `size` as
// "500x400" fixes its size; empty: it takes the size of its content. Lay it out stacked.
QWidget* create_modal_window(const QString& title, const QString& size = {});

// Kit windows fit the screen when first shown (screen_fit.h).
// A secondary window owned by main_window() (closes with it), background bg, not modal,
// not resizable, sized to its content; Esc closes it. It is deleted once closed, so code that keeps it
// beyond the current action (a worker's completion) holds it in a QPointer. Lay it out stacked.
QWidget* create_popup_window(const QString& title);

// The button that Return presses when the focus is in an entry, a radio button or a
// drop-down of `window` (a window of this kit).
void set_start_button(QWidget* window, QPushButton* button);

// The body of a feature dialog: a panel of bg filling `popup` with inner margins of 30,
// holding the heading `heading` (ft(18), 20 below). The dialog's cards stack in it.
QWidget* create_dialog_body(QWidget* popup, const QString& heading);

// A label showing a picture shipped in the resource folder ("images/…"), not yet placed.
QLabel* create_picture(QWidget* parent, std::string_view relative_path);

// Closes `popup` (if still there; a null pointer when the teacher closed it already),
// then shows the box "성공" with `message` and returns when it is dismissed.
void destroy_popup(const QPointer<QWidget>& popup,
                   const QString& message = "작업이 성공적으로 완료되었습니다.");

}  // namespace tamrivo::gui
