#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <system_error>

// Conversions at the Win32 seam, shared by the *_win.cpp files.
namespace tamrivo::platform::win {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's text for a Win32 error code or HRESULT, without the closing line break.
std::string system_message(DWORD code);

// Win32 error codes with their texts in UTF-8 (the standard system category gives
// them in the ANSI code page); conditions compare like those of the system category.
const std::error_category& error_category();

}  // namespace tamrivo::platform::win
