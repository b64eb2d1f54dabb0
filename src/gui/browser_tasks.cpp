#include "gui/browser_tasks.h"

#include "core/browser/task_runner.h"
#include "core/neis/neis_paste.h"
#include "core/neis/neis_shortcuts.h"

namespace tamrivo::gui {
namespace {

browser::BrowserTask task_for(BrowserTaskId task) {
  switch (task) {
    case BrowserTaskId::open_all_urls:
      return browser::open_all_urls;
    case BrowserTaskId::neis_favorite:
      return neis::neis_favorite;
    case BrowserTaskId::neis_updated:
      return neis::neis_updated;
    case BrowserTaskId::neis_vacation:
      return neis::neis_vacation;
    case BrowserTaskId::neis_haengteuk:
      return neis::neis_haengteuk;
    case BrowserTaskId::neis_hakjjong:
      return neis::neis_hakjjong;
  }
  return nullptr;
}

}  // namespace

void run_browser_task(BrowserTaskId task) { browser::run_func(task_for(task)); }

}  // namespace tamrivo::gui
