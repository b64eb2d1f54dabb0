#pragma once

#include <string>
#include <vector>

namespace tamrivo::workbook {

// A blank workbook that the program hands out, kept in the resource folder as
// "resources/(서식){file_name}.xlsx".
struct TemplateFile {
  std::string file_name;    // e.g. "AI 문장 생성"
  std::string title;        // the section heading of the template dialog
  std::string description;  // what the teacher must know about its layout
};

// The two templates of a group ("행동특성및종합의견" or "학기말종합의견") in the order the
// template dialog shows them; none for any other group.
const std::vector<TemplateFile>& template_files(const std::string& group);

// "{group} 서식 파일 다운로드"
std::string template_dialog_title(const std::string& group);

// Lets the teacher save one template: the save dialog, a byte-for-byte copy that
// replaces the chosen file only once complete, opening the copy, and the "완료" box.
// Cancelling is silent; a failure shows the "오류" box. Never throws.
void download_template(const std::string& file_name);

}  // namespace tamrivo::workbook
