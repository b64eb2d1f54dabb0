#include <algorithm>

#include "core/xlsx/text_store.h"
#include "core/xlsx/workbook.h"
#include "platform/memory.h"

namespace tamrivo::xlsx {
namespace {

// Decides whether a packed cell carries a text or a number; packing and unpacking must both go by
// it.
bool has_text(CellType type) { return type == CellType::text || type == CellType::error; }

// Whether the pieces, one after the other, are in row, then column order with each
// row in one run, as the pieces of a sheet usually are.
bool in_order(const std::vector<SheetPiece>& pieces) {
  std::uint32_t last_row = 0;
  for (const auto& piece : pieces) {
    for (std::size_t r = 0; r < piece.runs.size(); ++r) {
      // An equal row fails as well: a row split over two runs would get two spans, and a lookup
      // would search just the first.
      if (piece.runs[r].row <= last_row) return false;
      last_row = piece.runs[r].row;
      const auto end = piece.cells.begin() + piece.run_end(r);
      const auto out_of_order = [](const PackedCell& a, const PackedCell& b) {
        return a.column() >= b.column();
      };
      // The test uses >=, so two cells in the same column also count as out of order.
      if (std::adjacent_find(piece.cells.begin() + piece.runs[r].begin, end, out_of_order) != end)
        return false;
    }
  }
  return true;
}

struct PlacedCell {
  std::uint32_t row;
  PackedCell cell;
};

bool before(const PlacedCell& a, const PlacedCell& b) {
  return a.row != b.row ? a.row < b.row : a.cell.column() < b.cell.column();
}

// One piece in row, then column order; of cells at the same place the last one stays.
SheetPiece ordered(std::vector<SheetPiece> pieces) {
  std::vector<PlacedCell> cells;
  for (auto& piece : pieces) {
    for (std::size_t r = 0; r < piece.runs.size(); ++r) {
      for (std::size_t i = piece.runs[r].begin; i < piece.run_end(r); ++i)
        cells.push_back({piece.runs[r].row, piece.cells[i]});
    }
    PackedCells().swap(piece.cells);
  }
  std::stable_sort(cells.begin(), cells.end(), before);
  SheetPiece kept;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const bool replaced = i + 1 < cells.size() && !before(cells[i], cells[i + 1]);
    if (!replaced) kept.add(cells[i].row, cells[i].cell.column(), cells[i].cell.cell());
  }
  return kept;
}

}  // namespace

namespace detail {

// Below this a block is taken from the heap: a page of its own would mostly lie unused.
constexpr std::size_t least_paged_room = 64u << 10;

void* take_room(std::size_t bytes) {
  return bytes < least_paged_room ? ::operator new(bytes) : platform::map_pages(bytes);
}

void give_back_room(void* room, std::size_t bytes) noexcept {
  if (bytes < least_paged_room) {
    ::operator delete(room);
  } else {
    platform::unmap_pages(room, bytes);
  }
}

}  // namespace detail

// The type sits in the low bits and the column above them, so the column must fit in what remains.
// The text is not copied; its owner must outlive the cell.
PackedCell::PackedCell(std::uint32_t column, const Cell& cell)
    : column_and_type_(column << type_bits | static_cast<std::uint32_t>(cell.type)) {
  if (has_text(cell.type)) {
    text_ = cell.text.data();
    size_ = static_cast<std::uint32_t>(cell.text.size());
  } else {
    number_ = cell.number;
  }
}

Cell PackedCell::cell() const {
  const auto type = static_cast<CellType>(column_and_type_ & ((1u << type_bits) - 1));
  if (has_text(type)) return {type, std::string_view(text_, size_), 0};
  return {type, {}, number_};
}

void SheetPiece::add(std::uint32_t row, std::uint32_t column, const Cell& cell) {
  // The run starts at the current cell count, so it is added before the cell. Cells in rows 1, 1,
  // 2 give runs starting at 0 and 2.
  if (runs.empty() || runs.back().row != row) runs.push_back({row, static_cast<std::uint32_t>(cells.size())});
  cells.emplace_back(column, cell);
}

// The pieces are kept as they come when they are in order, so that no cell is copied.
Sheet::Sheet(std::string sheet_name, std::vector<SheetPiece> pieces,
             std::vector<std::shared_ptr<const void>> texts)
    : name(std::move(sheet_name)), texts_(std::move(texts)) {
  if (!in_order(pieces)) {
    SheetPiece whole = ordered(std::move(pieces));
    pieces.clear();
    pieces.push_back(std::move(whole));
  }
  for (auto& piece : pieces) {
    if (piece.cells.empty()) continue;
    // The index this piece's cells will have once they are pushed below; skipped empty pieces use
    // none.
    const auto chunk = static_cast<std::uint32_t>(chunks_.size());
    for (std::size_t r = 0; r < piece.runs.size(); ++r) {
      // Run ends and widths are read while the piece still has its cells, so the move comes after
      // this loop.
      const std::uint32_t end = piece.run_end(r);
      rows_.push_back({piece.runs[r].row, chunk, piece.runs[r].begin, end});
      // Columns rise within a run, so its last cell is the widest.
      width_ = std::max(width_, piece.cells[end - 1].column());
    }
    chunks_.push_back(std::move(piece.cells));
  }
}

// `index` is a position among the stored rows, from 0 and unchecked, and not the row number; rows
// without cells have no position.
SheetRow Sheet::row(std::size_t index) const {
  const RowSpan& span = rows_[index];
  return {span.number, RowCells(std::span<const PackedCell>(chunks_[span.chunk].data() + span.begin,
                                                            span.end - span.begin),
                                span.number)};
}

// The rows of a chunk follow one another, so a chunk is done once a later row is in another.
void Sheet::drain(const std::function<void(const SheetRow&)>& visit) && {
  std::size_t done = 0;  // chunks before this one are let go
  for (std::size_t index = 0; index < rows_.size(); ++index) {
    for (; done < rows_[index].chunk; ++done) PackedCells().swap(chunks_[done]);
    visit(row(index));
  }
  chunks_ = {};
  rows_ = {};
  width_ = 0;
}

// Finds the row's span, then the column within it. A missing row or column gives an empty cell,
// not an error.
Cell Sheet::at(std::uint32_t row, std::uint32_t column) const {
  const auto span =
      std::lower_bound(rows_.begin(), rows_.end(), row,
                       [](const RowSpan& a, std::uint32_t number) { return a.number < number; });
  if (span == rows_.end() || span->number != row) return {};
  const auto& chunk = chunks_[span->chunk];
  const auto first = chunk.begin() + span->begin;
  const auto last = chunk.begin() + span->end;
  const auto found = std::lower_bound(
      first, last, column, [](const PackedCell& a, std::uint32_t wanted) { return a.column() < wanted; });
  return found != last && found->column() == column ? found->cell() : Cell{};
}

Sheet make_sheet(std::string name, const std::vector<std::vector<Cell>>& rows) {
  auto texts = std::make_shared<detail::TextStore>();
  // The loops below add cells in row and column order, so one piece is enough and the constructor
  // keeps it unsorted.
  std::vector<SheetPiece> pieces(1);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      Cell cell = rows[r][c];
      // Skipped cells still count in `c`, so the cells after a gap keep their column.
      if (cell.is_empty()) continue;
      // The copy in the store frees the sheet from the lifetime of the caller's texts.
      cell.text = texts->keep(cell.text);
      pieces.front().add(static_cast<std::uint32_t>(r + 1), static_cast<std::uint32_t>(c + 1), cell);
    }
  }
  return Sheet(std::move(name), std::move(pieces), {std::move(texts)});
}

}  // namespace tamrivo::xlsx
