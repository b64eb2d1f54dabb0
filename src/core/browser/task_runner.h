#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/webdriver/webdriver.h"

namespace tamrivo::browser {

// A browser task: works on driver() and reports failure by throwing.
using BrowserTask = std::function<void()>;

// What a task does before any browser step: reads and checks the teacher's files and
// asks what it must, so that a wrong file is told before the browser opens or moves.
// Gives the browser task, or nothing when the teacher called the task off (which ends
// it without a box).
using TaskPreparation = std::function<std::optional<BrowserTask>()>;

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
// the outcome in a message box: the success box, or the task's own final box. A
// failure the teacher has been shown already (UserError: their own mistake, which
// they can mend) ends the task with that box only; other failures get the runner's
// boxes. No error leaves it. A request that arrives while a task runs does nothing.
void run_func(const BrowserTask& func);

// run_func for a task that prepares itself first: `prepare` runs with the input grab
// and driver_lock held, before open_eduptl.
void run_prepared(const TaskPreparation& prepare);

// Called by a task that run_func runs: when the task ends without failing, `box` is
// shown instead of the success box.
void end_task_with(FinalBox box);
// Called by a task that the teacher called off on its way: it ends without a box.
void end_task_quietly();

// Makes sure a browser session exists and shows the work portal, logged in.
void open_eduptl();

// The large shortcut: 에듀파인 and NEIS in new tabs, then back to the work portal.
void open_all_urls();

namespace test_hooks {
// The session run_func keeps, or nullptr.
webdriver::Session* current_driver();
// Replaces the kept session (nullptr forgets it).
void set_driver(std::unique_ptr<webdriver::Session> session);
// Hands the kept session over, keeping none.
std::unique_ptr<webdriver::Session> take_driver();
}  // namespace test_hooks

}  // namespace tamrivo::browser
