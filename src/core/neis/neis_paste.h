#pragma once

#include <optional>
#include <string>

#include "core/browser/task_runner.h"
#include "core/neis/neis_grid.h"
#include "core/neis/paste_report.h"
#include "core/webdriver/webdriver.h"
#include "core/workbook/student_table.h"

namespace tamrivo::neis {

// The paste tasks of the two "📋 NEIS 붙여넣기" buttons, for run_prepared. Each first
// asks for the teacher's workbook and reads and checks it, before any browser step: a
// cancelled chooser ends the task quietly; a workbook that cannot serve (not .xlsx,
// columns missing, no student to type, a text that cannot be typed) ends it with one
// box naming what to mend. The texts to type then go through the record check: with
// anything found, "입력 전 점검" asks whether to type them as they are (취소 ends the
// task with nothing typed and no other box). Then the browser steps follow; a grid
// whose text areas show a smaller length limit than NEIS keeps gets its texts checked
// against it once open, asking only about what that adds. The progress window is on
// top while rows are typed; the teacher's stop ends the paste between two rows, before
// "저장".

// 행동특성및종합의견: the workbook ("번호", "내용"), then the page, "조회", and the grid
// filled from the row NEIS selected, then saved. Ends with paste_report's box when
// not every text went in, with stop_report's when the teacher stopped it.
std::optional<browser::BrowserTask> neis_haengteuk();

// 학기말종합의견: the workbook ("번호" and one column per subject), then the page, and
// each subject's grid filled and saved in column order. Every column must name a
// subject of the combo box; this is checked before anything is typed. Ends with
// paste_report's box, per subject, when not every text went in, with stop_report's
// when the teacher stopped it.
std::optional<browser::BrowserTask> neis_hakjjong();

// Fills the grid of the subject that the page shows with the column `subject`, saves
// it and accepts NEIS's two message dialogs with Return; returns how its rows went.
// Stopped by the teacher, it leaves the grid unsaved.
GridPass neis_fill_subject_contents(const webdriver::Session& driver, const std::string& subject,
                                    const workbook::StudentTable& table, const PasteProgress& progress,
                                    std::string_view label);

}  // namespace tamrivo::neis
