/*
 * Writes rows of cells to an .xlsx file through libxlsxwriter. write_workbook wraps its rows in
 * one sheet for write_sheets, which has unwritable_content look through the cells and throws
 * before any file is touched. Then write_file builds the workbook at the temporary path that
 * replace_file_safely hands it, with write_cells filling each sheet. Failures in there come back
 * as false, which write_sheets turns into a WorkbookError.
 */
#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/xlsx/replace_file_safely.h"
#include "core/xlsx/workbook.h"
#include "core/xlsx/xlsx_text.h"
#include "platform/text.h"

namespace tamrivo::xlsx {
namespace {

constexpr double min_column_width = 8;
constexpr double max_column_width = 60;
// What a spreadsheet file can hold.
constexpr std::size_t max_rows = 1'048'576;
constexpr std::size_t max_columns = 16'384;
constexpr std::size_t max_text_length = 32'767;

const std::string file_in_use_hint =
    "같은 이름의 파일이 엑셀 등 다른 프로그램에 열려 있다면 닫은 뒤 다시 시도하거나, 다른 위치를 "
    "선택해주세요.";

std::string save_failed_message(const std::filesystem::path& target, const std::string& reason) {
  return "엑셀 파일을 저장하지 못했습니다: " + platform::path_to_utf8(target.filename()) + "\n" + reason;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives the number of
// characters: "가a" has four bytes, of which two are counted.
std::size_t utf8_length(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The length the library measures: the text as handed to it, with its escapes
// protected, which makes it at most seven times as long.
std::size_t stored_length(const std::string& text) {
  const std::size_t length = utf8_length(text);
  // Seven times 4,681 is exactly 32,767, so up to that many characters even the longest protected
  // form fits and no escaped copy is made. The length returned here may therefore be less than the
  // stored one, though it is on the same side of the limit.
  if (length * 7 <= max_text_length) return length;
  return utf8_length(detail::protect_escapes(text));
}

// What no .xlsx file can hold, found before anything is written.
// Width in spreadsheet character units: Hangul and other wide characters count two.
double display_width(const std::string& text) {
  double longest = 0;
  double line = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length of the sequence, so that i steps from character to character.
    // Three and four bytes count as wide, two as narrow: "가é\nab" has lines of 3 and 2 and gives
    // 3.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (text[i] == '\n') {
      line = 0;
    } else {
      line += length >= 3 ? 2 : 1;
    }
    longest = std::max(longest, line);
    i += length;
  }
  return longest;
}

class LibxlsxwriterFile {
 public:
  explicit LibxlsxwriterFile(const std::filesystem::path& path)
      : workbook_(workbook_new(platform::path_to_utf8(path).c_str())) {}
  // workbook_close is also what frees the workbook, so one given up halfway is closed here too,
  // its result ignored.
  ~LibxlsxwriterFile() {
    if (workbook_ != nullptr) workbook_close(workbook_);
  }
  lxw_workbook* get() const { return workbook_; }
  // Writes the file; the workbook is gone afterwards.
  bool close() {
    const lxw_error error = workbook_close(workbook_);
    // workbook_close frees the workbook even when it reports an error, so the pointer is cleared
    // either way; otherwise the destructor would close it a second time.
    workbook_ = nullptr;
    return error == LXW_NO_ERROR;
  }

 private:
  lxw_workbook* workbook_;
};

bool write_cells(lxw_worksheet* worksheet, lxw_format* wrapped, const OutputSheet& sheet) {
  std::vector<double> widths;
  for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
    const auto& row = sheet.rows[r];
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (std::size_t c = 0; c < row.size(); ++c) {
      const auto at_row = static_cast<lxw_row_t>(r);
      const auto at_column = static_cast<lxw_col_t>(c);
      lxw_error error = LXW_NO_ERROR;
      if (const auto* number = std::get_if<double>(&row[c])) {
        error = worksheet_write_number(worksheet, at_row, at_column, *number, nullptr);
        widths[c] = std::max(widths[c], 6.0);
      } else if (const auto* text = std::get_if<std::string>(&row[c])) {
        const double width = display_width(*text);
        const bool wrap = width > max_column_width || text->find('\n') != std::string::npos;
        error = worksheet_write_string(worksheet, at_row, at_column, detail::protect_escapes(*text).c_str(),
                                       wrap ? wrapped : nullptr);
        widths[c] = std::max(widths[c], width);
      }
      if (error != LXW_NO_ERROR) return false;
    }
  }
  for (std::size_t c = 0; c < widths.size(); ++c) {
    // Two units of padding, then the bounds: a column of numbers gets 6 + 2 = 8, a text of width
    // 20 gets 22, and one of width 70 is held at 60 and wraps.
    const double width = std::clamp(widths[c] + 2, min_column_width, max_column_width);
    worksheet_set_column(worksheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), width, nullptr);
  }
  return true;
}

bool write_file(const std::filesystem::path& path, const std::vector<OutputSheet>& sheets) {
  LibxlsxwriterFile file(path);
  if (file.get() == nullptr) return false;
  // One format serves all sheets: it belongs to the workbook, which frees it on closing.
  lxw_format* wrapped = workbook_add_format(file.get());
  format_set_text_wrap(wrapped);
  format_set_align(wrapped, LXW_ALIGN_VERTICAL_TOP);
  for (const auto& sheet : sheets) {
    lxw_worksheet* worksheet = workbook_add_worksheet(file.get(), sheet.name.c_str());
    // libxlsxwriter gives no worksheet for a name it refuses, such as a duplicate; that ends the
    // whole write.
    if (worksheet == nullptr || !write_cells(worksheet, wrapped, sheet)) return false;
  }
  return file.close();
}

}  // namespace

bool fits_in_cell(const std::string& text) { return stored_length(text) <= max_text_length; }

std::optional<std::string> unwritable_content(const std::vector<OutputSheet>& sheets) {
  for (const auto& sheet : sheets) {
    if (sheet.rows.size() > max_rows) return "행이 너무 많습니다.";
    for (const auto& row : sheet.rows) {
      if (row.size() > max_columns) return "열이 너무 많습니다.";
      for (const auto& cell : row) {
        const auto* number = std::get_if<double>(&cell);
        if (number != nullptr && !std::isfinite(*number))
          return "숫자로 쓸 수 없는 값(무한대, NaN)이 있습니다.";
        const auto* text = std::get_if<std::string>(&cell);
        if (text != nullptr && !fits_in_cell(*text)) {
          return "셀 하나에는 32,767자까지만 넣을 수 있습니다.";
        }
      }
    }
  }
  return std::nullopt;
}

void write_sheets(const std::filesystem::path& path, const std::vector<OutputSheet>& sheets) {
  if (const auto reason = unwritable_content(sheets)) throw WorkbookError(save_failed_message(path, *reason));
  const bool written = replace_file_safely(
      path, [&sheets](const std::filesystem::path& temporary) { return write_file(temporary, sheets); });
  if (!written) throw WorkbookError(save_failed_message(path, file_in_use_hint));
}

void write_workbook(const std::filesystem::path& path, const std::vector<std::vector<OutputCell>>& rows,
                    const std::string& sheet_name) {
  write_sheets(path, {OutputSheet{sheet_name, rows}});
}

}  // namespace tamrivo::xlsx
