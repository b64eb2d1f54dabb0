#include "gui/theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QStyleFactory>
#include <QWidget>

namespace tamrivo::gui {
namespace {

// Installed once, when the first font is made.
void install_font_substitutes() {
  static const bool installed = [] {
    QFont::insertSubstitutions(font_family, font_substitutes());
    return true;
  }();
  (void)installed;
}

}  // namespace

QStringList font_substitutes() {
  QStringList families{"Malgun Gothic", "Noto Sans CJK KR", "Noto Sans KR", "NanumGothic",
                       "Noto Color Emoji"};
  families.removeIf([](const QString& family) {
    return QFontDatabase::hasFamily(family) && !QFontDatabase::isSmoothlyScalable(family);
  });
  return families;
}

QFont ft(int size, bool bold) {
  install_font_substitutes();
  QFont font(font_family, size);
  font.setBold(bold);
  return font;
}

void set_background(QWidget* widget, const char* background) {
  QPalette palette = widget->palette();
  for (auto role : {QPalette::Window, QPalette::Button, QPalette::Base})
    palette.setColor(role, QColor(background));
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

void set_colors(QWidget* widget, const char* background, const char* foreground) {
  set_background(widget, background);
  QPalette palette = widget->palette();
  for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
    palette.setColor(role, QColor(foreground));
  widget->setPalette(palette);
}

void install_theme(QApplication& app) {
  if (QStyle* fusion = QStyleFactory::create("Fusion")) app.setStyle(fusion);
  install_font_substitutes();
  app.setFont(ft(9, false));
  // Tooltips in the button colours, as the rest of the program.
  QPalette palette = app.palette();
  palette.setColor(QPalette::ToolTipBase, QColor(colors.btn));
  palette.setColor(QPalette::ToolTipText, QColor(colors.fg));
  app.setPalette(palette);
}

}  // namespace tamrivo::gui
