#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/workbook/criteria_workbook.h"

namespace tamrivo::comments {

// One subject's comments for students 1..N: for each student, one sentence drawn
// uniformly (with replacement) from every criterion in order, joined by single
// blanks. Each sentence is trimmed of white space and loses its tabs; line breaks
// inside it stay. A subject without criteria gives empty comments. A comment longer
// than one spreadsheet cell holds ends the action through raise_exception.
// No two students get the same comment (blanks squeezed) while the criteria can still
// make one that no one has: a student whose comment is taken draws all of it again, a
// bounded number of times, each draw still uniform within its groups.
std::vector<std::string> draw_subject_comments(const workbook::SubjectCriteria& criteria,
                                               std::size_t students);

// How many different comments the criteria can make (different sentences per group
// multiplied), counted up to `cap`.
std::size_t distinct_comments(const workbook::SubjectCriteria& criteria, std::size_t cap);

}  // namespace tamrivo::comments
