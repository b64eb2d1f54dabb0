#include "gui/dialogs/template_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "core/workbook/templates.h"
#include "gui/widget_kit.h"

namespace tamrivo::gui {
namespace {

// The two sections stand side by side so that the dialog fits a laptop screen; their
// texts wrap at this width.
constexpr int description_wrap_width = 560;

// One template: its heading, what the teacher must know about it and its download button.
void add_template_section(QWidget* row, const workbook::TemplateFile& file) {
  QWidget* frame = create_panel(row, colors.bg);
  set_inner_margins(frame, {20, 20, 20, 20});
  place_in_row(row, frame, {}, Qt::AlignTop);

  stack(frame, create_label(frame, "📌" + QString::fromStdString(file.title), ft(14), colors.bg),
        pad(10, 20, 10));
  stack(frame,
        create_label(frame, QString::fromStdString(file.description), ft(11, false), colors.bg, colors.fg,
                     description_wrap_width, Qt::AlignLeft),
        {20, 20, 20, 20}, Fill::x);
  const std::string file_name = file.file_name;
  stack(frame,
        create_button(
            frame, QString::fromStdString(file_name + " 파일 다운로드"),
            [file_name] { workbook::download_template(file_name); }, 30),
        pad(0, 20, 20));
}

}  // namespace

void popup_download_file(const std::string& group) {
  QWidget* popup = create_popup_window(QString::fromStdString(workbook::template_dialog_title(group)));
  QWidget* row = create_panel(popup, colors.bg);
  stack(popup, row, {}, Fill::both);
  for (const auto& file : workbook::template_files(group)) add_template_section(row, file);
  popup->show();
}

}  // namespace tamrivo::gui
