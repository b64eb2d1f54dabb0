/*
 * Builds the dialog that picks an education office region, and opens the information page. The
 * drop-down is filled from the region list and starts at the stored choice. The save button passes
 * the picked text to save_content_to_file, which writes it first, then closes the dialog, and only
 * then updates the label in the main window.
 */
#include "gui/dialogs/region_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include "core/interaction.h"
#include "core/settings/build_settings.h"
#include "core/settings/local_settings.h"
#include "gui/widget_kit.h"
#include "platform/shell.h"

namespace tamrivo::gui {
namespace {

// The drop-down is coloured by a style sheet: the styles draw combo boxes with
// gradients and frames that a palette cannot flatten.
void paint_choice(QWidget* choice, const char* background) {
  // Marker %2 fills three places: the closed box, the list items and the selected item, so the
  // text colour stays the same in every state.
  choice->setStyleSheet(
      QString("QComboBox { background-color: %1; color: %2; border: none; padding: 4px 8px; }"
              "QComboBox::drop-down { border: none; }"
              "QComboBox QAbstractItemView { background-color: %3; color: %2;"
              " selection-background-color: %4; selection-color: %2; }")
          .arg(background, colors.fg, colors.btn, colors.subcard2));
}

QComboBox* create_region_choice(QWidget* parent, const QString& initial) {
  auto* choice = new FocusFramed<QComboBox>(parent);
  choice->setObjectName("region_choice");
  for (const auto& [name, code] : settings::region_params()) choice->addItem(QString::fromStdString(name));
  choice->setFont(ft(15));
  choice->setMinimumContentsLength(10);
  choice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  choice->setFrame(false);
  set_hover_colors(choice, colors.subcard1, colors.subcard2, paint_choice);
  // A hand-edited region that is not in the list is still shown as the current choice.
  const int index = choice->findText(initial, Qt::MatchExactly);
  // findText gives -1 for an unlisted region. Its name then becomes the placeholder, recoloured to
  // the normal text colour so that it doesn't look like a greyed hint.
  if (index < 0) {
    QPalette palette = choice->palette();
    palette.setColor(QPalette::PlaceholderText, QColor(colors.fg));
    choice->setPalette(palette);
    choice->setPlaceholderText(initial);
  }
  // Needed for -1 too: adding the first item to an empty combo box makes it current, and the
  // placeholder shows only while no item is.
  choice->setCurrentIndex(index);
  return choice;
}

// The current choice: the listed name picked, or the initial text while none is.
std::string current_choice(const QComboBox* choice) {
  // Saving without picking anything writes an unlisted region back as it was, not as an empty
  // text.
  return (choice->currentIndex() >= 0 ? choice->currentText() : choice->placeholderText()).toStdString();
}

}  // namespace

void save_content_to_file(QWidget* popup, const std::string& content, std::string_view content_type,
                          QLabel* region_label) {
  // Guarded because the label is used only after destroy_popup, and it may be deleted by then.
  const QPointer<QLabel> label = region_label;
  try {
    settings::save_region(content);
  } catch (const std::exception& error) {
    // The success path below relies on this call not returning: a failed write must not close the
    // dialog or change the label.
    raise_exception(error.what());
  }
  destroy_popup(popup, "성공적으로 저장되었습니다.");
  if (content_type == "region" && label) label->setText(QString::fromStdString(content));
}

void popup_region_input(QLabel* region_label) {
  QWidget* popup = create_popup_window("지역 교육청 선택");
  stack(popup, create_label(popup, "지역 교육청을 선택하세요.", ft(18), colors.bg, colors.fg, 500),
        {30, 30, 30, 20});
  QComboBox* choice = create_region_choice(popup, QString::fromStdString(settings::initial_region_choice()));
  stack(popup, choice, {30, 30, 20, 20});
  // The dialog can outlive the label, so the command holds a guarded pointer that turns null with
  // it.
  auto save = [popup, choice, label = QPointer<QLabel>(region_label)] {
    save_content_to_file(popup, current_choice(choice), "region", label);
  };
  QPushButton* save_button = create_button(popup, "저장", save);
  set_start_button(popup, save_button);
  stack(popup, save_button, {30, 30, 20, 30});
  popup->show();
}

void open_info_link() { platform::open_in_default_browser(settings::ROOT_URL() + "edu"); }

}  // namespace tamrivo::gui
