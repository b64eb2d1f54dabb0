#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/record_check/record_check.h"
#include "core/workbook/result_workbook.h"

namespace tamrivo::record_check {

// The second sheet of a workbook the program wrote itself: "점검" with "번호", ("과목"),
// "항목", "내용", one row per finding (several students' numbers in one cell).
workbook::ResultSheet check_sheet(const std::vector<Finding>& findings, bool with_subject);

// How many students the findings name, each counted once.
std::size_t students_named(const std::vector<Finding>& findings);

// "점검에서 N명의 문장을 확인해 주세요. (엑셀의 '점검' 시트)" for the closing box; "" when
// no student is named.
std::string closing_line(const std::vector<Finding>& findings);

}  // namespace tamrivo::record_check
