#pragma once

#include <QFont>
#include <QStringList>

class QApplication;
class QWidget;

namespace tamrivo::gui {

// The program's colour table; the whole program draws with these seven colours.
struct Colors {
  const char* bg = "#F5E7D4";        // windows, the title panel, sub-cards by default, texts on a window
  const char* maincard = "#FDF1DD";  // cards and the path label of the file-choice row
  const char* fg = "#2A2A2A";        // all text
  const char* btn = "#FDF5EF";       // buttons
  const char* btnhover = "#EBD4C2";  // buttons under the pointer
  const char* subcard1 = "#DDE4D0";  // first evaluation sub-card, region drop-down
  const char* subcard2 = "#E3E5C9";  // second evaluation sub-card, region drop-down under the pointer
};
inline constexpr Colors colors{};

// Every text of the program is in this family. Where it is not installed (Linux),
// an installed Korean font stands in for it, and emoji come from the colour emoji font.
inline constexpr const char* font_family = "맑은 고딕";

// "맑은 고딕" at `size` points, bold unless `bold` is false.
QFont ft(int size, bool bold = true);

// The families that stand in for font_family, in order of preference: Korean fonts,
// then the colour emoji font. A family that the system has only in fixed bitmap sizes
// is left out: it would come at its own size, whatever the text's (so Windows takes a
// colour-bitmap emoji font, at one 128-pixel size), and its line height would push a
// button's whole label out of sight.
QStringList font_substitutes();

// Background and text colour of one widget (its palette; the widget fills its background).
void set_colors(QWidget* widget, const char* background, const char* foreground = colors.fg);
void set_background(QWidget* widget, const char* background);

// The application-wide look: the Fusion style (so palettes colour buttons on every
// platform) and the font stand-ins. Call once after the QApplication exists.
void install_theme(QApplication& app);

}  // namespace tamrivo::gui
