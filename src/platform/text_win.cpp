/*
 * Converts between UTF-8 and the UTF-16 of Win32 calls, and builds error texts on top of that.
 * Each conversion calls the system twice, first to measure and then to fill a string of that size.
 * Legacy text goes from code page 949 to UTF-16 and on to UTF-8, strictly on the first leg, while
 * widen and narrow are lenient.
 */
#include "platform/text_win.h"

#include <cstdio>

#include "platform/text.h"

namespace tamrivo::platform {
namespace {

// Code page of the files older versions wrote on Korean Windows.
constexpr UINT korean_code_page = 949;

std::optional<std::wstring> decode(UINT code_page, std::string_view bytes) {
  // The system call fails on a length of zero, so without this line empty input would pass for
  // undecodable bytes.
  if (bytes.empty()) return std::wstring();
  const int size = static_cast<int>(bytes.size());
  // With MB_ERR_INVALID_CHARS a byte sequence the code page does not know gives length 0, hence
  // nothing, rather than text with replaced characters.
  const int length = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), size, text.data(), length);
  return text;
}

}  // namespace

namespace win {

std::wstring widen(std::string_view utf8) {
  // Invalid sequences become U+FFFD rather than failing: callers pass our own UTF-8.
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, text.data(), length);
  return text;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int size = static_cast<int>(utf16.size());
  // The last two arguments have to be null for CP_UTF8; the call fails otherwise.
  const int length = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, text.data(), length, nullptr, nullptr);
  return text;
}

std::string system_message(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // A code without a system text leaves the buffer null and the length 0, so the text is empty and
  // the number alone is reported below.
  std::wstring text(buffer != nullptr ? buffer : L"", length);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
    text.pop_back();
  // HRESULTs read better in hexadecimal, Win32 error codes in decimal.
  char number[16];
  // Code 5 prints as "5", 0x80070005 as "0x80070005".
  std::snprintf(number, sizeof number, code > 0xFFFF ? "0x%08lX" : "%lu", static_cast<unsigned long>(code));
  if (text.empty()) return std::string("Windows 오류 ") + number;
  return narrow(text) + " (" + number + ")";
}

const std::error_category& error_category() {
  class Win32Category : public std::error_category {
   public:
    const char* name() const noexcept override { return "win32"; }
    std::string message(int code) const override { return system_message(static_cast<DWORD>(code)); }
    std::error_condition default_error_condition(int code) const noexcept override {
      return std::system_category().default_error_condition(code);
    }
  };
  // Error categories compare by address, so one static object has to serve all callers.
  static const Win32Category category;
  return category;
}

}  // namespace win

std::optional<std::string> legacy_codepage_to_utf8(std::string_view bytes) {
  const auto text = decode(korean_code_page, bytes);
  if (!text) return std::nullopt;
  return win::narrow(*text);
}

}  // namespace tamrivo::platform
