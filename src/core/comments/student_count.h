#pragma once

#include <cstddef>
#include <string_view>

namespace tamrivo::comments {

// The most students one random set is drawn for; a class is far smaller, and the
// bound keeps a mistyped count from running for hours.
inline constexpr std::size_t MAX_STUDENTS = 200;

// The count field's text as a number of students: a whole decimal number with
// blanks around it and an optional sign ("25", " +3 ", "-2"). Zero and negative
// counts give no students. Anything else, and counts over MAX_STUDENTS, end the
// action through raise_exception.
std::size_t read_student_count(std::string_view text);

}  // namespace tamrivo::comments
