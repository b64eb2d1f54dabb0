#pragma once

namespace tamrivo::gui {

// The six buttons of the main window that act in the browser.
enum class BrowserTaskId {
  open_all_urls,
  neis_favorite,
  neis_updated,
  neis_vacation,
  neis_haengteuk,
  neis_hakjjong
};

// Runs the task through the task runner, which reports its errors itself.
void run_browser_task(BrowserTaskId task);

}  // namespace tamrivo::gui
