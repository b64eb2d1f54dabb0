#pragma once

#include <QSize>

class QWidget;

// Windows are laid out for a 1920 × 1080 screen at 100 %. On a smaller screen or at a
// larger scaling (a 1366 × 768 laptop at 125 %), a window that would reach past the
// screen's work area shrinks its content as a whole (fonts, margins, pictures) in
// steps, and where even that is not enough its content scrolls.
namespace tamrivo::gui {

// A widget whose size is set in pixels besides its font (fixed-size buttons, wrapped
// labels, pictures) takes a scale here; 1 is the size it was made with.
class Scalable {
 public:
  virtual ~Scalable() = default;
  virtual void apply_scale(double scale) = 0;
};

// The smallest font that shrinking produces; smaller fonts stay as they are.
inline constexpr double smallest_scaled_point_size = 9.0;
// Shrinking goes in steps of 5 % down to this; below it, the content scrolls instead.
inline constexpr double smallest_scale = 0.75;
// Room for the window's frame and title bar, which the window system adds around it.
inline constexpr QSize window_frame_allowance{2, 32};

// `point_size` at `scale`, never below 9 pt (a smaller font keeps its size).
double scaled_point_size(double point_size, double scale);

// Makes `window` (laid out, not yet shown) fit the work area of its screen: unchanged
// when it fits, otherwise shrunk, otherwise scrolling. Returns the scale applied.
double fit_to_screen(QWidget* window);

}  // namespace tamrivo::gui
