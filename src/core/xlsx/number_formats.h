#pragma once

#include <string_view>

namespace tamrivo::xlsx::detail {

// Built-in number formats that show dates or times: 14-22 and 45-47 everywhere,
// 27-36 and 50-58 in East Asian (for example Korean) versions of spreadsheet programs.
bool is_builtin_date_format(int id);

// Whether a custom format code shows a date or a time: it has a date or time letter
// (y m d h s) outside quoted text, escapes and
// [colour]/[locale] brackets, or an elapsed-time bracket such as [h]. A code such
// as "0.00" or "#,##0" has none and is a number format.
bool is_date_format_code(std::string_view code);

}  // namespace tamrivo::xlsx::detail
