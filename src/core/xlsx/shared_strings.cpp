#include "core/xlsx/shared_strings.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/xlsx/piece_reader.h"
#include "core/xlsx/read_errors.h"
#include "core/xlsx/workbook.h"
#include "core/xlsx/xlsx_limits.h"
#include "core/xlsx/xlsx_text.h"
#include "core/xlsx/xml_cursor.h"
#include "core/xlsx/xml_pieces.h"
#include "core/xlsx/xml_stream.h"

namespace tamrivo::xlsx::detail {
namespace {

// The items of a table as they are read, each kept with its escapes decoded.
class Items {
 public:
  explicit Items(BudgetMeter& meter) : meter_(meter) {}

  void add(const std::string& text) {
    if (strings_.size() >= limits::max_shared_strings) throw WorkbookError(too_large_message());
    const std::string_view kept = has_escapes(text) ? texts_->keep(decode_escapes(text)) : texts_->keep(text);
    meter_.count(kept.size() + sizeof(std::string_view));
    strings_.push_back(kept);
  }
  SharedStrings done() {
    meter_.flush();
    return {std::move(texts_), std::move(strings_)};
  }

 private:
  BudgetMeter& meter_;
  std::shared_ptr<TextStore> texts_ = std::make_shared<TextStore>();
  std::vector<std::string_view> strings_;
};

SharedStrings read_items(XmlStream& stream, BudgetMeter& meter) {
  Items items(meter);
  std::string current;
  bool in_item = false;
  bool in_text = false;
  std::size_t phonetic_depth = 0;  // depth of the open <rPh>, 0 outside one
  for (auto event = stream.next(); event != XmlStream::Event::done; event = stream.next()) {
    if (event == XmlStream::Event::text) {
      if (in_text) stream.append_text(current);
    } else if (event == XmlStream::Event::start) {
      if (stream.name() == "si") {
        in_item = true;
        current.clear();
      } else if (stream.name() == "rPh" && phonetic_depth == 0) {
        phonetic_depth = stream.depth();
      } else if (stream.name() == "t") {
        in_text = in_item && phonetic_depth == 0;
      }
    } else if (stream.name() == "t") {
      in_text = false;
    } else if (stream.name() == "rPh" && stream.depth() + 1 == phonetic_depth) {
      phonetic_depth = 0;
    } else if (stream.name() == "si" && in_item) {
      items.add(current);
      current.clear();
      in_item = false;
    }
  }
  return items.done();
}

// Plain items are read with XmlCursor: each of these takes its markup, or declines
// (returns false) for XmlStream to read the piece instead.
class PlainItemReader {
 public:
  explicit PlainItemReader(std::string_view xml) : cursor_(xml) {}

  bool at_end() {
    cursor_.skip_blanks();
    return cursor_.at_end();
  }

  // One item, <si/> or <si>...</si>, its text in `text`.
  bool read(std::string& text) {
    text.clear();
    if (cursor_.take("<si/>")) return true;
    if (!cursor_.take("<si>")) return false;
    for (cursor_.skip_blanks(); !cursor_.take("</si>"); cursor_.skip_blanks()) {
      if (!read_content(text)) return false;
    }
    return true;
  }

 private:
  // A text, a rich run, or the phonetic settings that the CJK versions of Excel give
  // most items (<phoneticPr fontId="1" type="noConversion"/>), which hold no text.
  bool read_content(std::string& text) {
    if (cursor_.take("<r>")) return read_run(text);
    if (cursor_.take_tag_start("t")) return read_text(text);
    if (!cursor_.take_tag_start("phoneticPr")) return false;
    const auto empty = cursor_.skip_attributes();
    return empty && *empty;
  }

  // The rest of a <t> element begun, its text added to `text`.
  bool read_text(std::string& text) {
    const auto empty = cursor_.skip_attributes();
    if (!empty) return false;
    if (*empty) return true;
    if (!cursor_.take_text(run_) || !cursor_.take("</t>")) return false;
    text += run_;
    return true;
  }

  // The rest of a rich run: its formatting, empty elements such as <b/> and
  // <rFont val="맑은 고딕"/>, passed over, then its text.
  bool read_run(std::string& text) {
    cursor_.skip_blanks();
    if (cursor_.take("<rPr>")) {
      for (cursor_.skip_blanks(); !cursor_.take("</rPr>"); cursor_.skip_blanks()) {
        if (!cursor_.take_empty_element()) return false;
      }
      cursor_.skip_blanks();
    }
    if (!cursor_.take_tag_start("t") || !read_text(text)) return false;
    cursor_.skip_blanks();
    return cursor_.take("</r>");
  }

  XmlCursor cursor_;
  std::string run_;
};

// Items of plain runs of text, as spreadsheet programs write them: one text, rich
// runs of formatted text, an empty item; nothing when the piece holds anything else
// (phonetic texts, comments), which XmlStream then reads.
std::optional<SharedStrings> read_plain_items(std::string_view xml, BudgetMeter& meter) {
  Items items(meter);
  std::string current;
  PlainItemReader reader(xml);
  while (!reader.at_end()) {
    if (!reader.read(current)) return std::nullopt;
    items.add(current);
  }
  return items.done();
}

// What reading one piece of a large table gave.
struct Piece {
  SharedStrings strings;
  // What to give back to the budget if the pieces are dropped.
  std::size_t taken = 0;
  bool failed = false;
};

// What a piece of plain items took from the budget is given back when it turns out
// to hold other markup, before XmlStream reads it.
Piece read_piece(std::string_view xml, const std::string& part, ReadBudget& budget) {
  Piece piece;
  BudgetMeter plain(budget);
  BudgetMeter meter(budget);
  bool declined = false;
  try {
    auto strings = read_plain_items(xml, plain);
    declined = !strings;
    if (declined) {
      budget.give_back(plain.taken());
      XmlStream stream(xml, part, XmlStream::Kind::fragment);
      strings = read_items(stream, meter);
    }
    piece.strings = std::move(*strings);
  } catch (const WorkbookError&) {
    piece.failed = true;
  }
  piece.taken = (declined ? 0 : plain.taken()) + meter.taken();
  return piece;
}

// From the first <si> tag to the table's end tag.
std::optional<PieceArea> items_area(std::string_view xml) {
  const std::size_t begin = find_tag(xml, "si", 0);
  const std::size_t end = xml.rfind("</sst>");
  if (begin == std::string_view::npos || end == std::string_view::npos || end < begin) return std::nullopt;
  return PieceArea{begin, end};
}

SharedStrings joined(std::vector<Piece> pieces) {
  std::vector<std::shared_ptr<const void>> owners;
  std::vector<std::string_view> items;
  for (auto& piece : pieces) {
    items.insert(items.end(), piece.strings.items.begin(), piece.strings.items.end());
    owners.push_back(std::move(piece.strings.texts));
  }
  if (items.size() > limits::max_shared_strings) throw WorkbookError(too_large_message());
  return {std::make_shared<const std::vector<std::shared_ptr<const void>>>(std::move(owners)),
          std::move(items)};
}

SharedStrings read_in_one_pass(XmlStream& stream, ReadBudget& budget) {
  BudgetMeter meter(budget);
  return read_items(stream, meter);
}

// The table in pieces of whole items.
class ItemsInPieces {
 public:
  using Piece = detail::Piece;
  using Whole = SharedStrings;
  // Items are short and quickly read, so a table is worth cutting into smaller
  // pieces than a sheet.
  static constexpr StreamMarks marks{"si", "</sst>", min_piece_size / 4};
  static constexpr std::string_view parent = "sst";

  ItemsInPieces(const std::string& part, ReadBudget& budget) : part_(part), budget_(budget) {}

  ReadBudget& budget() const { return budget_; }
  Piece read(std::string_view xml) const { return read_piece(xml, part_, budget_); }
  static bool failed(const Piece& piece) { return piece.failed; }
  static bool make_whole(const std::vector<Piece>& pieces) {
    return std::none_of(pieces.begin(), pieces.end(), failed);
  }
  static Whole join(std::vector<Piece> pieces) { return joined(std::move(pieces)); }
  Whole one_pass(XmlSource& source) const { return parse_shared_strings(source, part_, budget_); }

  // What lies around the items holds none of its own.
  bool sound_outside(const std::string& outside) const {
    try {
      ReadBudget budget;
      BudgetMeter meter(budget);
      XmlStream stream(outside, part_);
      return read_items(stream, meter).items.empty();
    } catch (const WorkbookError&) {
      return false;
    }
  }

 private:
  const std::string& part_;
  ReadBudget& budget_;
};

}  // namespace

SharedStrings parse_shared_strings(std::string_view xml, const std::string& part, ReadBudget& budget) {
  if (const auto area = items_area(xml)) {
    if (auto strings = read_in_pieces(xml, *area, ItemsInPieces(part, budget))) return std::move(*strings);
  }
  XmlStream stream(xml, part);
  return read_in_one_pass(stream, budget);
}

// A source has no complete text to cut, so it is read in one pass.
SharedStrings parse_shared_strings(XmlSource& source, const std::string& part, ReadBudget& budget) {
  XmlStream stream(source, part);
  return read_in_one_pass(stream, budget);
}

std::optional<SharedStrings> parse_shared_strings_in_pieces(XmlSource& source, const std::string& part,
                                                            ReadBudget& budget) {
  return read_in_pieces(source, ItemsInPieces(part, budget));
}

}  // namespace tamrivo::xlsx::detail
