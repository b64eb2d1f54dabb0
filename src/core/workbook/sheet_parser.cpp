/*
 * Reads the XML of one worksheet into a dense grid of typed cells. SheetReader pulls events from
 * the stream: start tags set the position and choose the string that collects text, and the end of
 * a cell decodes what was collected. Cells with content wait in cells_, since the grid's size is
 * known only at the end, when build lays them out. Bad positions, numbers and shared string
 * indexes fail the whole sheet as damaged, and a grid over the bound fails as too large.
 */
#include "core/workbook/sheet_parser.h"

#include <charconv>
#include <cstdint>
#include <optional>

#include "core/workbook/read_errors.h"
#include "core/workbook/serial_dates.h"
#include "core/workbook/xlsx_text.h"
#include "core/workbook/xml_stream.h"

namespace tamrivo::workbook::detail {
namespace {

// The sheet limits of Excel, whose last cell is XFD1048576.
constexpr std::uint32_t max_rows = 1'048'576;
constexpr std::uint32_t max_columns = 16'384;
// Bound of the padded grid (rows x widest column); beyond it memory would run out.
constexpr std::uint64_t max_grid_cells = 5'000'000;

struct PlacedCell {
  std::uint32_t row;     // from 1
  std::uint32_t column;  // from 1
  Cell cell;
};

struct Reference {
  std::uint32_t row;
  std::uint32_t column;
};

// Accepts digits only: empty text, a sign, a blank, "12a" or a value beyond 32 bits gives nothing.
std::optional<std::uint32_t> parse_count(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "B3" → row 3, column 2.
std::optional<Reference> parse_reference(std::string_view text) {
  // Letters count in base 26 with A as 1, so "AB" is 1 * 26 + 2 = 28 and "XFD" is 16384.
  std::uint32_t column = 0;
  std::size_t i = 0;
  // Four letters already exceed max_columns, so stopping there loses no valid reference and keeps
  // the column from overflowing. A fifth letter is left to parse_count, which rejects it.
  for (; i < text.size() && i < 4; ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') break;
    column = column * 26 + static_cast<std::uint32_t>(c - 'A' + 1);
  }
  const auto row = parse_count(text.substr(i));
  // Refuses "3" (no letters), "B" (no row), "B0" and "XFE1" (column 16385).
  if (i == 0 || !row || column > max_columns || *row < 1 || *row > max_rows) return std::nullopt;
  return Reference{*row, column};
}

// What one <c> element holds while it is being read.
struct RawCell {
  Reference at{};
  std::string type;
  std::size_t style = 0;
  std::string value;
  std::string inline_text;
  bool has_value = false;
};

class SheetReader {
 public:
  // part and context are kept by reference and must outlive the reader.
  SheetReader(std::string_view xml, const std::string& part, const SheetContext& context)
      : stream_(xml, part), part_(part), context_(context) {}

  Sheet read();

 private:
  [[noreturn]] void fail() const { throw WorkbookError(damaged_message(part_)); }
  void on_start();
  void on_end();
  void start_row();
  void start_cell();
  void finish_cell();
  Cell decode(RawCell& raw) const;
  Cell number_cell(const RawCell& raw) const;
  Sheet build(Sheet sheet);

  XmlStream stream_;
  const std::string& part_;
  const SheetContext& context_;
  std::vector<PlacedCell> cells_;
  bool in_sheet_data_ = false;
  bool in_cell_ = false;
  bool in_inline_ = false;
  // Points to the member of raw_ that receives text, or is null while text is to be ignored.
  std::string* collecting_ = nullptr;
  // Depth of the outermost open rPh element, 0 outside one.
  std::size_t phonetic_depth_ = 0;
  // The number of the latest row, 0 before the first; column_ is likewise that of the latest cell
  // in it.
  std::uint32_t row_ = 0;
  std::uint32_t column_ = 0;
  RawCell raw_;
};

Sheet SheetReader::read() {
  for (auto event = stream_.next(); event != XmlStream::Event::done; event = stream_.next()) {
    if (event == XmlStream::Event::start) {
      on_start();
    } else if (event == XmlStream::Event::end) {
      on_end();
    } else if (collecting_ != nullptr) {
      *collecting_ += stream_.text();
    }
  }
  return build(Sheet{});
}

void SheetReader::on_start() {
  const std::string_view name = stream_.name();
  if (name == "sheetData") {
    // Outside sheetData nothing is read, so elements of the same names elsewhere in the part are
    // ignored.
    in_sheet_data_ = true;
  } else if (!in_sheet_data_) {
    return;
  } else if (name == "row") {
    start_row();
  } else if (name == "c") {
    start_cell();
  } else if (!in_cell_) {
    return;
  } else if (name == "v") {
    raw_.has_value = true;
    collecting_ = &raw_.value;
  } else if (name == "is") {
    in_inline_ = true;
  } else if (name == "rPh" && phonetic_depth_ == 0) {
    // rPh holds a phonetic reading of the text; its t elements must not be added to the cell.
    phonetic_depth_ = stream_.depth();
  } else if (name == "t" && in_inline_ && phonetic_depth_ == 0) {
    // Rich text has one t per run, and all append to the same string: runs "ab" and "c" give
    // "abc".
    collecting_ = &raw_.inline_text;
  }
}

void SheetReader::on_end() {
  const std::string_view name = stream_.name();
  if (name == "sheetData") {
    in_sheet_data_ = false;
  } else if (name == "c" && in_cell_) {
    finish_cell();
  } else if (name == "v" || name == "t") {
    collecting_ = nullptr;
  } else if (name == "is") {
    in_inline_ = false;
  } else if (name == "rPh" && stream_.depth() + 1 == phonetic_depth_) {
    // The depth at an end event no longer counts the closing element: an rPh opened at depth 5
    // ends at 4. A nested rPh does not match and leaves the outer one in force.
    phonetic_depth_ = 0;
  }
}

// A row without its number follows the previous one; each row restarts the running
// column used by cells without a reference.
void SheetReader::start_row() {
  if (const auto number = stream_.attribute("r")) {
    const auto parsed = parse_count(*number);
    if (!parsed || *parsed < 1 || *parsed > max_rows) fail();
    row_ = *parsed;
  } else {
    // Checked before counting up, so row_ never passes max_rows.
    if (row_ >= max_rows) fail();
    ++row_;
  }
  column_ = 0;
}

void SheetReader::start_cell() {
  // Clears the previous cell's text, type and style, which would otherwise carry over.
  raw_ = RawCell{};
  if (const auto reference = stream_.attribute("r")) {
    const auto parsed = parse_reference(*reference);
    if (!parsed) fail();
    // A cell's own reference decides its row as well, even against the enclosing row's number.
    raw_.at = *parsed;
  } else {
    if (column_ >= max_columns) fail();
    // After C3, a cell without a reference lands in column 4 of the current row; before any row it
    // goes to row 1.
    raw_.at = {row_ == 0 ? 1 : row_, column_ + 1};
  }
  column_ = raw_.at.column;
  raw_.type = stream_.attribute("t").value_or("n");
  // An unreadable style index falls back to style 0 instead of failing the sheet.
  if (const auto style = stream_.attribute("s")) raw_.style = parse_count(*style).value_or(0);
  in_cell_ = true;
}

void SheetReader::finish_cell() {
  in_cell_ = false;
  in_inline_ = false;
  collecting_ = nullptr;
  phonetic_depth_ = 0;
  Cell cell = decode(raw_);
  // Blank cells that only carry a style are dropped, so they do not widen the grid.
  if (cell.is_empty()) return;
  // Bounds memory while reading, since build checks only at the end and repeated references can
  // add cells without enlarging the grid.
  if (cells_.size() >= max_grid_cells) throw WorkbookError(too_large_message());
  cells_.push_back({raw_.at.row, raw_.at.column, std::move(cell)});
}

Cell text_cell(std::string text) {
  if (text.empty()) return {};
  return {CellType::text, decode_escapes(std::move(text)), 0};
}

// Moves texts out of raw, which start_cell resets before the next cell.
Cell SheetReader::decode(RawCell& raw) const {
  if (raw.type == "s") {
    if (!raw.has_value) return {};
    const auto index = parse_count(raw.value);
    // Indexes count from 0, so with 10 shared strings "9" is the last valid one. Shared strings
    // are copied as the context holds them, without decode_escapes.
    if (!index || *index >= context_.shared_strings.size()) fail();
    const std::string& text = context_.shared_strings[*index];
    return text.empty() ? Cell{} : Cell{CellType::text, text, 0};
  }
  if (raw.type == "inlineStr") return text_cell(std::move(raw.inline_text));
  if (raw.type == "str") return text_cell(std::move(raw.value));
  if (raw.type == "e") return raw.value.empty() ? Cell{} : Cell{CellType::error, raw.value, 0};
  if (raw.type == "b") {
    if (raw.value.empty()) return {};
    return {CellType::boolean, {}, raw.value == "1" || raw.value == "true" ? 1.0 : 0.0};
  }
  if (raw.type == "d") {
    // A date that serial_from_iso cannot read is kept as text.
    if (const auto serial = serial_from_iso(raw.value)) return {CellType::date_time, {}, *serial};
    return text_cell(std::move(raw.value));
  }
  // Takes "n", which start_cell also sets when the type is absent, and any type not handled above.
  return number_cell(raw);
}

Cell SheetReader::number_cell(const RawCell& raw) const {
  if (raw.value.empty()) return {};
  double value = 0;
  const char* first = raw.value.data();
  const char* last = first + raw.value.size();
  while (first != last && *first == ' ') ++first;
  // from_chars skips no blanks itself, hence the loop above, and must consume the rest: "1,5"
  // fails the sheet.
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last) fail();
  // A style index beyond the table counts as not a date.
  const bool is_date = raw.style < context_.date_styles.size() && context_.date_styles[raw.style];
  if (!is_date) return {CellType::number, {}, value};
  // A time of day alone (below one day) means the same in both date systems.
  const bool shift = context_.date1904 && value >= 1;
  // In the 1904 system 0.5 stays noon, while 1.5 is a day with a time and is shifted.
  return {CellType::date_time, {}, shift ? value + days_1900_to_1904 : value};
}

Sheet SheetReader::build(Sheet sheet) {
  // 64 bits, because the largest sheet has 2^34 cells. A single cell at XFD1000 already asks for
  // 16,384,000 and is refused.
  std::uint64_t rows = 0;
  std::uint64_t width = 0;
  for (const auto& placed : cells_) {
    rows = std::max<std::uint64_t>(rows, placed.row);
    width = std::max<std::uint64_t>(width, placed.column);
  }
  if (rows * width > max_grid_cells) throw WorkbookError(too_large_message());
  sheet.rows.assign(rows, std::vector<Cell>(width));
  // Positions count from 1, the vectors from 0. When two cells name the same position, the later
  // one in the file wins.
  for (auto& placed : cells_) sheet.rows[placed.row - 1][placed.column - 1] = std::move(placed.cell);
  return sheet;
}

}  // namespace

Sheet parse_sheet(std::string_view xml, const std::string& part, const SheetContext& context) {
  return SheetReader(xml, part, context).read();
}

}  // namespace tamrivo::workbook::detail
