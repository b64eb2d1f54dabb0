/*
 * Starts three browser tasks on the session from driver(), leaving tab switching, dialog closing
 * and menu search to the navigation functions.
 */
#include "core/neis/neis_shortcuts.h"

#include "core/browser/task_runner.h"
#include "core/browser/web_handlers.h"
#include "core/neis/neis_navigation.h"

namespace tamrivo {

void neis_favorite() { neis_click_side_main_button(driver(), "favorite"); }

void neis_updated() {
  neis_click_side_main_button(driver(), "updated");
  find_el(driver(), "div.btn-add").click();
}

void neis_vacation() { neis_go_side_menu(driver(), "복무", "개인근무상황관리"); }

}  // namespace tamrivo
