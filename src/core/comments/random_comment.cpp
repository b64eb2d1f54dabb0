#include "core/comments/random_comment.h"

#include <string>

#include "core/comments/random_choice.h"
#include "core/text_util.h"

namespace tamrivo {
namespace {

// Every drawn sentence, even one of blanks only, is followed by one blank; the
// whole comment is trimmed at the end.
std::string draw_comment(const std::vector<SentenceGroup>& groups) {
  std::string comment;
  for (const auto& group : groups) {
    comment += strip(group.sentences[random_index(group.sentences.size())]);
    comment += ' ';
    std::erase(comment, '\t');
  }
  return strip(comment);
}

}  // namespace

std::vector<std::string> draw_subject_comments(const SubjectCriteria& criteria, std::size_t students) {
  std::vector<std::string> comments;
  comments.reserve(students);
  for (std::size_t student = 0; student < students; ++student)
    comments.push_back(draw_comment(criteria.groups));
  return comments;
}

}  // namespace tamrivo
