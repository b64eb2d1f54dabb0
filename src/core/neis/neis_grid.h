#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/webdriver/webdriver.h"
#include "core/workbook/student_table.h"

namespace tamrivo::neis {

// How a row of the page was handled.
enum class RowOutcome {
  typed,          // its text went in, and its text area was seen holding it
  inserted,       // its text was inserted as one input, still to be seen in the area
  keyed,          // its text was typed key by key, still to be seen in the area
  cut_short,      // its text area was seen holding only part of the text, or none of it
  already_there,  // its text area held the text already (a second run), so nothing was typed
  no_text,        // the student table has no row for its number: passed over
};

// The student numbers, as the page shows them, that one pass over a grid has handled,
// each with how.
using DoneSet = std::map<std::string, RowOutcome>;

// Number cells of a grid row.
inline constexpr std::string_view behaviour_number_cell = "div.cl-control.cl-default-cell";
inline constexpr std::string_view semester_number_cell =
    "div.cl-grid-cell.cl-grid-cell-inherit.text-underline";

// A fill loop whose done set has not grown for this long stops with a failure.
inline constexpr auto fill_stall_limit = std::chrono::seconds(10);

// One filling step on the row that NEIS has selected: puts that student's text from
// `text_column` into the row's text area (after one blank when it holds other text
// already; not at all when it holds or ends with that text) and sends Tab, which makes
// NEIS select the next row. The text goes in as one inserted input while the session
// allows it (Session::insert_text), else key by key; the next step's read looks at the
// text in its area, or, when a grid that re-uses its row elements no longer shows the
// row, at what the last input into that area left. An inserted text that the page did
// not take at all gets that row typed by keys, and the session types by keys from then
// on; a grid's first inserted text is looked at before its row is left, so that such a
// page gets no row left behind, and again after. A text the area holds only part of (a
// length limit, while typing or when Tab leaves the row), or that left the page
// untaken, is cut short. While texts are inserted, the page script that reads a step
// runs by value through the same pass-through, which costs the driver less. The row's
// number is read in the same page script that focuses its text area, and again one
// turn of the page's event loop after the focus: a row that a re-drawing grid gave to
// another student meanwhile is not typed into, and the next step looks again; an
// editor that selects its text on focus has the caret put back at the end. A number
// that is in `done` already means the selection has not moved yet: the page first
// gets one turn of its event loop to finish the Tab, then after 0.5 s the row is looked
// at again, and Tab is sent again if it still has not moved. A number is added to
// `done` only once its text has been sent. Any failure ends the step silently; returns
// `done`.
DoneSet& neis_fill_row(const webdriver::Session& driver, DoneSet& done, const workbook::StudentTable& table,
                       const std::string& text_column, std::string_view number_cell) noexcept;

// The student count shown by `count_element`: its text must be a whole number,
// blanks around it allowed; fails with std::runtime_error otherwise.
std::size_t student_count(const webdriver::Element& count_element);

// The length limit that the grid's text areas show (their maxlength), if they show one.
std::optional<std::size_t> grid_text_limit(const webdriver::Session& driver);

// The progress window of one paste while it lives: how far its grid is, and the
// teacher's request to stop. Taken away when it ends, marked as failed when a failure
// ends it.
class PasteProgress {
 public:
  PasteProgress() = default;
  ~PasteProgress();
  PasteProgress(const PasteProgress&) = delete;
  PasteProgress& operator=(const PasteProgress&) = delete;

  // "{label} 입력 중 12/30 · 12번" (without the number before the first row), which
  // also lets the program's windows answer, the stop button among them.
  void show(std::string_view label, std::size_t done, std::size_t count, std::string_view number) const;
  bool stop_requested() const;

 private:
  int failures_before_ = std::uncaught_exceptions();
};

// A grid as a fill left it: how each handled row went, and whether the teacher
// stopped the fill before every student was handled.
struct GridFill {
  DoneSet done;
  bool stopped = false;
};

// Fills the grid from the selected row on until `count` distinct students have been
// handled, showing each step in `progress` under `label`. A stop request is looked at
// before every step, so a stop types no more rows than the one being typed.
// Fails with std::runtime_error when no student has been handled for fill_stall_limit
// (two rows with the same number, a count higher than the rows, no selected row, a
// closed window).
GridFill neis_fill_grid(const webdriver::Session& driver, const workbook::StudentTable& table,
                        const std::string& text_column, std::string_view number_cell, std::size_t count,
                        const PasteProgress& progress, std::string_view label);

}  // namespace tamrivo::neis
