/*
 * Runs three one-shot navigation tasks, each on whatever browser::driver() returns at the moment
 * of the call, and keeps no state of its own.
 */
#include "core/neis/neis_shortcuts.h"

#include "core/browser/task_runner.h"
#include "core/browser/web_handlers.h"
#include "core/neis/neis_navigation.h"

namespace tamrivo::neis {

void neis_favorite() { neis_click_side_main_button(browser::driver(), "favorite"); }

void neis_updated() {
  neis_click_side_main_button(browser::driver(), "updated");
  browser::find_el(browser::driver(), "div.btn-add").click();
}

void neis_vacation() { neis_go_side_menu(browser::driver(), "복무", "개인근무상황관리"); }

}  // namespace tamrivo::neis
