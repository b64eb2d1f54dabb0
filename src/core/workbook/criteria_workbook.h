#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/xlsx/workbook.h"

namespace tamrivo::workbook {

// The candidate sentences under one evaluation criterion ("#" row) of a subject.
struct SentenceGroup {
  std::size_t criterion_row = 0;  // sheet row as the teacher sees it (from 1)
  std::vector<std::string> sentences;
};

// One sheet of the criteria workbook: the subject and its criteria in row order.
struct SubjectCriteria {
  std::string subject;
  std::vector<SentenceGroup> groups;
};

// Reads one criteria sheet. Only rows without an empty cell up to the sheet's widest
// used column count; of those, a column-A text containing "#" opens a criterion and
// the texts below it, up to the next criterion, are its sentences. Rows before the
// first criterion are ignored. A column-A value that is not text, a criterion without
// sentences, or a sheet without a single criterion ends the action through
// raise_exception naming the sheet (and the row).
SubjectCriteria read_subject_criteria(const xlsx::Sheet& sheet);

// Every sheet of the criteria workbook `filepath`, in tab order; a workbook that cannot
// be read or has no sheet ends the action through raise_exception.
std::vector<SubjectCriteria> read_criteria_workbook(const std::string& filepath);

}  // namespace tamrivo::workbook
