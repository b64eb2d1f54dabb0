/*
 * Builds the list of windows as name and opener pairs, where nothing is created until an opener is
 * called. The first opener creates the main window, and later ones look it up through
 * main_window() as parent, owner or search root, so it has to run before them. Openers for the
 * boxes, progress window and file dialog built here return with the window still up, which lets
 * the caller inspect or grab it.
 */
#include "window_catalogue.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>

#include "core/settings/build_settings.h"
#include "gui/dialogs/ai_dialog.h"
#include "gui/dialogs/random_set_dialog.h"
#include "gui/dialogs/region_dialog.h"
#include "gui/dialogs/template_dialog.h"
#include "gui/loading_popup.h"
#include "gui/main_window.h"
#include "gui/progress_window.h"
#include "gui/update_window.h"

namespace tamrivo::gui {
namespace {

// A box as QtInteraction shows it, here without waiting for its answer.
void show_box(QMessageBox::Icon icon, const QString& title, const QString& text) {
  auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, main_window());
  box->setTextFormat(Qt::PlainText);
  // Nobody keeps the pointer, so closing the box is what frees it; the parent frees it otherwise.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->show();
}

// A paste's progress window, kept (as a paste keeps it for its rows) until the main
// window goes.
class ProgressSample : public QObject {
 public:
  // As a QObject child, the sample is deleted with its owner, taking the progress window held by
  // value along; a local ProgressWindow would be destroyed as soon as the opener returned.
  explicit ProgressSample(QObject* owner) : QObject(owner) {}
  ProgressWindow progress;
};

}  // namespace

std::vector<WindowSample> window_samples() {
  return {
      {"main_window", [] { setup_main_GUI(settings::build_settings().version)->show(); }},
      {"region_dialog", [] { popup_region_input(main_window()->findChild<QLabel*>("region_label")); }},
      {"template_dialog_haengteuk", [] { popup_download_file("행동특성및종합의견"); }},
      {"template_dialog_hakjjong", [] { popup_download_file("학기말종합의견"); }},
      {"random_set_dialog", [] { popup_random_set_input(); }},
      {"ai_dialog", [] { popup_AI_file_input(); }},
      {"loading_popup",
       [] {
         QWidget* popup = show_loading_popup(
             "AI 문장 생성 중 ...",
             "🤖 AI가 문장을 생성하는 중입니다...\n\n잠시만 기다려 주세요 🧠");
         // The stop callback is empty because no work runs behind this popup.
         add_loading_controls(popup, "10/30명 완료", "중지", [] {});
       }},
      {"progress_window",
       [] {
         auto* sample = new ProgressSample(main_window());
         sample->progress.show_step({"행동특성및종합의견 입력 중 12/30 · 12번", 12, 30});
       }},
      {"update_window", [] { show_update_window(); }},
      {"message_box", [] { show_box(QMessageBox::Information, "성공", "성공적으로 저장되었습니다."); }},
      {"error_box",
       [] {
         show_box(
             QMessageBox::Critical, "오류",
             "AI 서버 접속 정보를 받아오지 못했습니다.\n서버에 연결할 수 없습니다. 학교 인터넷 연결이나 "
             "방화벽·프록시 설정을 확인해 주세요.\n(Failed to connect to 127.0.0.1 port 28480 after 0 ms: "
             "Couldn't connect to server)");
       }},
      {"file_dialog",
       [] {
         auto* dialog = new QFileDialog(main_window(), "평가기준별 문장이 나열된 엑셀 파일 선택",
                                        QDir::homePath(), "엑셀 파일 (*.xlsx)");
         // A native dialog is drawn by the platform rather than by Qt widgets, so QWidget::grab()
         // could not capture it.
         dialog->setOption(QFileDialog::DontUseNativeDialog);
         dialog->setAttribute(Qt::WA_DeleteOnClose);
         dialog->show();
       }},
  };
}

}  // namespace tamrivo::gui
