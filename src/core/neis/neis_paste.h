#pragma once

#include <string>

#include "core/neis/paste_report.h"
#include "core/webdriver/webdriver.h"
#include "core/workbook/student_table.h"

namespace tamrivo::neis {

// The paste tasks of the two "📋 NEIS 붙여넣기" buttons; run_func runs them on driver().

// 행동특성및종합의견: opens the page, queries it, reads the teacher's workbook (columns
// "번호", "내용") and fills the grid from the row NEIS selected, then saves. Ends with
// paste_report's box when not every text went in.
void neis_haengteuk();

// 학기말종합의견: opens the page, reads the teacher's workbook ("번호" and one column per
// subject) and fills and saves each subject's grid in column order. Every column must
// name a subject of the combo box; this is checked before anything is typed. Ends with
// paste_report's box, per subject, when not every text went in.
void neis_hakjjong();

// Fills the grid of the subject that the page shows with the column `subject`, saves
// it and accepts NEIS's two message dialogs with Return; returns how its rows went.
GridPass neis_fill_subject_contents(const webdriver::Session& driver, const std::string& subject,
                                    const workbook::StudentTable& table);

}  // namespace tamrivo::neis
