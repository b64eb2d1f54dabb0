#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core/webdriver/webdriver.h"

namespace tamrivo::neis {

// Walking NEIS in its tab. Every operation finds NEIS's generic controls by their CSS
// classes and picks among them by visible text. A level or button that nothing
// matches clicks nothing and the operation goes on, except where going on would type
// into the wrong page or leave the typed texts unsaved (said at each); waits that run
// out fail with WebDriverError "timeout", and nothing but the dialog check is caught here.

// Closes every open NEIS dialog: Escape to each, then Return to the message dialog
// that NEIS asks with. No dialog within 1 s means there is nothing to close.
void neis_clear_popups(const webdriver::Session& driver);

// Makes the NEIS tab current, closes dialogs and presses the side button `button_name`
// ("favorite", "updated", "mymenu").
void neis_click_side_main_button(const webdriver::Session& driver, std::string_view button_name);

// Opens an item of "mymenu": the first collapsed folder containing `level1`, then the
// first leaf containing `level2`. That leaf is waited for: without it the walk fails
// with "timeout", since NEIS would still show whatever page was open before.
void neis_go_side_menu(const webdriver::Session& driver, std::string_view level1, std::string_view level2);

// Opens a page through the top menu: bar item and group by contained text, the group's
// item by contained text, then the side navigation leaf whose title equals `level4`.
// That leaf is waited for: without it the walk fails with "timeout", since NEIS would
// still show whatever page was open before.
void neis_go_menu(const webdriver::Session& driver, std::string_view level1, std::string_view level2,
                  std::string_view level3, std::string_view level4);

// Presses the first page button whose text equals `button_name`, then gives NEIS 2 s;
// false when no button has that text.
bool neis_click_btn(const webdriver::Session& driver, std::string_view button_name);

// Presses "저장" of the page whose grid `grid_name` names. Without that button the
// typed texts would be lost on leaving the page while the task claims success, so it
// fails with std::runtime_error telling the teacher to save them by hand.
void neis_save(const webdriver::Session& driver, std::string_view grid_name);

// How long a queried grid may take to come after the 2 s pause of "조회".
inline constexpr std::chrono::milliseconds query_answer_limit = std::chrono::seconds(30);

// Presses "조회" (with its 2 s pause) and waits until the page shows the grid of this
// query: NEIS may keep the previous grid and count on screen until it answers, and
// typing then would fill the wrong grid. The grid's first row and the student count,
// as shown before the press, must have been replaced or changed (or a first row has
// appeared where there was none). Fails with std::runtime_error naming `grid_name`
// when that has not happened within `limit` after the pause.
void neis_query(const webdriver::Session& driver, std::string_view grid_name,
                std::chrono::milliseconds limit = query_answer_limit);

// Opens the last subject combo box and clicks the first option whose text equals
// `subject`. When `subject` or any of `required_options` is no option, fails through
// raise_exception naming it, before anything is clicked in the list; otherwise a
// column of the teacher's workbook would fill the grid of whatever subject NEIS shows.
void neis_select_dropdown(const webdriver::Session& driver, const std::string& subject,
                          const std::vector<std::string>& required_options = {});

}  // namespace tamrivo::neis
