// Draws the pictures that the dialogs show next to their explanations, from the
// same example contents as the templates:
//   make_pictures <folder>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <functional>
#include <iostream>
#include <vector>

#include "template_content.h"

namespace tamrivo::tools {
namespace {

// Sizes are in pixels and shared by the drawing code and the picture code, which works out where
// captions and marks go from the same numbers.
constexpr int row_height = 20;
constexpr int header_height = 18;
constexpr int row_number_width = 28;
constexpr int tab_bar_height = 24;

// QColor is a plain value and may be built before the application object exists. Fonts may not,
// which is why cell_font() makes them on demand.
const QColor grid_line("#D4D4D4");
const QColor header_fill("#F0F0F0");
const QColor highlight_fill("#FFF2CC");
const QColor mark_colour("#D9342B");
const QColor tab_text("#1E6B3A");

QFont cell_font(bool bold = false) {
  QFont font("Noto Sans CJK KR");
  // A pixel size, unlike a point size, does not change with the screen resolution, so the fixed
  // row heights keep fitting the text.
  font.setPixelSize(12);
  font.setBold(bold);
  return font;
}

// Works for columns 0 to 25: 0 gives A, 1 gives B, 25 gives Z.
QString column_letter(int column) { return QString(QChar('A' + column)); }

// A piece of a worksheet: the column letters, the row numbers and the cells; the
// highlighted cells are filled and bold. Returns the height drawn.
struct Grid {
  std::vector<int> column_widths;
  // A row may be shorter than column_widths; the missing cells are drawn empty. Cells beyond the
  // last width are not drawn.
  std::vector<std::vector<QString>> cells;
  // Indices count from 0 and leave out the header, so row 0 is the one labelled 1. By default
  // nothing is highlighted.
  std::function<bool(int row, int column)> highlighted = [](int, int) { return false; };

  // Includes the row number column: widths 56 and 400 give 28 + 56 + 400 = 484.
  int width() const {
    int total = row_number_width;
    for (int width : column_widths) total += width;
    return total;
  }
  // Includes the row of column letters: two rows give 18 + 2 * 20 = 58.
  int height() const { return header_height + static_cast<int>(cells.size()) * row_height; }
};

void draw_cell(QPainter& painter, const QRect& rect, const QString& text, const QColor& fill, bool bold,
               Qt::Alignment align) {
  painter.fillRect(rect, fill);
  painter.setPen(grid_line);
  // With a one-pixel pen, an outline spans one pixel more than the rectangle's width and height.
  // Shrinking it by one makes it the same size as the fill.
  painter.drawRect(rect.adjusted(0, 0, -1, -1));
  painter.setPen(Qt::black);
  painter.setFont(cell_font(bold));
  const QRect inner = rect.adjusted(4, 0, -4, 0);
  // Measures with the font set just above, since bold text is wider. Text too long for the cell
  // ends in an ellipsis instead of running into its neighbour.
  painter.drawText(inner, align | Qt::AlignVCenter,
                   QFontMetrics(painter.font()).elidedText(text, Qt::ElideRight, inner.width()));
}

void draw_grid(QPainter& painter, QPoint origin, const Grid& grid) {
  // x walks along the columns, first for the letters and then again for each row, so it is reset
  // before every row.
  int x = origin.x() + row_number_width;
  draw_cell(painter, QRect(origin, QSize(row_number_width, header_height)), "", header_fill, false,
            Qt::AlignCenter);
  for (std::size_t column = 0; column < grid.column_widths.size(); ++column) {
    const QRect rect(x, origin.y(), grid.column_widths[column], header_height);
    draw_cell(painter, rect, column_letter(static_cast<int>(column)), header_fill, false, Qt::AlignCenter);
    x += grid.column_widths[column];
  }
  for (std::size_t row = 0; row < grid.cells.size(); ++row) {
    const int y = origin.y() + header_height + static_cast<int>(row) * row_height;
    draw_cell(painter, QRect(origin.x(), y, row_number_width, row_height), QString::number(row + 1),
              header_fill, false, Qt::AlignCenter);
    x = origin.x() + row_number_width;
    for (std::size_t column = 0; column < grid.column_widths.size(); ++column) {
      const QString text = column < grid.cells[row].size() ? grid.cells[row][column] : QString();
      const bool marked = grid.highlighted(static_cast<int>(row), static_cast<int>(column));
      draw_cell(painter, QRect(x, y, grid.column_widths[column], row_height), text,
                marked ? highlight_fill : QColor(Qt::white), marked, Qt::AlignLeft);
      x += grid.column_widths[column];
    }
  }
}

// The sheet tabs below a worksheet; returns the area of the tabs themselves.
QRect draw_tabs(QPainter& painter, const QRect& bar, const std::vector<QString>& names, int active) {
  painter.fillRect(bar, header_fill);
  painter.setPen(grid_line);
  painter.drawLine(bar.topLeft(), bar.topRight());
  int x = bar.left() + 12;
  const int left = x;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool is_active = static_cast<int>(i) == active;
    painter.setFont(cell_font(is_active));
    // The extra 24 pixels leave 12 on each side of the name. The font has to be set first, because
    // the active tab is bold and measures wider.
    const int width = QFontMetrics(painter.font()).horizontalAdvance(names[i]) + 24;
    // Four pixels shorter than the bar, so a strip of the bar stays visible under the tabs.
    const QRect tab(x, bar.top(), width, bar.height() - 4);
    painter.fillRect(tab, is_active ? QColor(Qt::white) : header_fill);
    painter.setPen(grid_line);
    painter.drawRect(tab.adjusted(0, 0, -1, 0));
    // A three-pixel underline that stops one pixel above the tab's last row: in a 24-pixel bar the
    // tab covers rows 0 to 19 and the line rows 16 to 18.
    if (is_active) painter.fillRect(QRect(tab.left() + 8, tab.bottom() - 3, tab.width() - 16, 3), tab_text);
    painter.setPen(is_active ? tab_text : QColor(Qt::black));
    painter.drawText(tab, Qt::AlignCenter, names[i]);
    x += width;
  }
  // Leaves out the 12-pixel inset and the empty rest of the bar, so that a mark drawn around this
  // area encloses just the tabs.
  return QRect(left, bar.top(), x - left, bar.height() - 4);
}

// Draws a ring with no fill over what is already there, so it must come after the grid or tabs. It
// reaches 4 pixels out plus half of the 3-pixel pen, 5.5 in all, which fits inside picture_margin.
void mark(QPainter& painter, const QRect& area) {
  painter.setPen(QPen(mark_colour, 3));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(area.adjusted(-4, -2, 4, 2), 6, 6);
}

void caption(QPainter& painter, const QRect& area, const QString& text) {
  painter.setPen(mark_colour);
  painter.setFont(cell_font(true));
  painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, text);
}

std::vector<QString> subject_names() {
  std::vector<QString> names;
  for (const auto& sheet : subject_sheets()) names.push_back(QString::fromStdString(sheet.subject));
  return names;
}

// White space around each picture, so that marks at its edge are not cut off.
constexpr int picture_margin = 6;

// Takes the size of the content alone and adds the margin on all four sides: 428 by 112 becomes
// 440 by 124.
QImage blank(int width, int height) {
  QImage image(width + 2 * picture_margin, height + 2 * picture_margin, QImage::Format_ARGB32);
  image.fill(Qt::white);
  return image;
}

// Moves the origin past the margin, so the picture code can treat (0, 0) as the corner of its
// content. Call it once per painter, before drawing; a second call would shift everything again.
void start_painting(QPainter& painter) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(picture_margin, picture_margin);
}

const SubjectSheet& first_subject() { return subject_sheets().front(); }

QImage sheet_tabs_picture() {
  Grid grid{{400}, {}};
  // Needs at least two entries in the first subject's column, as there is no bounds check.
  for (std::size_t row = 0; row < 2; ++row)
    grid.cells.push_back({QString::fromStdString(first_subject().column_a[row])});
  // The 30 extra pixels hold the caption, which starts 4 below the tab bar and is 24 high.
  QImage image = blank(grid.width(), grid.height() + tab_bar_height + 30);
  QPainter painter(&image);
  start_painting(painter);
  draw_grid(painter, {0, 0}, grid);
  const QRect tabs =
      draw_tabs(painter, QRect(0, grid.height(), grid.width(), tab_bar_height), subject_names(), 0);
  mark(painter, tabs);
  caption(painter, QRect(tabs.left(), grid.height() + tab_bar_height + 4, grid.width(), 24),
          "↑ 시트 이름 = 나이스 과목명 (국어, 수학, 사회, 과학 …)");
  return image;
}

QImage criteria_picture() {
  Grid grid{{400}, {}};
  const auto& lines = first_subject().column_a;
  // Six rows of the first subject take in two criteria: rows 0 and 4 start with "#", and rows 1
  // and 5 are the first sentences below them.
  for (std::size_t row = 0; row < 6 && row < lines.size(); ++row)
    grid.cells.push_back({QString::fromStdString(lines[row])});
  // The function refers to the grid that holds it, so this grid must stay in place while it is
  // drawn; a copy would still look at the original's cells.
  grid.highlighted = [&grid](int row, int) {
    return grid.cells[static_cast<std::size_t>(row)][0].startsWith('#');
  };
  // The 120 pixels on the right are for the captions: a gap of 8 and a text width of 112.
  QImage image = blank(grid.width() + 120, grid.height() + tab_bar_height);
  QPainter painter(&image);
  start_painting(painter);
  draw_grid(painter, {0, 0}, grid);
  draw_tabs(painter, QRect(0, grid.height(), grid.width() + 120, tab_bar_height), subject_names(), 0);
  // Each criterion row gets a caption, and so does the first sentence after it; further sentences
  // get none. The row > 0 test guards the look at the previous row.
  for (std::size_t row = 0; row < grid.cells.size(); ++row) {
    const int y = header_height + static_cast<int>(row) * row_height;
    const bool criterion = grid.cells[row][0].startsWith('#');
    if (criterion) {
      caption(painter, QRect(grid.width() + 8, y, 112, row_height), "← # 평가기준");
    } else if (row > 0 && grid.cells[row - 1][0].startsWith('#')) {
      caption(painter, QRect(grid.width() + 8, y, 112, row_height), "← 평가 문장들");
    }
  }
  return image;
}

// The header row and the first three students, the caption beside the header row.
QImage number_and_traits_picture() {
  Grid grid{{56, 400}, {{"번호", "특성"}}};
  for (std::size_t i = 0; i < 3 && i < student_examples().size(); ++i) {
    const auto& student = student_examples()[i];
    grid.cells.push_back({QString::number(student.number), QString::fromStdString(student.traits)});
  }
  grid.highlighted = [](int row, int) { return row == 0; };
  constexpr int caption_width = 190;
  QImage image = blank(grid.width() + caption_width, grid.height());
  QPainter painter(&image);
  start_painting(painter);
  draw_grid(painter, {0, 0}, grid);
  // Repeats the two column widths given to the grid above, so they have to change together. The
  // ring goes around the row labelled 1, below the column letters.
  mark(painter, QRect(row_number_width, header_height, 56 + 400, row_height));
  caption(painter, QRect(grid.width() + 10, header_height, caption_width - 10, row_height),
          "← 1행에 '번호'와 '특성' 열 이름");
  return image;
}

}  // namespace
}  // namespace tamrivo::tools

int main(int argc, char** argv) {
  // Comes before the argument check because Qt removes its own options, such as "-platform
  // offscreen", from argc and argv. It must also exist before any font is used.
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::cerr << "usage: make_pictures <folder>\n";
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  using namespace tamrivo::tools;
  // The first failed save ends the chain, so later pictures are not drawn. save() takes the format
  // from the .png ending and does not create a missing folder.
  const bool saved = sheet_tabs_picture().save(folder + "/시트_과목명.png") &&
                     criteria_picture().save(folder + "/우리반_랜덤_세트_생성.png") &&
                     number_and_traits_picture().save(folder + "/엑셀_번호및특성열_포함.png");
  if (!saved) {
    std::cerr << "cannot write the pictures into " << argv[1] << '\n';
    return 1;
  }
  return 0;
}
