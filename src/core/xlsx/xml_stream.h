#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamrivo::xlsx::detail {

std::string_view local_name(std::string_view qualified);

// Appends character data as XML reads it: references decoded, the line ends \r\n
// and \r made \n. False, with `out` as it was, for a reference XML does not know.
bool append_xml_decoded(std::string_view raw, std::string& out);

// Where the bytes of a part come from, a piece at a time.
class XmlSource {
 public:
  virtual ~XmlSource() = default;
  // Writes up to `room` (more than 0) further bytes into `out`; 0 at the end.
  virtual std::size_t read(char* out, std::size_t room) = 0;
};

// A forward-only reader of one XML part in a single pass, for parts too large to
// hold as a tree (worksheets, shared strings). Names are local names (the namespace
// prefix removed). Document type declarations are refused, so no entity can expand;
// only the predefined and numeric character references are decoded. Malformed XML
// throws WorkbookError naming `part`. From a source, the XML is held only in a
// window that moves along (and grows only to hold one long token, a text say).
class XmlStream {
 public:
  enum class Event { start, end, text, done };
  // A whole document has one root element; a fragment is a run of balanced
  // elements cut out of a document's content, without comments, CDATA sections or
  // processing instructions.
  enum class Kind { document, fragment };

  XmlStream(std::string_view xml, std::string part, Kind kind = Kind::document);
  // `window` is how much of the part is held at first.
  XmlStream(XmlSource& source, std::string part, std::size_t window = std::size_t{1} << 18);

  Event next();

  // The element of a start or end event, until the next call.
  std::string_view name() const { return name_; }
  // An attribute of the last start event, decoded, or nothing; valid until the next
  // call.
  std::optional<std::string_view> attribute(std::string_view local_name) const;
  // Calls visit(local name, decoded value) for each attribute of the last start
  // event; the value is valid during the call.
  template <typename Visit>
  void for_each_attribute(Visit visit) const {
    for (const auto& attribute : attributes_) visit(local_name(attribute.name), decoded(attribute));
  }
  // The character data of a text event, decoded and appended to `out`, until the
  // next call.
  void append_text(std::string& out) const;
  // Open elements: after a start event including that element, after an end event
  // without it (also for an empty element such as <c/>).
  std::size_t depth() const { return open_ends_.size(); }
  // Where the last event ended, counted from the start of a text read whole.
  std::size_t offset() const { return pos_; }

 private:
  struct NeedMore {};
  struct Attribute;
  std::string_view decoded(const Attribute& attribute) const;
  [[noreturn]] void fail() const;
  // At the end of what the window holds: fails at the end of the part, else asks
  // next() for more.
  [[noreturn]] void end_of_window() const;
  bool refill();
  Event read_token();
  std::string_view innermost() const;
  Event read_markup();
  Event read_start_tag();
  Event read_end_tag();
  bool read_text();
  void skip_past(std::string_view terminator);
  void append_decoded(std::string_view raw, std::string& out) const;
  std::string_view read_name();
  Attribute read_attribute_value(std::string_view name);
  void skip_blanks();

  std::string_view xml_;
  std::string part_;
  std::size_t pos_ = 0;
  XmlSource* source_ = nullptr;
  std::string window_;
  bool source_ended_ = true;
  std::string open_names_;  // of the open elements, one after the other
  std::vector<std::size_t> open_ends_;
  mutable std::string decoded_attribute_;
  struct Attribute {
    std::string_view name;
    std::string_view raw;
    bool plain;  // without references and carriage returns
  };
  std::vector<Attribute> attributes_;
  std::string_view name_;
  std::string_view raw_text_;
  bool raw_is_cdata_ = false;
  bool pending_end_ = false;
  bool fragment_ = false;
  bool seen_root_ = false;
};

}  // namespace tamrivo::xlsx::detail
