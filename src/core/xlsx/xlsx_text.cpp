/*
 * Translates between cell text and the _xHHHH_ escapes of the file, and writes UTF-8. Decoding
 * runs once from left to right and does not look again at what it has produced. Protecting works
 * out how the text will look once the library has escaped its control characters, then escapes
 * each "_" that would begin an escape there. Both directions ask escape_at, so they agree on what
 * an escape is.
 */
#include "core/xlsx/xlsx_text.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

namespace tamrivo::xlsx::detail {
namespace {

constexpr std::size_t escape_length = 7;  // _xHHHH_

// The caller has checked that text[pos] is "_". The length test comes first, as it guards the
// indexing after it.
std::optional<char32_t> escape_at(std::string_view text, std::size_t pos) {
  if (pos + escape_length > text.size() || text[pos + 1] != 'x' || text[pos + 6] != '_') return std::nullopt;
  std::uint32_t code = 0;
  const char* first = text.data() + pos + 2;
  const auto [end, error] = std::from_chars(first, first + 4, code, 16);
  // All four digits must be consumed: from_chars stops at the "G" of "_x00G0_" without an error,
  // and only `end` shows it.
  if (error != std::errc() || end != first + 4) return std::nullopt;
  return static_cast<char32_t>(code);
}

bool is_high_surrogate(char32_t code) { return code >= 0xD800 && code <= 0xDBFF; }
bool is_low_surrogate(char32_t code) { return code >= 0xDC00 && code <= 0xDFFF; }

}  // namespace

std::size_t encode_utf8(char32_t code, char* out) {
  // A surrogate alone has no UTF-8 form; replacing it keeps the output valid.
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  if (code < 0x80) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<char>(0xC0 | (code >> 6));
    out[1] = static_cast<char>(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    // U+20AC, for example, becomes E2 82 AC.
    out[0] = static_cast<char>(0xE0 | (code >> 12));
    out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (code & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (code >> 18));
  out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (code & 0x3F));
  return 4;
}

void append_utf8(char32_t code, std::string& out) {
  char bytes[4];
  out.append(bytes, encode_utf8(code, bytes));
}

bool has_escapes(std::string_view text) { return text.find("_x") != std::string_view::npos; }

std::string decode_escapes(std::string text) {
  if (!has_escapes(text)) return text;
  std::string out;
  // Enough for the whole result: seven bytes of escape become at most three, and a pair of
  // fourteen becomes four.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto code = text[i] == '_' ? escape_at(text, i) : std::nullopt;
    if (!code) {
      // Only this one byte is passed, so an escape may begin at the next: "__x0041_" gives "_A".
      out += text[i++];
      continue;
    }
    i += escape_length;
    char32_t decoded = *code;
    // Four digits hold 16 bits, so a character past U+FFFF comes as two escapes: _xD83D__xDE00_
    // gives 0x10000 + 0xF400 + 0x200 = U+1F600. Without its partner a high surrogate becomes
    // U+FFFD, and what follows is read on its own.
    if (is_high_surrogate(decoded)) {
      const auto low = i < text.size() && text[i] == '_' ? escape_at(text, i) : std::nullopt;
      if (low && is_low_surrogate(*low)) {
        decoded = 0x10000 + ((decoded - 0xD800) << 10) + (*low - 0xDC00);
        i += escape_length;
      }
    }
    append_utf8(decoded, out);
  }
  return out;
}

namespace {

// The control characters other than tab and line feed, which the writing library
// stores as _xHHHH_ escapes itself.
bool escaped_by_library(char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n'; }

// A character that XML cannot carry and the library passes on as it is: a NUL, where
// the library's text would end, U+FFFE or U+FFFF.
struct Unstorable {
  char32_t code;
  std::size_t bytes;
};

std::optional<Unstorable> unstorable_at(const std::string& text, std::size_t pos) {
  if (text[pos] == '\0') return Unstorable{0, 1};
  const std::string_view rest = std::string_view(text).substr(pos);
  if (rest.starts_with("\xEF\xBF\xBE")) return Unstorable{0xFFFE, 3};
  if (rest.starts_with("\xEF\xBF\xBF")) return Unstorable{0xFFFF, 3};
  return std::nullopt;
}

// `code` must fit in 16 bits, as only four digits are written: 13 gives _x000D_.
void append_escape(char32_t code, std::string& out) {
  static constexpr char digits[] = "0123456789ABCDEF";
  out += "_x";
  for (int shift = 12; shift >= 0; shift -= 4) out += digits[(code >> shift) & 0xF];
  out += '_';
}

// The text as the file will hold it before any "_" is protected, and where each of
// its bytes begins there.
struct StoredForm {
  std::string text;
  std::vector<std::size_t> at;
};

// Needed because a library escape can complete one begun in the text: "_x0041" before a carriage
// return is stored as "_x0041_x000D_", whose start reads as an escape.
StoredForm stored_form(const std::string& text) {
  StoredForm stored;
  stored.at.resize(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    stored.at[i] = stored.text.size();
    if (const auto unstorable = unstorable_at(text, i)) {
      append_escape(unstorable->code, stored.text);
      // The remaining bytes of the character get a position too, so that `at` stays in step with
      // the text.
      for (std::size_t more = 1; more < unstorable->bytes; ++more) stored.at[++i] = stored.text.size();
    } else if (escaped_by_library(text[i])) {
      append_escape(static_cast<unsigned char>(text[i]), stored.text);
    } else {
      stored.text += text[i];
    }
  }
  return stored;
}

bool has_unstorable(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (unstorable_at(text, i)) return true;
  }
  return false;
}

}  // namespace

std::string protect_escapes(const std::string& text) {
  // An escape can begin at a "_" of the text only if "x" follows it there, since what the library
  // inserts starts with "_". Without "_x" the stored form is not needed.
  const bool may_begin_escapes = has_escapes(text);
  if (!may_begin_escapes && !has_unstorable(text)) return text;
  const StoredForm stored = may_begin_escapes ? stored_form(text) : StoredForm{};
  std::string out;
  out.reserve(text.size() + 6);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // `may_begin_escapes` must be tested before the lookup, because stored.at is empty without it.
    if (text[i] == '_' && may_begin_escapes && escape_at(stored.text, stored.at[i])) {
      out += "_x005F_";
    } else if (const auto unstorable = unstorable_at(text, i)) {
      append_escape(unstorable->code, out);
      // The loop's own step passes the last byte.
      i += unstorable->bytes - 1;
    } else {
      // Control characters stay as they are here, for the library to escape.
      out += text[i];
    }
  }
  return out;
}

}  // namespace tamrivo::xlsx::detail
