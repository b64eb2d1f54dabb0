#include "core/xlsx/xml_stream.h"

#include <algorithm>
#include <cstdint>

#include "core/xlsx/read_errors.h"
#include "core/xlsx/workbook.h"
#include "core/xlsx/xlsx_text.h"

namespace tamrivo::workbook::detail {
namespace {

// Deeper nesting than any spreadsheet writer produces means a broken or hostile part.
constexpr std::size_t max_depth = 128;

bool is_name_char(char c) {
  return c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '>' && c != '/' && c != '=' && c != '<' &&
         c != '"' && c != '\'';
}

bool is_blank_char(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The value of a digit of a character reference, or nothing.
std::optional<std::uint32_t> digit_value(char c, bool hex) {
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
  const char lower = static_cast<char>(c | 0x20);
  if (hex && lower >= 'a' && lower <= 'f') return static_cast<std::uint32_t>(lower - 'a' + 10);
  return std::nullopt;
}

// Neither NUL, nor beyond Unicode, nor half of a surrogate pair.
bool is_xml_character(std::uint32_t code) {
  return code != 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
}

}  // namespace

// Names are short, so a plain loop beats a call to memchr.
std::string_view local_name(std::string_view qualified) {
  for (std::size_t i = 0; i < qualified.size(); ++i) {
    if (qualified[i] == ':') return qualified.substr(i + 1);
  }
  return qualified;
}

XmlStream::XmlStream(std::string_view xml, std::string part, Kind kind)
    : xml_(xml), part_(std::move(part)), fragment_(kind == Kind::fragment) {
  if (xml_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
}

void XmlStream::fail() const { throw WorkbookError(damaged_message(part_)); }

std::optional<std::string> XmlStream::attribute(std::string_view wanted) const {
  for (const auto& [qualified, raw] : attributes_) {
    if (local_name(qualified) != wanted) continue;
    std::string value;
    append_decoded(raw, value);
    return value;
  }
  return std::nullopt;
}

XmlStream::Event XmlStream::next() {
  if (pending_end_) {
    pending_end_ = false;
    open_.pop_back();
    attributes_.clear();
    return Event::end;
  }
  while (pos_ < xml_.size()) {
    if (xml_[pos_] == '<') {
      const std::size_t before = pos_;
      const Event event = read_markup();
      if (event != Event::done) return event;
      if (pos_ == before) fail();
      continue;
    }
    if (read_text()) return Event::text;
  }
  if (!open_.empty() || (!seen_root_ && !fragment_)) fail();
  return Event::done;
}

// Returns done for markup that yields no event (comments, declarations).
XmlStream::Event XmlStream::read_markup() {
  const std::string_view rest = xml_.substr(pos_);
  // A fragment is cut at "<" positions that are markup only outside such sections.
  if (fragment_ && (rest.starts_with("<?") || rest.starts_with("<!"))) fail();
  if (rest.starts_with("<?")) {
    skip_past("?>");
  } else if (rest.starts_with("<!--")) {
    skip_past("-->");
  } else if (rest.starts_with("<![CDATA[")) {
    if (open_.empty()) fail();
    const std::size_t start = pos_ + 9;
    skip_past("]]>");
    raw_text_ = xml_.substr(start, pos_ - 3 - start);
    raw_is_cdata_ = true;
    if (!raw_text_.empty()) return Event::text;
  } else if (rest.starts_with("<!")) {
    fail();  // DOCTYPE and other declarations
  } else if (rest.starts_with("</")) {
    return read_end_tag();
  } else {
    return read_start_tag();
  }
  return Event::done;
}

void XmlStream::skip_past(std::string_view terminator) {
  const std::size_t end = xml_.find(terminator, pos_);
  if (end == std::string_view::npos) fail();
  pos_ = end + terminator.size();
}

void XmlStream::skip_blanks() {
  while (pos_ < xml_.size() && is_blank_char(xml_[pos_])) ++pos_;
}

std::string_view XmlStream::read_name() {
  const std::size_t start = pos_;
  while (pos_ < xml_.size() && is_name_char(xml_[pos_])) ++pos_;
  if (pos_ == start) fail();
  return xml_.substr(start, pos_ - start);
}

XmlStream::Event XmlStream::read_start_tag() {
  if (open_.empty() && seen_root_ && !fragment_) fail();
  ++pos_;
  const std::string_view qualified = read_name();
  attributes_.clear();
  while (true) {
    skip_blanks();
    if (pos_ >= xml_.size()) fail();
    if (xml_[pos_] == '>' || xml_.substr(pos_, 2) == "/>") break;
    const std::string_view attribute_name = read_name();
    skip_blanks();
    if (pos_ >= xml_.size() || xml_[pos_] != '=') fail();
    ++pos_;
    skip_blanks();
    if (pos_ >= xml_.size() || (xml_[pos_] != '"' && xml_[pos_] != '\'')) fail();
    const char quote = xml_[pos_++];
    const std::size_t end = xml_.find(quote, pos_);
    if (end == std::string_view::npos) fail();
    attributes_.emplace_back(attribute_name, xml_.substr(pos_, end - pos_));
    pos_ = end + 1;
  }
  seen_root_ = true;
  name_ = local_name(qualified);
  pending_end_ = xml_[pos_] == '/';
  pos_ += pending_end_ ? 2 : 1;
  if (open_.size() >= max_depth) fail();
  open_.push_back(qualified);
  return Event::start;
}

XmlStream::Event XmlStream::read_end_tag() {
  pos_ += 2;
  const std::string_view qualified = read_name();
  skip_blanks();
  if (pos_ >= xml_.size() || xml_[pos_] != '>' || open_.empty() || open_.back() != qualified) fail();
  ++pos_;
  open_.pop_back();
  name_ = local_name(qualified);
  attributes_.clear();
  return Event::end;
}

// Character data up to the next markup; none outside the root element (blanks
// around it).
bool XmlStream::read_text() {
  const std::size_t end = std::min(xml_.find('<', pos_), xml_.size());
  raw_text_ = xml_.substr(pos_, end - pos_);
  raw_is_cdata_ = false;
  pos_ = end;
  return !open_.empty() && !raw_text_.empty();
}

void XmlStream::append_text(std::string& out) const {
  if (raw_is_cdata_) {
    out += raw_text_;
  } else {
    append_decoded(raw_text_, out);
  }
}

// Decodes references and turns the line ends \r\n and \r into \n, as XML requires.
// Decoding never lengthens the text, so it is written in place into room made once.
void XmlStream::append_decoded(std::string_view raw, std::string& out) const {
  const std::size_t start = out.size();
  out.resize(start + raw.size());
  char* const first = out.data() + start;
  char* written = first;
  std::size_t i = 0;
  while (i < raw.size()) {
    const char c = raw[i];
    if (c == '&') {
      i = decode_reference(raw, i, written);
    } else if (c == '\r') {
      *written++ = '\n';
      i += (i + 1 < raw.size() && raw[i + 1] == '\n') ? 2 : 1;
    } else {
      *written++ = c;
      ++i;
    }
  }
  out.resize(start + static_cast<std::size_t>(written - first));
}

// Decodes the reference that starts at raw[at] ("&lt;", "&#44032;", "&#xAC00;") into
// `written`; returns the position after it.
std::size_t XmlStream::decode_reference(std::string_view raw, std::size_t at, char*& written) const {
  if (at + 1 < raw.size() && raw[at + 1] == '#') return decode_character_reference(raw, at + 2, written);
  std::size_t semicolon = 1;
  while (semicolon < 12 && at + semicolon < raw.size() && raw[at + semicolon] != ';') ++semicolon;
  if (at + semicolon >= raw.size() || raw[at + semicolon] != ';') fail();
  const std::string_view body = raw.substr(at + 1, semicolon - 1);
  if (body == "lt") {
    *written++ = '<';
  } else if (body == "gt") {
    *written++ = '>';
  } else if (body == "amp") {
    *written++ = '&';
  } else if (body == "quot") {
    *written++ = '"';
  } else if (body == "apos") {
    *written++ = '\'';
  } else {
    fail();
  }
  return at + semicolon + 1;
}

// The digits of a character reference from raw[at] on: 1 to 8 decimal ones, or
// after "x" hexadecimal ones, then ";".
std::size_t XmlStream::decode_character_reference(std::string_view raw, std::size_t at,
                                                  char*& written) const {
  constexpr std::size_t max_digits = 8;
  const bool hex = at < raw.size() && raw[at] == 'x';
  const std::size_t first = hex ? at + 1 : at;
  std::uint32_t code = 0;
  std::size_t i = first;
  for (; i < raw.size() && i - first <= max_digits; ++i) {
    const auto digit = digit_value(raw[i], hex);
    if (!digit) break;
    code = code * (hex ? 16 : 10) + *digit;
  }
  const std::size_t digits = i - first;
  if (digits == 0 || digits > max_digits || i >= raw.size() || raw[i] != ';' || !is_xml_character(code))
    fail();
  written += encode_utf8(code, written);
  return i + 1;
}

}  // namespace tamrivo::workbook::detail
