/*
 * Assembles the main window from top to bottom: title panel, shortcut card, evaluation card,
 * settings card and footer. The title panel comes first because the region label it returns is
 * captured by the command that changes the region. Button commands either open a dialog directly
 * or go through run_browser_task. The window is also kept in a file-wide pointer, which
 * main_window() hands out to other code.
 */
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

// Does not own the window; it turns null by itself when the window is deleted.
QPointer<QWidget> current_main_window;

constexpr const char* footer_name = "footer";

// The buttons of the main window by section, each bound to its action.
struct ButtonTable {
  // make_button_table fills these lists by position, so a change in the order here must be made
  // there too.
  ButtonList shortcuts;
  ButtonList haengteuk;
  ButtonList hakjjong;
  ButtonList settings;
};

// The task is captured by value, so the command stays valid after the table that held it is gone.
Command browser_task(BrowserTaskId task) {
  return [task] { run_browser_task(task); };
}

// The region command keeps the plain label pointer, so the label must still exist when the button
// is pressed; both belong to the same window.
ButtonTable make_button_table(QLabel* region_label) {
  return {
      {{"📌📌📌\n\n업무포털\n에듀파인\n나이스", browser_task(BrowserTaskId::open_all_urls),
        "업무포털, 에듀파인, 나이스를 브라우저에 한꺼번에 엽니다"},
       {"⭐ 즐겨찾기", browser_task(BrowserTaskId::neis_favorite), "나이스의 즐겨찾기 메뉴를 엽니다"},
       {"🔔 나의 할 일", browser_task(BrowserTaskId::neis_updated), "나이스의 나의 할 일 목록을 엽니다"},
       {"👤 근무상황관리", browser_task(BrowserTaskId::neis_vacation), "나이스의 근무상황관리 화면을 엽니다"}},
      {{"💾 서식 파일 다운로드", [] { popup_download_file("행동특성및종합의견"); },
        "AI 문장 생성과 붙여넣기에 쓰는 엑셀 서식 파일을 내려받습니다"},
       {"🤖 AI 문장 생성", [] { popup_AI_file_input(); },
        "학생별 특성을 적은 엑셀 파일로 AI가 행동특성및종합의견을 씁니다"},
       {"📋 NEIS 붙여넣기", browser_task(BrowserTaskId::neis_haengteuk),
        "엑셀 파일을 골라 나이스 행동특성및종합의견 화면에 붙여 넣습니다"}},
      {{"💾 서식 파일 다운로드", [] { popup_download_file("학기말종합의견"); },
        "랜덤 세트 생성과 붙여넣기에 쓰는 엑셀 서식 파일을 내려받습니다"},
       {"💬 우리반 랜덤 세트 생성", [] { popup_random_set_input(); },
        "평가기준별 문장 엑셀 파일로 우리반 학기말종합의견 세트를 만듭니다"},
       {"📋 NEIS 붙여넣기", browser_task(BrowserTaskId::neis_hakjjong),
        "엑셀 파일을 골라 나이스 학기말종합의견 화면에 과목별로 붙여 넣습니다"}},
      {{"📢 프로그램 안내", [] { open_info_link(); }, "프로그램 안내 페이지를 웹 브라우저로 엽니다"},
       {"🌐 지역 교육청 변경", [region_label] { popup_region_input(region_label); },
        "업무포털과 나이스를 열 지역 교육청을 바꿉니다"}},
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
  // get_region may show a box on the first start, so building this label can wait for the teacher.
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

// The version and the support address, below the region button of the settings card.
void add_about_line(QWidget* settings_card) {
  const auto& build = settings::build_settings();
  QLabel* about = create_label(
      settings_card, QString::fromStdString("버전 " + build.version + " · 문의 " + build.support_email),
      ft(8, false), colors.maincard);
  about->setObjectName("about_line");
  // The cell is fixed, while the region button gets its place from being second in the settings
  // list. Reordering or adding settings buttons means checking this position again.
  place_in_grid(settings_card, about, 1, 1, {5, 5, 0, 0});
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
  // Must come before add_title_panel: the region is read there, and a box shown on the first start
  // needs this window as its owner.
  set_main_window(window);

  QLabel* region_label = add_title_panel(window);
  // The table can be local because its commands carry their own copies of what they use.
  const ButtonTable buttons = make_button_table(region_label);
  create_basic_card_with_big_button(window, "바로가기", buttons.shortcuts, "NEIS", 9);
  QWidget* evaluation = create_frame(window, "학생 평가 도우미");
  create_sub_card_with_label(evaluation, "행동특성및종합의견", buttons.haengteuk, 0, colors.subcard1);
  create_sub_card_with_label(evaluation, "(교과)학기말종합의견", buttons.hakjjong, 1, colors.subcard2);
  create_basic_card_with_big_button(window, "설정", buttons.settings, "", 3);
  // Takes the last widget named "card_content", which is the settings card only while that card is
  // the latest one built. A card added after it would receive the about line instead, and last()
  // needs at least one match.
  add_about_line(window->findChildren<QWidget*>("card_content", Qt::FindChildrenRecursively).last());
  add_footer(window);
  return window;
}

// Null before set_main_window has run and again after the window is deleted, so callers must allow
// for it.
QWidget* main_window() { return current_main_window; }

// Replaces the remembered window without deleting the former one or taking ownership of the new
// one.
void set_main_window(QWidget* window) { current_main_window = window; }

}  // namespace tamrivo::gui
