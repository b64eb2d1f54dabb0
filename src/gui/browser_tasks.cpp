#include "gui/browser_tasks.h"

#include "core/browser/task_runner.h"
#include "core/neis/neis_paste.h"
#include "core/neis/neis_shortcuts.h"

namespace tamrivo::gui {
namespace {

// The shortcuts go to the browser at once; the paste tasks read the workbook first.
browser::TaskPreparation task_for(BrowserTaskId task) {
  const auto at_once = [](browser::BrowserTask func) { return [func] { return std::optional(func); }; };
  switch (task) {
    case BrowserTaskId::open_all_urls:
      return at_once(browser::open_all_urls);
    case BrowserTaskId::neis_favorite:
      return at_once(neis::neis_favorite);
    case BrowserTaskId::neis_updated:
      return at_once(neis::neis_updated);
    case BrowserTaskId::neis_vacation:
      return at_once(neis::neis_vacation);
    case BrowserTaskId::neis_haengteuk:
      return neis::neis_haengteuk;
    case BrowserTaskId::neis_hakjjong:
      return neis::neis_hakjjong;
  }
  return nullptr;
}

}  // namespace

void run_browser_task(BrowserTaskId task) { browser::run_prepared(task_for(task)); }

}  // namespace tamrivo::gui
