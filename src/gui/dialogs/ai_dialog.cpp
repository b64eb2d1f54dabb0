#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <list>
#include <memory>
#include <thread>

#include "core/interaction.h"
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
    QRadioButton* button = create_radio_button(box, level, ft(11), colors.subcard2);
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
  return create_file_upload_button(card, "학생 번호별 특성이 나열된", "notes");
}

// One generation running on its own worker thread. The GUI thread owns it: it starts
// the worker, and joins it when the worker hands back its outcome or when the program
// ends during the run.
struct AiRun {
  int id = 0;
  std::string notes_path;
  llm::AiRunControl control;
  QPointer<QWidget> loading;
  QPointer<QLabel> progress;
  // Stopped by the teacher or being told: the loading popup may close without a question.
  bool ended = false;
  // Stopped before its save began: its late outcome is dropped.
  bool stopped = false;
  std::thread worker;
};

// The runs still going. A run left at the end (a test that stops early) is stopped and
// waited for too, so that no worker outlives what it uses.
struct AiRuns {
  ~AiRuns() { stop_all(); }
  void stop_all() {
    for (const auto& run : list) run->control.stop();
    for (const auto& run : list) run->worker.join();
    list.clear();
  }
  std::list<std::unique_ptr<AiRun>> list;
};

AiRuns& running_ai_runs() {
  static AiRuns runs;
  return runs;
}

AiRun* find_run(int id) {
  for (const auto& run : running_ai_runs().list) {
    if (run->id == id) return run.get();
  }
  return nullptr;
}

QString progress_text(std::size_t done, std::size_t total) {
  return QString("%1/%2명 완료").arg(done).arg(total);
}

// On the GUI thread, for each answer that comes back; a run that has gone or closed
// its popup shows nothing.
void show_ai_progress(int id, std::size_t done, std::size_t total) {
  const AiRun* run = find_run(id);
  if (run != nullptr && run->progress) run->progress->setText(progress_text(done, total));
}

// "중지": the run ends without saving and the teacher is told so. A run whose save
// has already begun is only left to finish: its own box follows.
void stop_ai_run(int id) {
  AiRun* run = find_run(id);
  if (run == nullptr || run->ended) return;
  run->ended = true;
  run->stopped = run->control.stop();
  if (run->loading) run->loading->close();
  if (run->stopped) interaction().show_info(llm::ai_stopped_title, llm::ai_stopped_message);
}

// Closing the loading popup of a running generation asks first whether to stop it;
// "아니요" keeps the popup and the run.
class CloseAsksToStop : public QObject {
 public:
  CloseAsksToStop(QObject* popup, int id) : QObject(popup), id_(id) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Close) return false;
    const AiRun* run = find_run(id_);
    if (run == nullptr || run->ended) return false;
    event->ignore();
    const int id = id_;
    QTimer::singleShot(0, qApp, [id] {
      run_guarded([id] {
        const AiRun* asked = find_run(id);
        if (asked == nullptr || asked->ended) return;
        if (interaction().ask_to_go_on("AI 문장 생성 중지",
                                       "AI 문장 생성을 중지할까요?\n중지하면 결과 파일은 저장되지 않습니다.",
                                       "예", "아니요")) {
          stop_ai_run(id);
        }
      });
    });
    return true;
  }

 private:
  int id_;
};

void tell_outcome(const llm::AiRunOutcome& outcome) {
  switch (outcome.end) {
    case llm::AiRunEnd::saved:
      interaction().show_info("성공", outcome.message);
      return;
    case llm::AiRunEnd::failed:
    case llm::AiRunEnd::unsaved:
      interaction().show_error("오류", outcome.message);
      return;
    case llm::AiRunEnd::stopped:
      return;
  }
}

// On the GUI thread: closes the loading popup (unless the teacher has) and tells the
// outcome; comments that could not be saved get another place first.
void finish_ai_run(int id, llm::AiRunOutcome outcome) {
  auto& runs = running_ai_runs().list;
  const auto run =
      std::find_if(runs.begin(), runs.end(), [id](const auto& entry) { return entry->id == id; });
  if (run == runs.end()) return;
  (*run)->worker.join();
  (*run)->ended = true;
  if ((*run)->loading) (*run)->loading->close();
  const bool stopped = (*run)->stopped;
  const std::string notes_path = (*run)->notes_path;
  runs.erase(run);
  if (stopped) return;
  if (outcome.end == llm::AiRunEnd::unsaved) {
    outcome = llm::save_elsewhere(*outcome.unsaved, notes_path, outcome.message);
  }
  tell_outcome(outcome);
}

QWidget* show_ai_loading_popup(AiRun& run) {
  QWidget* popup = show_loading_popup(
      "AI 문장 생성 중 ...",
      "🤖 AI가 문장을 생성하는 중입니다...\n\n잠시만 기다려 주세요 🧠");
  const int id = run.id;
  const LoadingControls controls =
      add_loading_controls(popup, "AI에 연결하는 중…", "중지", [id] { stop_ai_run(id); });
  run.progress = controls.progress;
  popup->installEventFilter(new CloseAsksToStop(popup, id));
  return popup;
}

// The start button: reads the notes and asks where to save, then closes the dialog,
// shows the loading popup and hands the run to a worker thread.
void generate_ai_sentences_and_save_xlsx(QWidget* popup, const std::string& filepath,
                                         const std::string& school_level) {
  llm::AiRunInput input = llm::prepare_ai_run(filepath);
  popup->close();
  static int last_id = 0;
  auto run = std::make_unique<AiRun>();
  run->id = ++last_id;
  run->notes_path = input.notes_path;
  run->loading = show_ai_loading_popup(*run);
  run->control.on_progress = [id = run->id](std::size_t done, std::size_t total) {
    interaction().post_to_gui([id, done, total] { show_ai_progress(id, done, total); });
  };
  AiRun& started = *run;
  running_ai_runs().list.push_back(std::move(run));
  started.worker =
      std::thread([&control = started.control, id = started.id, input = std::move(input), school_level] {
        llm::AiRunOutcome outcome =
            llm::generate_ai_sentences_in_batches(input.notes, input.save_path, school_level, control);
        interaction().post_to_gui(
            [id, outcome = std::move(outcome)]() mutable { finish_ai_run(id, std::move(outcome)); });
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
  set_start_button(popup, start_button);
  stack(container, start_button, {0, 0, 20, 10});
  stack(container,
        create_label(container, "Powered by Upstage AI Model, Solar Pro2", ft(10, false), colors.bg, "gray"),
        {0, 0, 10, 10});
  popup->show();
}

}  // namespace tamrivo::gui
