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
// comments), the student count the page showed, and how each of its rows went.
struct GridPass {
  std::string subject;
  std::size_t count = 0;
  DoneSet done;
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

}  // namespace tamrivo::neis
