#include "gui/dialogs/random_set_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <string_view>

#include "core/comments/random_set.h"
#include "gui/widget_kit.h"

namespace tamrivo::gui {
namespace {

// The entry is 8 characters wide in "맑은 고딕" 15 pt regular; it starts empty.
QLineEdit* create_count_card(QWidget* container) {
  QWidget* content = create_frame(container, "1. 우리반 학생 수 입력");
  place_in_row(content, create_label(content, "📌학생 수 (숫자만) :", ft(14), colors.subcard1));
  QLineEdit* field = create_entry(content, 8, ft(15, false));
  field->setObjectName("students_cnt");
  place_in_row(content, field, {10, 0, 0, 0});
  return field;
}

// A note with a picture of the resource folder below it, as a column of `row`; the
// label keeps the picture for the dialog's life.
void add_note_with_picture(QWidget* row, const QString& note, std::string_view picture) {
  QWidget* column = create_panel(row, colors.maincard);
  place_in_row(row, column, pad(10, 0, 0), Qt::AlignTop);
  stack(column, create_label(column, note, ft(11), colors.maincard), {0, 0, 10, 10});
  stack(column, create_picture(column, picture), {0, 0, 0, 20});
}

// The two notes stand side by side so that the dialog fits a laptop screen.
PathValue* create_upload_card(QWidget* container) {
  QWidget* content = create_frame(container, "2. 과목별 평어 엑셀 파일 업로드");
  QWidget* notes = create_panel(content, colors.maincard);
  stack(content, notes);
  add_note_with_picture(notes, "📌 엑셀의 각 시트의 이름은 나이스의 과목명과 일치해야 합니다.",
                        "images/시트_과목명.png");
  add_note_with_picture(notes, "📌 각 평가기준 앞에는 꼭 #을 붙여주세요. #####",
                        "images/우리반_랜덤_세트_생성.png");
  return create_file_upload_button(content, "평가기준별 문장이 나열된", "criteria");
}

}  // namespace

void popup_random_set_input() {
  QWidget* popup = create_popup_window("우리반 랜덤 교과 평어 세트 생성");
  QWidget* container = create_dialog_body(popup, "우리반 교과 학기말종합의견 랜덤 세트를 생성합니다.");
  QLineEdit* count = create_count_card(container);
  PathValue* path = create_upload_card(container);

  auto start = [dialog = QPointer<QWidget>(popup), count, path] {
    comments::generate_random_set(
        path->get(), count->text().toStdString(),
        [dialog](const std::string& message) { destroy_popup(dialog, QString::fromStdString(message)); });
  };
  QPushButton* start_button = create_button(container, "🎲 학기말종합의견 랜덤 세트 생성", start, 30, 2);
  set_start_button(popup, start_button);
  stack(container, start_button, {0, 0, 20, 10});
  popup->show();
}

}  // namespace tamrivo::gui
