#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/browser/task_runner.h"
#include "core/neis/neis_grid.h"
#include "core/workbook/student_table.h"

namespace tamrivo::neis {

// One filled grid: the subject whose column was typed (empty for the behavioural
// comments), the student count the page showed, how each of its rows went, and
// whether the teacher stopped it (then it was not saved).
struct GridPass {
  std::string subject;
  std::size_t count = 0;
  DoneSet done;
  bool stopped = false;
};

// The final word of a paste over `passes` with `table`. Nothing when every row of the
// page got its text and every student of the workbook was on the page (the usual
// success box then). Otherwise a box that counts the students typed of the rows on
// the page and names the workbook rows left out and why, the workbook numbers not on
// the page, the page numbers without a text and those whose text was cut short, per
// subject: an "오류" box when not one text is in NEIS, an information box when some
// are.
std::optional<browser::FinalBox> paste_report(const workbook::StudentTable& table,
                                              const std::vector<GridPass>& passes);

// The final word of a paste that the teacher stopped in grid `stopped_in` (nothing
// when the stop came between two subjects), after the grids `saved` were saved: how
// many students of that grid were typed and are on the NEIS page unsaved, what to do
// with them, and for the end-of-semester comments which subjects were saved and which
// were not started (`not_started`).
browser::FinalBox stop_report(const std::vector<GridPass>& saved, const std::optional<GridPass>& stopped_in,
                              const std::vector<std::string>& not_started);

}  // namespace tamrivo::neis
