#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/comments/criteria_sheet.h"

namespace tamrivo::comments {

// One subject's comments for students 1..N: for each student, one sentence drawn
// uniformly (with replacement) from every criterion in order, joined by single
// blanks. Each sentence is trimmed of white space and loses its tabs; line breaks
// inside it stay. A subject without criteria gives empty comments. A comment longer
// than one spreadsheet cell holds ends the action through raise_exception.
std::vector<std::string> draw_subject_comments(const SubjectCriteria& criteria, std::size_t students);

}  // namespace tamrivo::comments
