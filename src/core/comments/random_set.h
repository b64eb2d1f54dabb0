#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tamrivo::comments {

inline constexpr const char* RANDOM_SET_SAVED = "랜덤 평어 세트 파일이 성공적으로 저장되었습니다.";

// The start button of the random set dialog: draws a comment per student and
// subject from the criteria workbook at `filepath` (one sheet per subject) for the
// count typed in `students_cnt`, asks where to save, writes and opens the random set
// workbook ("번호", then one column per sheet; a second sheet "점검" lists what the
// record check found) and finally calls `close_dialog` with RANDOM_SET_SAVED, followed
// by the subjects whose criteria cannot give every student a comment of their own and
// the check's line when it found something. Every failure ends the action through
// raise_exception before anything is written, and `close_dialog` is not called.
void generate_random_set(const std::string& filepath, const std::string& students_cnt,
                         const std::function<void(const std::string& message)>& close_dialog);

// The name proposed for the result: the picked file's name (after the last "/")
// up to its first ".", followed by "_done".
std::string random_set_output_name(const std::string& filepath);

}  // namespace tamrivo::comments
