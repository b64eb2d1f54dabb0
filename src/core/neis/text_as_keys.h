#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/workbook/student_table.h"

namespace tamrivo::neis {

// Texts reach NEIS as typed keys, and WebDriver presses some characters as keys:
// Tab and other control characters, and its own key codes U+E000-U+E05D. Typed into a
// grid, such a character can move the row selection in the middle of a text and so
// split one student's text across two rows. Bytes that are no UTF-8 text (a workbook
// part in another encoding) cannot be sent to the browser at all.

// Fails through raise_exception, before anything is typed, when a cell of `columns`
// holds such a character or such bytes; the message names the student number and the
// column.
void check_typeable(const workbook::StudentTable& table, const std::vector<std::string>& columns);

// The keys to type for a checked text: every line break, "\r\n" or a lone "\r" as
// well as "\n", becomes one "\n", which is how a line break is typed into a text area
// (the browser drops a typed "\r").
std::string keys_to_type(std::string_view text);

}  // namespace tamrivo::neis
