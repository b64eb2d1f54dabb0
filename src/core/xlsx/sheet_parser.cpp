#include "core/xlsx/sheet_parser.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "core/xlsx/piece_reader.h"
#include "core/xlsx/read_errors.h"
#include "core/xlsx/serial_dates.h"
#include "core/xlsx/xlsx_limits.h"
#include "core/xlsx/xlsx_text.h"
#include "core/xlsx/xml_cursor.h"
#include "core/xlsx/xml_pieces.h"
#include "core/xlsx/xml_stream.h"

namespace tamrivo::xlsx::detail {
namespace {

struct Reference {
  std::uint32_t row;
  std::uint32_t column;
};

// Digits only, leading zeros allowed; nothing past 32 bits. Counts are short, so a
// plain loop beats a call to from_chars.
std::optional<std::uint32_t> parse_count(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// "B3" → row 3, column 2.
std::optional<Reference> parse_reference(std::string_view text) {
  std::uint32_t column = 0;
  std::size_t i = 0;
  for (; i < text.size() && i < 4; ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') break;
    column = column * 26 + static_cast<std::uint32_t>(c - 'A' + 1);
  }
  const auto row = parse_count(text.substr(i));
  if (i == 0 || !row || column > limits::max_columns || *row < 1 || *row > limits::max_rows)
    return std::nullopt;
  return Reference{*row, column};
}

// Room for as many cells as the XML can hold (none is shorter than <c><v>1</v></c>)
// and the budget allows: pages never written take no memory, and the cells are
// never moved as they come.
std::size_t most_cells(std::size_t xml_size, const ReadBudget& budget) {
  constexpr std::size_t shortest_cell = 15;
  return std::min(xml_size / shortest_cell, budget.left() / sizeof(SheetCell));
}

// The t attribute of a cell; anything else reads as a number.
enum class CellKind { number, shared, inline_text, formula_text, error, boolean, date };

CellKind kind_of(std::string_view type) {
  if (type == "s") return CellKind::shared;
  if (type == "inlineStr") return CellKind::inline_text;
  if (type == "str") return CellKind::formula_text;
  if (type == "e") return CellKind::error;
  if (type == "b") return CellKind::boolean;
  if (type == "d") return CellKind::date;
  return CellKind::number;
}

// What one <c> element holds while it is being read; its texts keep their room
// from cell to cell.
struct RawCell {
  Reference at{};
  CellKind kind = CellKind::number;
  std::size_t style = 0;
  std::string value;
  std::string inline_text;
  bool has_value = false;

  void reset() {
    at = {};
    kind = CellKind::number;
    style = 0;
    value.clear();
    inline_text.clear();
    has_value = false;
  }
};

// Of an attribute given twice, the first counts.
struct CellAttributes {
  bool placed = false;
  bool typed = false;
  bool styled = false;
};

class SheetReader {
 public:
  // A fragment is a run of <row> elements from inside <sheetData>.
  SheetReader(std::string_view xml, XmlStream::Kind kind, const std::string& part,
              const SheetContext& context)
      : stream_(xml, part, kind),
        part_(part),
        context_(context),
        meter_(context.budget),
        texts_(std::make_shared<TextStore>()),
        in_sheet_data_(kind == XmlStream::Kind::fragment) {
    cells_.cells.reserve(most_cells(xml.size(), context.budget));
  }
  SheetReader(XmlSource& source, std::size_t stated_size, const std::string& part,
              const SheetContext& context)
      : stream_(source, part),
        part_(part),
        context_(context),
        meter_(context.budget),
        texts_(std::make_shared<TextStore>()),
        in_sheet_data_(false) {
    cells_.cells.reserve(most_cells(stated_size, context.budget));
  }

  // The cells that hold a value, in document order, their texts held by texts().
  SheetPiece read();
  // The same for a fragment of rows in plain markup (see XmlCursor); nothing when the
  // fragment holds anything else, which read() of a new reader then reads.
  std::optional<SheetPiece> read_plain_rows(std::string_view xml);
  std::shared_ptr<const TextStore> texts() const { return texts_; }
  // What the cells and their texts have taken from the budget.
  std::size_t taken() const { return meter_.taken(); }
  // Whether a row had no number of its own, so that it counts on from the row before.
  bool counted_rows() const { return counted_rows_; }

 private:
  [[noreturn]] void fail() const { throw WorkbookError(damaged_message(part_)); }
  void on_start();
  void on_end();
  void start_row();
  void begin_row(std::optional<std::string_view> number);
  void start_cell();
  void take_cell_attribute(std::string_view name, std::string_view value, CellAttributes& seen);
  void place_cell(bool placed);
  void finish_cell();
  bool read_plain_row(XmlCursor& cursor);
  bool read_plain_cell(XmlCursor& cursor);
  bool read_plain_content(XmlCursor& cursor);
  Cell decode(RawCell& raw);
  Cell text_cell(CellType type, const std::string& text);
  Cell shared_cell(const RawCell& raw) const;
  Cell number_cell(const RawCell& raw) const;

  XmlStream stream_;
  const std::string& part_;
  const SheetContext& context_;
  BudgetMeter meter_;
  std::shared_ptr<TextStore> texts_;
  SheetPiece cells_;
  bool in_sheet_data_;
  bool counted_rows_ = false;
  bool in_cell_ = false;
  bool in_inline_ = false;
  std::string* collecting_ = nullptr;
  std::size_t phonetic_depth_ = 0;
  std::uint32_t row_ = 0;
  std::uint32_t column_ = 0;
  RawCell raw_;
};

SheetPiece SheetReader::read() {
  for (auto event = stream_.next(); event != XmlStream::Event::done; event = stream_.next()) {
    if (event == XmlStream::Event::start) {
      on_start();
    } else if (event == XmlStream::Event::end) {
      on_end();
    } else if (collecting_ != nullptr) {
      stream_.append_text(*collecting_);
    }
  }
  meter_.flush();
  return std::move(cells_);
}

void SheetReader::on_start() {
  const std::string_view name = stream_.name();
  if (name == "sheetData") {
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
    phonetic_depth_ = stream_.depth();
  } else if (name == "t" && in_inline_ && phonetic_depth_ == 0) {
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
    phonetic_depth_ = 0;
  }
}

// A row without its number follows the previous one; each row restarts the running
// column used by cells without a reference.
void SheetReader::start_row() { begin_row(stream_.attribute("r")); }

void SheetReader::begin_row(std::optional<std::string_view> number) {
  if (number) {
    const auto parsed = parse_count(*number);
    if (!parsed || *parsed < 1 || *parsed > limits::max_rows) fail();
    row_ = *parsed;
  } else {
    if (row_ >= limits::max_rows) fail();
    ++row_;
    counted_rows_ = true;
  }
  column_ = 0;
}

void SheetReader::start_cell() {
  raw_.reset();
  CellAttributes seen;
  stream_.for_each_attribute(
      [&](std::string_view name, std::string_view value) { take_cell_attribute(name, value, seen); });
  place_cell(seen.placed);
}

void SheetReader::take_cell_attribute(std::string_view name, std::string_view value, CellAttributes& seen) {
  if (name == "r" && !std::exchange(seen.placed, true)) {
    const auto parsed = parse_reference(value);
    if (!parsed) fail();
    raw_.at = *parsed;
  } else if (name == "t" && !std::exchange(seen.typed, true)) {
    raw_.kind = kind_of(value);
  } else if (name == "s" && !std::exchange(seen.styled, true)) {
    raw_.style = parse_count(value).value_or(0);
  }
}

void SheetReader::place_cell(bool placed) {
  if (!placed) {
    if (column_ >= limits::max_columns) fail();
    raw_.at = {row_ == 0 ? 1 : row_, column_ + 1};
  }
  column_ = raw_.at.column;
  in_cell_ = true;
}

std::optional<SheetPiece> SheetReader::read_plain_rows(std::string_view xml) {
  XmlCursor cursor(xml);
  for (cursor.skip_blanks(); !cursor.at_end(); cursor.skip_blanks()) {
    if (!read_plain_row(cursor)) return std::nullopt;
  }
  meter_.flush();
  return std::move(cells_);
}

bool SheetReader::read_plain_row(XmlCursor& cursor) {
  if (!cursor.take_tag_start("row")) return false;
  std::optional<std::string_view> number;
  const auto empty = cursor.take_attributes([&](std::string_view name, std::string_view value) {
    if (name == "r" && !number) number = value;
  });
  if (!empty) return false;
  begin_row(number);
  if (*empty) return true;
  for (cursor.skip_blanks(); !cursor.take("</row>"); cursor.skip_blanks()) {
    if (!read_plain_cell(cursor)) return false;
  }
  return true;
}

bool SheetReader::read_plain_cell(XmlCursor& cursor) {
  if (!cursor.take_tag_start("c")) return false;
  raw_.reset();
  CellAttributes seen;
  const auto empty = cursor.take_attributes(
      [&](std::string_view name, std::string_view value) { take_cell_attribute(name, value, seen); });
  if (!empty) return false;
  place_cell(seen.placed);
  if (!*empty && !read_plain_content(cursor)) return false;
  finish_cell();
  return true;
}

// A formula (<f>, passed over), a value (<v>) and an inline text of one run (<is><t>),
// each at most once, in any order.
bool SheetReader::read_plain_content(XmlCursor& cursor) {
  bool formula = false;
  bool inline_text = false;
  for (cursor.skip_blanks(); !cursor.take("</c>"); cursor.skip_blanks()) {
    if (!raw_.has_value && cursor.take("<v>")) {
      if (!cursor.take_text(raw_.value) || !cursor.take("</v>")) return false;
      raw_.has_value = true;
    } else if (!inline_text && cursor.take("<is><t")) {
      inline_text = true;
      const auto empty = cursor.skip_attributes();
      if (!empty) return false;
      if (!*empty && (!cursor.take_text(raw_.inline_text) || !cursor.take("</t>"))) return false;
      if (!cursor.take("</is>")) return false;
    } else if (!formula && cursor.take_tag_start("f")) {
      formula = true;
      const auto empty = cursor.skip_attributes();
      if (!empty || (!*empty && (!cursor.skip_text() || !cursor.take("</f>")))) return false;
    } else {
      return false;
    }
  }
  return true;
}

void SheetReader::finish_cell() {
  in_cell_ = false;
  in_inline_ = false;
  collecting_ = nullptr;
  phonetic_depth_ = 0;
  const Cell cell = decode(raw_);
  if (cell.is_empty()) return;
  // Counted as the SheetCell a caller is handed, whatever the sheet keeps.
  meter_.count(sizeof(SheetCell) + cell.text.size());
  cells_.add(raw_.at.row, raw_.at.column, cell);
}

// A text the sheet holds from now on; an empty one makes an empty cell.
Cell SheetReader::text_cell(CellType type, const std::string& text) {
  if (text.empty()) return {};
  if (type == CellType::text && has_escapes(text)) return {type, texts_->keep(decode_escapes(text)), 0};
  return {type, texts_->keep(text), 0};
}

// Shared strings are viewed where the table holds them, never copied.
Cell SheetReader::decode(RawCell& raw) {
  switch (raw.kind) {
    case CellKind::shared:
      return shared_cell(raw);
    case CellKind::inline_text:
      return text_cell(CellType::text, raw.inline_text);
    case CellKind::formula_text:
      return text_cell(CellType::text, raw.value);
    case CellKind::error:
      return text_cell(CellType::error, raw.value);
    case CellKind::boolean:
      if (raw.value.empty()) return {};
      return {CellType::boolean, {}, raw.value == "1" || raw.value == "true" ? 1.0 : 0.0};
    case CellKind::date:
      if (const auto serial = serial_from_iso(raw.value)) return {CellType::date_time, {}, *serial};
      return text_cell(CellType::text, raw.value);
    case CellKind::number:
      break;
  }
  return number_cell(raw);
}

Cell SheetReader::shared_cell(const RawCell& raw) const {
  if (!raw.has_value) return {};
  const auto index = parse_count(raw.value);
  const auto& items = context_.shared_strings.items;
  if (!index || *index >= items.size()) fail();
  const std::string_view text = items[*index];
  return text.empty() ? Cell{} : Cell{CellType::text, text, 0};
}

Cell SheetReader::number_cell(const RawCell& raw) const {
  if (raw.value.empty()) return {};
  double value = 0;
  const char* first = raw.value.data();
  const char* last = first + raw.value.size();
  while (first != last && *first == ' ') ++first;
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last) fail();
  const bool is_date = raw.style < context_.date_styles.size() && context_.date_styles[raw.style];
  if (!is_date) return {CellType::number, {}, value};
  return {CellType::date_time, {}, days_of_stored_serial(value, context_.date1904)};
}

// The first "</sheetData>" from `from` on, looked for by its "D": a plain search
// would stop at the "<" of every tag.
std::size_t find_rows_end(std::string_view xml, std::size_t from) {
  constexpr std::string_view tag = "</sheetData>";
  constexpr std::size_t d = 7;
  for (std::size_t at = xml.find('D', from + d); at != std::string_view::npos; at = xml.find('D', at + 1)) {
    if (xml.substr(at - d, tag.size()) == tag) return at - d;
  }
  return std::string_view::npos;
}

// From just after <sheetData> to its end tag.
std::optional<PieceArea> rows_area(std::string_view xml) {
  const std::size_t open = xml.find("<sheetData>");
  if (open == std::string_view::npos) return std::nullopt;
  const PieceArea area{open + 11, find_rows_end(xml, open)};
  if (area.end == std::string_view::npos) return std::nullopt;
  return area;
}

// What a reader made of one piece of the rows, or of the whole sheet.
struct Piece {
  SheetPiece cells;
  std::shared_ptr<const TextStore> texts;
  std::size_t taken = 0;
  bool counted_rows = false;
  std::exception_ptr failure;
};

// What read(reader) made, or its failure; nothing when it declined.
template <typename Read>
std::optional<Piece> read_piece(SheetReader& reader, Read read) {
  Piece piece;
  try {
    auto cells = read(reader);
    if (!cells) return std::nullopt;
    piece.cells = std::move(*cells);
    piece.counted_rows = reader.counted_rows();
  } catch (...) {
    piece.failure = std::current_exception();
  }
  piece.texts = reader.texts();
  piece.taken = reader.taken();
  return piece;
}

Piece read_piece(SheetReader& reader) {
  return *read_piece(reader, [](SheetReader& r) { return std::optional(r.read()); });
}

// The piece of a fragment in plain markup; nothing, with what it took given back,
// when the fragment holds anything else.
std::optional<Piece> read_plain_piece(std::string_view xml, const std::string& part,
                                      const SheetContext& context) {
  SheetReader reader(xml, XmlStream::Kind::fragment, part, context);
  auto piece = read_piece(reader, [&](SheetReader& r) { return r.read_plain_rows(xml); });
  if (!piece) context.budget.give_back(reader.taken());
  return piece;
}

// A run of rows. Its cells are given room for the most the text can hold, most of
// it never written; they keep only what they fill, so that the rest goes back at
// once for the next piece on this thread instead of lying in its heap, written by
// an earlier read, until the sheet is gone.
Piece read_fragment(std::string_view xml, const std::string& part, const SheetContext& context) {
  auto piece = read_plain_piece(xml, part, context);
  if (!piece) {
    SheetReader reader(xml, XmlStream::Kind::fragment, part, context);
    piece = read_piece(reader);
  }
  piece->cells.cells.shrink_to_fit();
  return std::move(*piece);
}

// The sheet keeps the shared strings alive too, since its cells view them.
Sheet sheet_of(std::vector<Piece> pieces, const SheetContext& context) {
  std::vector<SheetPiece> cells;
  std::vector<std::shared_ptr<const void>> texts{context.shared_strings.texts};
  for (auto& piece : pieces) {
    cells.push_back(std::move(piece.cells));
    texts.push_back(std::move(piece.texts));
  }
  return Sheet({}, std::move(cells), std::move(texts));
}

// A sheet in pieces of whole rows; everything around the rows is checked by a
// normal read of the sheet with the rows left out.
class RowsInPieces {
 public:
  using Piece = detail::Piece;
  using Whole = Sheet;
  static constexpr StreamMarks marks{"row", "</sheetData>", min_piece_size};
  static constexpr std::string_view parent = "sheetData";

  RowsInPieces(const std::string& part, std::size_t stated_size, const SheetContext& context)
      : part_(part), stated_size_(stated_size), context_(context) {}

  ReadBudget& budget() const { return context_.budget; }
  Piece read(std::string_view xml) const { return read_fragment(xml, part_, context_); }
  static bool failed(const Piece& piece) { return bool(piece.failure); }
  Whole join(std::vector<Piece> pieces) const { return sheet_of(std::move(pieces), context_); }
  Whole one_pass(XmlSource& source) const { return parse_sheet(source, stated_size_, part_, context_); }

  // A piece that fails, or rows that count on from the piece before, leave the
  // verdict to a read of the whole sheet in one pass, which counts anew.
  static bool make_whole(const std::vector<Piece>& pieces) {
    return std::none_of(pieces.begin(), pieces.end(), failed) &&
           std::none_of(pieces.begin() + (pieces.empty() ? 0 : 1), pieces.end(),
                        [](const Piece& p) { return p.counted_rows; });
  }

  // What lies around the rows holds no cell of its own.
  bool sound_outside(const std::string& outside) const {
    SheetReader reader(outside, XmlStream::Kind::document, part_, context_);
    bool sound = false;
    try {
      sound = reader.read().cells.empty();
    } catch (const WorkbookError&) {
    }
    context_.budget.give_back(reader.taken());
    return sound;
  }

 private:
  const std::string& part_;
  std::size_t stated_size_;
  const SheetContext& context_;
};

Sheet sheet_in_one_pass(SheetReader& reader, const SheetContext& context) {
  std::vector<Piece> whole;
  whole.push_back(read_piece(reader));
  if (whole.front().failure) std::rethrow_exception(whole.front().failure);
  return sheet_of(std::move(whole), context);
}

}  // namespace

Sheet parse_sheet(std::string_view xml, const std::string& part, const SheetContext& context) {
  if (const auto area = rows_area(xml)) {
    if (auto sheet = read_in_pieces(xml, *area, RowsInPieces(part, xml.size(), context)))
      return std::move(*sheet);
  }
  SheetReader reader(xml, XmlStream::Kind::document, part, context);
  return sheet_in_one_pass(reader, context);
}

Sheet parse_sheet(XmlSource& source, std::size_t stated_size, const std::string& part,
                  const SheetContext& context) {
  SheetReader reader(source, stated_size, part, context);
  return sheet_in_one_pass(reader, context);
}

std::optional<Sheet> parse_sheet_in_pieces(XmlSource& source, std::size_t stated_size,
                                           const std::string& part, const SheetContext& context) {
  return read_in_pieces(source, RowsInPieces(part, stated_size, context));
}

}  // namespace tamrivo::xlsx::detail
