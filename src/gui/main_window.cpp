#include "gui/main_window.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include "core/settings/build_settings.h"
#include "core/settings/local_settings.h"
#include "gui/browser_tasks.h"
#include "gui/dialogs/ai_dialog.h"
#include "gui/dialogs/random_set_dialog.h"
#include "gui/dialogs/region_dialog.h"
#include "gui/dialogs/template_dialog.h"
#include "gui/widget_kit.h"

namespace tamrivo::gui {
namespace {

QPointer<QWidget> current_main_window;

constexpr const char* footer_name = "footer";

// The buttons of the main window by section, each bound to its action.
struct ButtonTable {
  ButtonList shortcuts;
  ButtonList haengteuk;
  ButtonList hakjjong;
  ButtonList settings;
};

Command browser_task(BrowserTaskId task) {
  return [task] { run_browser_task(task); };
}

ButtonTable make_button_table(QLabel* region_label) {
  return {
      {{"📌📌📌\n\n업무포털\n에듀파인\n나이스", browser_task(BrowserTaskId::open_all_urls)},
       {"⭐ 즐겨찾기", browser_task(BrowserTaskId::neis_favorite)},
       {"🔔 나의 할 일", browser_task(BrowserTaskId::neis_updated)},
       {"👤 근무상황관리", browser_task(BrowserTaskId::neis_vacation)}},
      {{"💾 서식 파일 다운로드", [] { popup_download_file("행동특성및종합의견"); }},
       {"🤖 AI 문장 생성", [] { popup_AI_file_input(); }},
       {"📋 NEIS 붙여넣기", browser_task(BrowserTaskId::neis_haengteuk)}},
      {{"💾 서식 파일 다운로드", [] { popup_download_file("학기말종합의견"); }},
       {"💬 우리반 랜덤 세트 생성", [] { popup_random_set_input(); }},
       {"📋 NEIS 붙여넣기", browser_task(BrowserTaskId::neis_hakjjong)}},
      {{"📢 프로그램 안내", [] { open_info_link(); }},
       {"🌐 지역 교육청 변경", [region_label] { popup_region_input(region_label); }}},
  };
}

// The title panel with the heading, the region label and the notice; returns the region label.
QLabel* add_title_panel(QWidget* window) {
  QWidget* panel = create_panel(window, colors.bg);
  set_inner_margins(panel, {11, 11, 4, 4});  // a flat border of 1 inside inner margins 10 and 3
  stack(window, panel, {10, 10, 10, 0}, Fill::x);

  QWidget* heading_row = create_panel(panel, colors.bg);
  stack(panel, heading_row, {0, 0, 0, 5});
  place_in_row(heading_row, create_label(heading_row, "Tamrivo", ft(20), colors.bg));
  QLabel* region_label =
      create_label(heading_row, QString::fromStdString(settings::get_region()), ft(9), colors.bg);
  region_label->setObjectName("region_label");
  place_in_row(heading_row, region_label, {5, 5, 18, 0});

  QLabel* notice =
      create_label(panel, "본 소프트웨어는 교사 업무 지원을 위해 개인이 제작한 비공식 프로그램입니다.",
                   ft(8, false), colors.bg);
  notice->setObjectName("notice");
  stack(panel, notice, {0, 0, 5, 0});
  return region_label;
}

void add_footer(QWidget* window) {
  QLabel* footer = create_label(window, QString::fromStdString(settings::build_settings().footer),
                                ft(8, false), colors.bg);
  footer->setObjectName(footer_name);
  stack(window, footer, {0, 0, 5, 5});
}

}  // namespace

QWidget* setup_main_GUI(const std::string& current_version) {
  QWidget* window = create_modal_window(QString::fromStdString("Tamrivo  V " + current_version));
  window->setObjectName("main_window");
  set_main_window(window);

  QLabel* region_label = add_title_panel(window);
  const ButtonTable buttons = make_button_table(region_label);
  create_basic_card_with_big_button(window, "바로가기", buttons.shortcuts, "NEIS", 9);
  QWidget* evaluation = create_frame(window, "학생 평가 도우미");
  create_sub_card_with_label(evaluation, "행동특성및종합의견", buttons.haengteuk, 0, colors.subcard1);
  create_sub_card_with_label(evaluation, "(교과)학기말종합의견", buttons.hakjjong, 1, colors.subcard2);
  create_basic_card_with_big_button(window, "설정", buttons.settings, "", 3);
  add_footer(window);
  return window;
}

QWidget* main_window() { return current_main_window; }

void set_main_window(QWidget* window) { current_main_window = window; }

}  // namespace tamrivo::gui
