#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tamrivo::record_check {

// A text as it is compared with others: runs of blanks, tabs and line breaks made one
// blank, white space at both ends removed.
std::string squeezed(std::string_view text);

// Texts (by their index) that share what `text` holds.
struct SharedGroup {
  std::vector<std::size_t> members;
  std::string text;
};

// The texts of one class (or one subject), squeezed once and compared whole once. The
// texts must outlive it.
class SharedTexts {
 public:
  explicit SharedTexts(const std::vector<std::string_view>& texts);

  // Whole texts that two or more texts hold, in the order of their first holder.
  // Blank texts are left out.
  std::vector<SharedGroup> identical() const;

  // Sentences that stand in more than 30 % of the non-blank texts, and in at least 3,
  // in the order of their first holder. A sentence ends at ".", "!", "?" or "。" before
  // a blank or the end; one shorter than 12 characters is too common to mean anything.
  // A sentence whose holders all hold the same whole text is left to identical().
  std::vector<SharedGroup> common_sentences() const;

 private:
  std::vector<std::string_view> squeezed_;  // the text itself when it is squeezed already
  std::vector<std::string> owned_;
  std::vector<std::size_t> whole_;  // one number per distinct squeezed text
  std::size_t distinct_ = 0;
  std::size_t non_blank_ = 0;
};

}  // namespace tamrivo::record_check
