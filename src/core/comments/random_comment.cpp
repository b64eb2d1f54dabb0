#include "core/comments/random_comment.h"

#include <algorithm>
#include <set>
#include <string>
#include <unordered_set>

#include "core/comments/random_choice.h"
#include "core/interaction.h"
#include "core/record_check/shared_texts.h"
#include "core/text_util.h"
#include "core/workbook/result_workbook.h"

namespace tamrivo::comments {
namespace {

// Every drawn sentence, even one of blanks only, is followed by one blank; the
// whole comment is trimmed at the end. Each sentence loses its tabs as it is added,
// so that a sheet of many criteria does not go over the comment again for each one.
std::string joined_sentence(const std::string& sentence) {
  std::string joined = strip(sentence);
  std::erase(joined, '\t');
  return joined;
}

std::string draw_comment(const std::vector<workbook::SentenceGroup>& groups) {
  std::string comment;
  for (const auto& group : groups) {
    comment += joined_sentence(group.sentences[random_index(group.sentences.size())]);
    comment += ' ';
  }
  return strip(comment);
}

// Redraws of one student before giving up on a comment no one else has: far more than
// the last free comment of a nearly exhausted subject needs on average.
std::size_t redraw_limit(std::size_t possible) { return 64 + 16 * possible; }

// Such a comment could not be saved; drawing it for the whole class first could take
// more memory than the computer has.
void require_fits_cell(const workbook::SubjectCriteria& criteria, const std::string& comment) {
  if (workbook::fits_in_cell(comment)) return;
  raise_exception("'" + criteria.subject +
                  "' 시트에서 만든 평어가 32,767자를 넘습니다.\n"
                  "엑셀 셀 하나에는 32,767자까지만 넣을 수 있으니 문장을 줄여주세요.");
}

}  // namespace

std::size_t distinct_comments(const workbook::SubjectCriteria& criteria, std::size_t cap) {
  std::size_t possible = 1;
  for (const auto& group : criteria.groups) {
    std::set<std::string> sentences;
    for (const auto& sentence : group.sentences) sentences.insert(joined_sentence(sentence));
    if (sentences.empty()) return 0;
    if (possible > cap / sentences.size()) return cap;
    possible *= sentences.size();
  }
  return std::min(possible, cap);
}

std::vector<std::string> draw_subject_comments(const workbook::SubjectCriteria& criteria,
                                               std::size_t students) {
  const std::size_t possible = distinct_comments(criteria, students);
  std::unordered_set<std::string> given;
  std::vector<std::string> comments;
  comments.reserve(students);
  for (std::size_t student = 0; student < students; ++student) {
    std::string comment = draw_comment(criteria.groups);
    for (std::size_t redraw = 0; given.size() < possible && given.contains(record_check::squeezed(comment)) &&
                                 redraw < redraw_limit(possible);
         ++redraw) {
      comment = draw_comment(criteria.groups);
    }
    given.insert(record_check::squeezed(comment));
    require_fits_cell(criteria, comment);
    comments.push_back(std::move(comment));
  }
  return comments;
}

}  // namespace tamrivo::comments
