#include <QButtonGroup>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <list>
#include <memory>
#include <thread>

#include "core/interaction.h"
#include "core/llm/ai_generation.h"
#include "core/workbook/save_and_open.h"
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

// One generation running on its own worker thread. The GUI thread owns it: it starts
// the worker, and joins it when the worker hands back its outcome or when the program
// ends during the run.
struct AiRun {
  int id = 0;
  std::filesystem::path save_place;
  llm::AiRunControl control;
  QPointer<QWidget> loading;
  std::thread worker;
};

// The runs still going. A run left at the end (a test that stops early) is stopped and
// waited for too, so that no worker outlives what it uses.
struct AiRuns {
  ~AiRuns() { stop_all(); }
  void stop_all() {
    for (const auto& run : list) run->control.cancel = true;
    for (const auto& run : list) run->worker.join();
    list.clear();
  }
  std::list<std::unique_ptr<AiRun>> list;
};

AiRuns& running_ai_runs() {
  static AiRuns runs;
  return runs;
}

// A second run saving where one still runs would replace that run's comments, or
// have them replace its own, while both tell of success.
void refuse_place_of_running_run(const std::filesystem::path& place) {
  for (const auto& run : running_ai_runs().list) {
    if (run->save_place == place) {
      raise_exception(
          "이 위치에 저장할 AI 문장 생성이 아직 진행 중입니다.\n다른 파일 이름이나 위치를 골라 주세요.");
    }
  }
}

// On the GUI thread: closes the loading popup (unless the teacher has) and tells the outcome.
void finish_ai_run(int id, const llm::AiRunOutcome& outcome) {
  auto& runs = running_ai_runs().list;
  const auto run =
      std::find_if(runs.begin(), runs.end(), [id](const auto& entry) { return entry->id == id; });
  if (run == runs.end()) return;
  (*run)->worker.join();
  if ((*run)->loading) (*run)->loading->close();
  runs.erase(run);
  if (outcome.saved) {
    interaction().show_info("성공", outcome.message);
  } else {
    interaction().show_error("오류", outcome.message);
  }
}

// The start button: reads the notes and asks where to save, then closes the dialog,
// shows the loading popup and hands the run to a worker thread.
void generate_ai_sentences_and_save_xlsx(QWidget* popup, const std::string& filepath,
                                         const std::string& school_level) {
  llm::AiRunInput input = llm::prepare_ai_run(filepath);
  auto save_place = workbook::place_of(input.save_path);
  refuse_place_of_running_run(save_place);
  popup->close();
  static int last_id = 0;
  auto run = std::make_unique<AiRun>();
  run->id = ++last_id;
  run->save_place = std::move(save_place);
  run->loading = show_loading_popup(
      "AI 문장 생성 중 ...",
      "🤖 AI가 문장을 생성하는 중입니다...\n\n잠시만 기다려 주세요 🧠");
  AiRun& started = *run;
  running_ai_runs().list.push_back(std::move(run));
  started.worker =
      std::thread([&control = started.control, id = started.id, input = std::move(input), school_level] {
        const llm::AiRunOutcome outcome =
            llm::generate_ai_sentences_in_batches(input.notes, input.save_path, school_level, control);
        interaction().post_to_gui([id, outcome] { finish_ai_run(id, outcome); });
      });
}

}  // namespace

void stop_ai_runs() { running_ai_runs().stop_all(); }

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
    generate_ai_sentences_and_save_xlsx(popup, filepath, school_level);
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
