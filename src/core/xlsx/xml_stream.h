#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamrivo::workbook::detail {

// A forward-only reader of one XML part in a single pass, for parts too large to
// hold as a tree (worksheets, shared strings). Names are local names (the namespace
// prefix removed). Document type declarations are refused, so no entity can expand;
// only the predefined and numeric character references are decoded. Malformed XML
// throws WorkbookError naming `part`.
class XmlStream {
 public:
  enum class Event { start, end, text, done };
  // A whole document has one root element; a fragment is a run of balanced
  // elements cut out of a document's content, without comments, CDATA sections or
  // processing instructions.
  enum class Kind { document, fragment };

  XmlStream(std::string_view xml, std::string part, Kind kind = Kind::document);

  Event next();

  // The element of the last start or end event.
  std::string_view name() const { return name_; }
  // An attribute of the last start event, decoded, or nothing.
  std::optional<std::string> attribute(std::string_view local_name) const;
  // The character data of the last text event, decoded and appended to `out`.
  void append_text(std::string& out) const;
  // Open elements: after a start event including that element, after an end event
  // without it (also for an empty element such as <c/>).
  std::size_t depth() const { return open_.size(); }

 private:
  [[noreturn]] void fail() const;
  Event read_markup();
  Event read_start_tag();
  Event read_end_tag();
  bool read_text();
  void skip_past(std::string_view terminator);
  void append_decoded(std::string_view raw, std::string& out) const;
  std::size_t decode_reference(std::string_view raw, std::size_t at, char*& written) const;
  std::size_t decode_character_reference(std::string_view raw, std::size_t at, char*& written) const;
  std::string_view read_name();
  void skip_blanks();

  std::string_view xml_;
  std::string part_;
  std::size_t pos_ = 0;
  std::vector<std::string_view> open_;
  std::vector<std::pair<std::string_view, std::string_view>> attributes_;
  std::string_view name_;
  std::string_view raw_text_;
  bool raw_is_cdata_ = false;
  bool pending_end_ = false;
  bool fragment_ = false;
  bool seen_root_ = false;
};

std::string_view local_name(std::string_view qualified);

}  // namespace tamrivo::workbook::detail
