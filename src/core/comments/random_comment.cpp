#include "core/comments/random_comment.h"

#include <string>

#include "core/comments/random_choice.h"
#include "core/interaction.h"
#include "core/text_util.h"
#include "core/xlsx/workbook.h"

namespace tamrivo::comments {
namespace {

// Every drawn sentence, even one of blanks only, is followed by one blank; the
// whole comment is trimmed at the end. Each sentence loses its tabs as it is added,
// so that a sheet of many criteria does not go over the comment again for each one.
std::string draw_comment(const std::vector<SentenceGroup>& groups) {
  std::string comment;
  for (const auto& group : groups) {
    std::string sentence = strip(group.sentences[random_index(group.sentences.size())]);
    std::erase(sentence, '\t');
    comment += sentence;
    comment += ' ';
  }
  return strip(comment);
}

// Such a comment could not be saved; drawing it for the whole class first could take
// more memory than the computer has.
void require_fits_cell(const SubjectCriteria& criteria, const std::string& comment) {
  if (xlsx::fits_in_cell(comment)) return;
  raise_exception("'" + criteria.subject +
                  "' 시트에서 만든 평어가 32,767자를 넘습니다.\n"
                  "엑셀 셀 하나에는 32,767자까지만 넣을 수 있으니 문장을 줄여주세요.");
}

}  // namespace

std::vector<std::string> draw_subject_comments(const SubjectCriteria& criteria, std::size_t students) {
  std::vector<std::string> comments;
  comments.reserve(students);
  for (std::size_t student = 0; student < students; ++student) {
    comments.push_back(draw_comment(criteria.groups));
    require_fits_cell(criteria, comments.back());
  }
  return comments;
}

}  // namespace tamrivo::comments
