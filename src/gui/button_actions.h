#pragma once

#include <string>

class QWidget;
class QLabel;

namespace tamrivo::gui {

// What the main window's buttons do. Each entry point lives in the file of its
// feature; the main window only binds buttons to them.

// "💾 서식 파일 다운로드": the template dialog of one group ("행동특성및종합의견" or
// "학기말종합의견"). dialogs/template_dialog.cpp
void popup_download_file(const std::string& group);

// "💬 우리반 랜덤 세트 생성". dialogs/random_set_dialog.cpp
void popup_random_set_input();

// "🤖 AI 문장 생성". dialogs/ai_dialog.cpp
void popup_AI_file_input();

// "🌐 지역 교육청 변경". dialogs/region_dialog.cpp
void popup_region_input(QLabel* region_label);

// "📢 프로그램 안내". dialogs/region_dialog.cpp
void open_info_link();

// The six buttons that act in the browser, each run through the task runner.
enum class BrowserTaskId { open_all_urls, neis_favorite, neis_updated, neis_vacation, neis_haengteuk, neis_hakjjong };
// browser_tasks.cpp
void run_browser_task(BrowserTaskId task);

}  // namespace tamrivo::gui
