#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/webdriver/webdriver.h"

namespace tamrivo::browser {

// A browser task: works on driver() and reports failure by throwing.
using BrowserTask = std::function<void()>;

// The one browser session of the program. Inside a task run by run_func it always
// exists; elsewhere std::logic_error when there is none.
webdriver::Session& driver();

// The box that ends a task which has more to tell than that it is done.
struct FinalBox {
  bool is_error = false;
  std::string title;
  std::string text;
};

// Runs `func` with the input grab and driver_lock held, after open_eduptl, and tells
// the outcome in a message box: the success box, or the task's own final box. No
// error leaves it. A request that arrives while a task runs does nothing.
void run_func(const BrowserTask& func);

// Called by a task that run_func runs: when the task ends without failing, `box` is
// shown instead of the success box.
void end_task_with(FinalBox box);

// Makes sure a browser session exists and shows the work portal, logged in.
void open_eduptl();

// The large shortcut: 에듀파인 and NEIS in new tabs, then back to the work portal.
void open_all_urls();

namespace test_hooks {
// The session run_func keeps, or nullptr.
webdriver::Session* current_driver();
// Replaces the kept session (nullptr forgets it).
void set_driver(std::unique_ptr<webdriver::Session> session);
}  // namespace test_hooks

}  // namespace tamrivo::browser
