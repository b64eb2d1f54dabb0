#include "core/xlsx/xml_stream.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "core/xlsx/read_errors.h"
#include "core/xlsx/workbook.h"
#include "core/xlsx/xlsx_limits.h"
#include "core/xlsx/xlsx_text.h"

namespace tamrivo::xlsx::detail {
namespace {

// Whether a byte may stand in a name, looked up for speed.
constexpr auto name_chars = [] {
  std::array<bool, 256> table{};
  table.fill(true);
  for (const unsigned char c : std::string_view(" \t\n\r>/=<\"'")) table[c] = false;
  return table;
}();

bool is_name_char(char c) { return name_chars[static_cast<unsigned char>(c)]; }

// Text without references and carriage returns reads as it stands. A short one,
// as most attribute values are, is looked through faster than memchr is called.
bool is_plain(std::string_view raw) {
  constexpr std::size_t short_text = 32;
  if (raw.size() < short_text) {
    return std::none_of(raw.begin(), raw.end(), [](char c) { return c == '&' || c == '\r'; });
  }
  return std::memchr(raw.data(), '&', raw.size()) == nullptr &&
         std::memchr(raw.data(), '\r', raw.size()) == nullptr;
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

// Enough to tell any markup from any other ("<![CDATA[").
constexpr std::size_t longest_markup_start = 9;

XmlStream::XmlStream(std::string_view xml, std::string part, Kind kind)
    : xml_(xml), part_(std::move(part)), fragment_(kind == Kind::fragment) {
  if (xml_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
}

XmlStream::XmlStream(XmlSource& source, std::string part, std::size_t window)
    : part_(std::move(part)),
      source_(&source),
      window_(std::max<std::size_t>(window, 1), '\0'),
      source_ended_(false) {
  while (xml_.size() < 3 && refill()) {
  }
  if (xml_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
}

void XmlStream::fail() const { throw WorkbookError(damaged_message(part_)); }

void XmlStream::end_of_window() const {
  if (source_ended_) fail();
  throw NeedMore{};
}

// Moves what is left to the front of the window, grown when it is full, and fills
// the rest from the source; false when the source had nothing more.
bool XmlStream::refill() {
  if (source_ended_) return false;
  const std::size_t left = xml_.size() - pos_;
  if (left == window_.size()) window_.resize(window_.size() * 2);
  std::memmove(window_.data(), window_.data() + pos_, left);
  pos_ = 0;
  std::size_t filled = left;
  while (filled < window_.size() && !source_ended_) {
    const std::size_t added = source_->read(window_.data() + filled, window_.size() - filled);
    source_ended_ = added == 0;
    filled += added;
  }
  xml_ = std::string_view(window_.data(), filled);
  return filled != left;
}

std::string_view XmlStream::innermost() const {
  const std::size_t begin = open_ends_.size() < 2 ? 0 : open_ends_[open_ends_.size() - 2];
  return std::string_view(open_names_).substr(begin, open_ends_.back() - begin);
}

std::string_view XmlStream::decoded(const Attribute& attribute) const {
  if (attribute.plain) return attribute.raw;
  decoded_attribute_.clear();
  append_decoded(attribute.raw, decoded_attribute_);
  return decoded_attribute_;
}

std::optional<std::string_view> XmlStream::attribute(std::string_view wanted) const {
  for (const auto& found : attributes_) {
    if (local_name(found.name) == wanted) return decoded(found);
  }
  return std::nullopt;
}

XmlStream::Event XmlStream::next() {
  if (pending_end_) {
    pending_end_ = false;
    open_names_.resize(open_ends_.size() < 2 ? 0 : open_ends_[open_ends_.size() - 2]);
    open_ends_.pop_back();
    attributes_.clear();
    return Event::end;
  }
  while (true) {
    if (pos_ >= xml_.size() && !refill()) break;
    const std::size_t start = pos_;
    try {
      if (xml_[pos_] == '<' && xml_.size() - pos_ < longest_markup_start && !source_ended_) throw NeedMore{};
      const Event event = read_token();
      if (event != Event::done) return event;
      if (pos_ == start) fail();
    } catch (const NeedMore&) {
      pos_ = start;
      refill();
    }
  }
  if (!open_ends_.empty() || (!seen_root_ && !fragment_)) fail();
  return Event::done;
}

// Returns done for what yields no event (comments, declarations, blanks).
XmlStream::Event XmlStream::read_token() {
  if (xml_[pos_] == '<') return read_markup();
  return read_text() ? Event::text : Event::done;
}

// Returns done for markup that yields no event (comments, declarations).
XmlStream::Event XmlStream::read_markup() {
  const char second = pos_ + 1 < xml_.size() ? xml_[pos_ + 1] : '\0';
  if (second == '/') return read_end_tag();
  if (second != '?' && second != '!') return read_start_tag();
  const std::string_view rest = xml_.substr(pos_);
  // A fragment is cut at "<" positions that are markup only outside such sections.
  if (fragment_ && (rest.starts_with("<?") || rest.starts_with("<!"))) fail();
  if (rest.starts_with("<?")) {
    skip_past("?>");
  } else if (rest.starts_with("<!--")) {
    skip_past("-->");
  } else if (rest.starts_with("<![CDATA[")) {
    if (open_ends_.empty()) fail();
    const std::size_t start = pos_ + 9;
    skip_past("]]>");
    raw_text_ = xml_.substr(start, pos_ - 3 - start);
    raw_is_cdata_ = true;
    if (!raw_text_.empty()) return Event::text;
  } else {
    fail();  // DOCTYPE and other declarations
  }
  return Event::done;
}

void XmlStream::skip_past(std::string_view terminator) {
  const std::size_t end = xml_.find(terminator, pos_);
  if (end == std::string_view::npos) end_of_window();
  pos_ = end + terminator.size();
}

void XmlStream::skip_blanks() {
  while (pos_ < xml_.size() && is_blank_char(xml_[pos_])) ++pos_;
}

// A name that reaches the end of the window may go on beyond it.
std::string_view XmlStream::read_name() {
  const char* const data = xml_.data();
  std::size_t at = pos_;
  while (at < xml_.size() && is_name_char(data[at])) ++at;
  if (at == xml_.size()) end_of_window();
  if (at == pos_) fail();
  const std::string_view name(data + pos_, at - pos_);
  pos_ = at;
  return name;
}

// Values are short, so a plain loop beats a call to memchr; it also notes whether
// there is anything to decode.
XmlStream::Attribute XmlStream::read_attribute_value(std::string_view name) {
  const char* const data = xml_.data();
  const char quote = data[pos_];
  const std::size_t start = pos_ + 1;
  bool plain = true;
  std::size_t at = start;
  for (; at < xml_.size() && data[at] != quote; ++at) plain = plain && data[at] != '&' && data[at] != '\r';
  if (at == xml_.size()) end_of_window();
  pos_ = at + 1;
  return {name, {data + start, at - start}, plain};
}

XmlStream::Event XmlStream::read_start_tag() {
  if (open_ends_.empty() && seen_root_ && !fragment_) fail();
  ++pos_;
  const std::string_view qualified = read_name();
  attributes_.clear();
  while (true) {
    skip_blanks();
    if (pos_ + 1 >= xml_.size()) end_of_window();
    if (xml_[pos_] == '>' || (xml_[pos_] == '/' && xml_[pos_ + 1] == '>')) break;
    const std::string_view attribute_name = read_name();
    skip_blanks();
    if (pos_ >= xml_.size()) end_of_window();
    if (xml_[pos_] != '=') fail();
    ++pos_;
    skip_blanks();
    if (pos_ >= xml_.size()) end_of_window();
    if (xml_[pos_] != '"' && xml_[pos_] != '\'') fail();
    attributes_.push_back(read_attribute_value(attribute_name));
  }
  if (open_ends_.size() >= limits::max_xml_depth) fail();
  seen_root_ = true;
  name_ = local_name(qualified);
  pending_end_ = xml_[pos_] == '/';
  pos_ += pending_end_ ? 2 : 1;
  open_names_ += qualified;
  open_ends_.push_back(open_names_.size());
  return Event::start;
}

XmlStream::Event XmlStream::read_end_tag() {
  pos_ += 2;
  const std::string_view qualified = read_name();
  skip_blanks();
  if (pos_ >= xml_.size()) end_of_window();
  if (xml_[pos_] != '>' || open_ends_.empty() || innermost() != qualified) fail();
  ++pos_;
  open_names_.resize(open_names_.size() - qualified.size());
  open_ends_.pop_back();
  name_ = local_name(qualified);
  attributes_.clear();
  return Event::end;
}

// Character data up to the next markup; none outside the root element (blanks
// around it).
bool XmlStream::read_text() {
  const std::size_t end = xml_.find('<', pos_);
  if (end == std::string_view::npos && !source_ended_) end_of_window();
  raw_text_ = xml_.substr(pos_, std::min(end, xml_.size()) - pos_);
  raw_is_cdata_ = false;
  pos_ += raw_text_.size();
  return !open_ends_.empty() && !raw_text_.empty();
}

void XmlStream::append_text(std::string& out) const {
  if (raw_is_cdata_) {
    out += raw_text_;
  } else {
    append_decoded(raw_text_, out);
  }
}

namespace {

// The digits of a character reference from raw[at] on: 1 to 8 decimal ones, or
// after "x" hexadecimal ones, then ";". Returns the position after it, or npos.
std::size_t decode_character_reference(std::string_view raw, std::size_t at, char*& written) {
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
    return std::string_view::npos;
  written += encode_utf8(code, written);
  return i + 1;
}

// Decodes the reference that starts at raw[at] ("&lt;", "&#44032;", "&#xAC00;") into
// `written`; returns the position after it, or npos.
std::size_t decode_reference(std::string_view raw, std::size_t at, char*& written) {
  if (at + 1 < raw.size() && raw[at + 1] == '#') return decode_character_reference(raw, at + 2, written);
  std::size_t semicolon = 1;
  while (semicolon < 12 && at + semicolon < raw.size() && raw[at + semicolon] != ';') ++semicolon;
  if (at + semicolon >= raw.size() || raw[at + semicolon] != ';') return std::string_view::npos;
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
    return std::string_view::npos;
  }
  return at + semicolon + 1;
}

}  // namespace

// Decoding never lengthens the text, so it is written in place into room made once.
bool append_xml_decoded(std::string_view raw, std::string& out) {
  if (is_plain(raw)) {
    out += raw;
    return true;
  }
  const std::size_t start = out.size();
  out.resize(start + raw.size());
  char* const first = out.data() + start;
  char* written = first;
  std::size_t i = 0;
  while (i < raw.size()) {
    const char c = raw[i];
    if (c == '&') {
      i = decode_reference(raw, i, written);
      if (i == std::string_view::npos) {
        out.resize(start);
        return false;
      }
    } else if (c == '\r') {
      *written++ = '\n';
      i += (i + 1 < raw.size() && raw[i + 1] == '\n') ? 2 : 1;
    } else {
      *written++ = c;
      ++i;
    }
  }
  out.resize(start + static_cast<std::size_t>(written - first));
  return true;
}

void XmlStream::append_decoded(std::string_view raw, std::string& out) const {
  if (!append_xml_decoded(raw, out)) fail();
}

}  // namespace tamrivo::xlsx::detail
