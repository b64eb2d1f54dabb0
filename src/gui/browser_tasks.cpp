/*
 * Maps a button's task id to the function that does the work and hands it to run_func, so that the
 * main window can name a task without knowing its function.
 */
#include "gui/browser_tasks.h"

#include "core/browser/task_runner.h"
#include "core/neis/neis_paste.h"
#include "core/neis/neis_shortcuts.h"

namespace tamrivo::gui {
namespace {

BrowserTask task_for(BrowserTaskId task) {
  switch (task) {
    case BrowserTaskId::open_all_urls:
      return open_all_urls;
    case BrowserTaskId::neis_favorite:
      return neis_favorite;
    case BrowserTaskId::neis_updated:
      return neis_updated;
    case BrowserTaskId::neis_vacation:
      return neis_vacation;
    case BrowserTaskId::neis_haengteuk:
      return neis_haengteuk;
    case BrowserTaskId::neis_hakjjong:
      return neis_hakjjong;
  }
  // Reached only when the id holds a value outside the six enumerators.
  return nullptr;
}

}  // namespace

void run_browser_task(BrowserTaskId task) { run_func(task_for(task)); }

}  // namespace tamrivo::gui
