#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/xlsx/xml_stream.h"

namespace tamrivo::xlsx::detail {

// A strict reader of the plain markup that spreadsheet programs write for rows and
// cells: tags without prefixes, attribute values without references or carriage
// returns, blanks between elements and nothing else. It never decides
// that markup is broken: whatever it does not know it declines (returns false or
// nothing), and the caller reads that markup with XmlStream, which gives the verdict.
class XmlCursor {
 public:
  explicit XmlCursor(std::string_view xml) : xml_(xml) {}

  bool at_end() const { return at_ == xml_.size(); }

  void skip_blanks() {
    while (at_ < xml_.size() && is_blank(xml_[at_])) ++at_;
  }

  // Takes `text` when it comes next.
  bool take(std::string_view text) {
    if (!comes_next(at_, text)) return false;
    at_ += text.size();
    return true;
  }

  // Takes "<name" when a start tag of that name comes next.
  bool take_tag_start(std::string_view name) {
    const std::size_t after = at_ + 1 + name.size();
    if (after >= xml_.size() || xml_[at_] != '<' || !comes_next(at_ + 1, name)) return false;
    const char next = xml_[after];
    if (!is_blank(next) && next != '>' && next != '/') return false;
    at_ = after;
    return true;
  }

  // The attributes of the start tag begun, each as visit(local name, value), up to
  // its end: whether the element is empty ("/>"), or nothing when declined.
  template <typename Visit>
  std::optional<bool> take_attributes(Visit visit) {
    while (true) {
      skip_blanks();
      if (take(">")) return false;
      if (take("/>")) return true;
      const std::size_t name_start = at_;
      while (at_ < xml_.size() && is_name_char(xml_[at_])) ++at_;
      if (at_ == name_start || !take("=") || at_ >= xml_.size()) return std::nullopt;
      const char quote = xml_[at_];
      if (quote != '"' && quote != '\'') return std::nullopt;
      const std::size_t end = xml_.find(quote, at_ + 1);
      if (end == std::string_view::npos) return std::nullopt;
      const std::string_view value = xml_.substr(at_ + 1, end - at_ - 1);
      if (!is_plain(value)) return std::nullopt;
      visit(local_name(xml_.substr(name_start, at_ - 1 - name_start)), value);
      at_ = end + 1;
    }
  }

  // The same for attributes that do not matter.
  std::optional<bool> skip_attributes() {
    return take_attributes([](std::string_view, std::string_view) {});
  }

  // Takes an empty element of any name, <name .../>; false when something else comes.
  bool take_empty_element() {
    if (!comes_next(at_, "<") || at_ + 1 >= xml_.size() || !is_letter(xml_[at_ + 1])) return false;
    ++at_;
    while (at_ < xml_.size() && is_name_char(xml_[at_])) ++at_;
    const auto empty = skip_attributes();
    return empty && *empty;
  }

  // The character data up to the next markup, decoded into `out`; false when it runs
  // to the end or holds a reference XML does not know. A short plain text, as most
  // values are, is taken in one look at its bytes.
  bool take_text(std::string& out) {
    constexpr std::size_t short_text = 32;
    const std::size_t last = std::min(xml_.size(), at_ + short_text);
    std::size_t end = at_;
    bool plain = true;
    for (; end < last && xml_[end] != '<'; ++end) plain = plain && xml_[end] != '&' && xml_[end] != '\r';
    if (end == last) end = xml_.find('<', end);
    if (end == std::string_view::npos) return false;
    const std::string_view raw = xml_.substr(at_, end - at_);
    if (plain && raw.size() < short_text) {
      out.assign(raw);
    } else if (out.clear(); !append_xml_decoded(raw, out)) {
      return false;
    }
    at_ = end;
    return true;
  }

  // Passes over character data, whatever it holds, up to the next markup.
  bool skip_text() {
    const std::size_t end = xml_.find('<', at_);
    if (end == std::string_view::npos) return false;
    at_ = end;
    return true;
  }

 private:
  static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  // Texts looked for are short literals: compared in place, not by a call.
  bool comes_next(std::size_t at, std::string_view text) const {
    if (xml_.size() - at < text.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
      if (xml_[at + i] != text[i]) return false;
    return true;
  }
  static bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static bool is_name_char(char c) {
    return is_letter(c) || (c >= '0' && c <= '9') || c == ':' || c == '_' || c == '-' || c == '.';
  }
  // Short texts, as most values are, are looked through faster than memchr is called.
  static bool is_plain(std::string_view text) {
    constexpr std::size_t short_text = 32;
    if (text.size() < short_text) {
      for (const char c : text)
        if (c == '&' || c == '\r' || c == '<') return false;
      return true;
    }
    return std::memchr(text.data(), '&', text.size()) == nullptr &&
           std::memchr(text.data(), '\r', text.size()) == nullptr &&
           std::memchr(text.data(), '<', text.size()) == nullptr;
  }

  std::string_view xml_;
  std::size_t at_ = 0;
};

}  // namespace tamrivo::xlsx::detail
