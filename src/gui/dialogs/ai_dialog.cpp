#include <QButtonGroup>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include "core/llm/ai_generation.h"
#include "gui/dialogs/ai_dialog.h"
#include "gui/loading_popup.h"
#include "gui/widget_kit.h"

namespace tamrivo::gui {
namespace {

constexpr const char* school_levels[] = {"유치원", "초등학교", "중학교", "고등학교"};
constexpr const char* default_school_level = "초등학교";

// The four school levels in a row, one choice shared by them; "초등학교" chosen. A radio
// button ignores inner margins, so each sits in a panel of its colour that has them.
QButtonGroup* create_school_level_choice(QWidget* card) {
  QWidget* row = create_panel(card, colors.bg);
  stack(card, row, {0, 0, 0, 15}, Fill::none, Qt::AlignLeft);
  auto* group = new QButtonGroup(row);
  for (const char* level : school_levels) {
    QWidget* box = create_panel(row, colors.subcard2);
    set_inner_margins(box, {10, 10, 5, 5});
    auto* button = new QRadioButton(level, box);
    button->setFont(ft(11));
    set_colors(button, colors.subcard2);
    button->setChecked(std::string_view(level) == default_school_level);
    group->addButton(button);
    stack(box, button);
    place_in_row(row, box, pad(5, 0, 0));
  }
  return group;
}

PathValue* create_notes_upload(QWidget* card) {
  stack(
      card,
      create_label(card, "📌 엑셀은 반드시 '번호' 열과 '특성' 열을 포함해야 합니다.", ft(11), colors.maincard),
      {0, 0, 10, 10});
  QLabel* picture = create_picture(card, "images/엑셀_번호및특성열_포함.png");
  picture->setObjectName("notes_picture");
  stack(card, picture, {0, 0, 10, 20});
  return create_file_upload_button(card, "학생 번호별 특성이 나열된");
}

llm::AiGenerationWindows dialog_windows(QWidget* popup) {
  return {[dialog = QPointer<QWidget>(popup)] {
            if (dialog) dialog->close();
          },
          [](const std::string& title, const std::string& message) -> llm::ClosePopup {
            const QPointer<QWidget> loading =
                show_loading_popup(QString::fromStdString(title), QString::fromStdString(message));
            return [loading] {
              if (loading) loading->close();
            };
          }};
}

}  // namespace

void popup_AI_file_input() {
  QWidget* popup = create_popup_window("AI 문장 생성");
  QWidget* container =
      create_dialog_body(popup, "선생님의 데이터를 바탕으로 AI가 행동특성및종합의견을 생성합니다.");
  QButtonGroup* level = create_school_level_choice(create_frame(container, "1. 학교급 입력"));
  PathValue* path =
      create_notes_upload(create_frame(container, "2. 학생 [번호]별 [특성]을 기록한 엑셀 파일 업로드"));

  auto start = [popup, level, path] {
    const std::string filepath = path->get();
    const std::string school_level = level->checkedButton()->text().toStdString();
    llm::generate_ai_sentences_and_save_xlsx(dialog_windows(popup), filepath, school_level);
  };
  QPushButton* start_button = create_button(container, "🤖 AI 문장 생성", start, 30, 2);
  start_button->setObjectName("ai_start");
  stack(container, start_button, {0, 0, 20, 10});
  stack(container,
        create_label(container, "Powered by Upstage AI Model, Solar Pro2", ft(10, false), colors.bg, "gray"),
        {0, 0, 10, 10});
  popup->show();
}

}  // namespace tamrivo::gui
