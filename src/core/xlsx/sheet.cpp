#include <algorithm>

#include "core/xlsx/text_store.h"
#include "core/xlsx/workbook.h"

namespace tamrivo::workbook {
namespace {

bool before(const SheetCell& a, const SheetCell& b) {
  return a.row != b.row ? a.row < b.row : a.column < b.column;
}

// Whether the pieces, one after the other, are in row, then column order with each
// row in one piece, as the pieces of a sheet usually are.
bool in_order(const std::vector<std::vector<SheetCell>>& pieces) {
  const SheetCell* last = nullptr;
  for (const auto& piece : pieces) {
    if (piece.empty()) continue;
    if (last != nullptr && last->row >= piece.front().row) return false;
    const auto out_of_order = [](const SheetCell& a, const SheetCell& b) { return !before(a, b); };
    if (std::adjacent_find(piece.begin(), piece.end(), out_of_order) != piece.end()) return false;
    last = &piece.back();
  }
  return true;
}

// One piece in row, then column order; of cells at the same place the last one stays.
std::vector<SheetCell> ordered(std::vector<std::vector<SheetCell>> pieces) {
  std::vector<SheetCell> cells;
  std::size_t total = 0;
  for (const auto& piece : pieces) total += piece.size();
  cells.reserve(total);
  for (auto& piece : pieces) {
    cells.insert(cells.end(), piece.begin(), piece.end());
    std::vector<SheetCell>().swap(piece);
  }
  std::stable_sort(cells.begin(), cells.end(), before);
  std::vector<SheetCell> kept;
  kept.reserve(cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const bool replaced = i + 1 < cells.size() && !before(cells[i], cells[i + 1]);
    if (!replaced) kept.push_back(cells[i]);
  }
  return kept;
}

}  // namespace

// The pieces are kept as they come when they are in order, so that no cell is copied.
Sheet::Sheet(std::string sheet_name, std::vector<std::vector<SheetCell>> pieces,
             std::vector<std::shared_ptr<const void>> texts)
    : name(std::move(sheet_name)), texts_(std::move(texts)) {
  if (in_order(pieces)) {
    for (auto& piece : pieces) {
      if (!piece.empty()) chunks_.push_back(std::move(piece));
    }
  } else {
    chunks_.push_back(ordered(std::move(pieces)));
  }
  for (std::uint32_t chunk = 0; chunk < chunks_.size(); ++chunk) {
    const auto& cells = chunks_[chunk];
    for (std::uint32_t i = 0; i < cells.size(); ++i) {
      width_ = std::max(width_, cells[i].column);
      if (rows_.empty() || rows_.back().number != cells[i].row) rows_.push_back({cells[i].row, chunk, i, i});
      rows_.back().end = i + 1;
    }
  }
}

SheetRow Sheet::row(std::size_t index) const {
  const RowSpan& span = rows_[index];
  return {span.number,
          std::span<const SheetCell>(chunks_[span.chunk].data() + span.begin, span.end - span.begin)};
}

const Cell& Sheet::at(std::uint32_t row, std::uint32_t column) const {
  static const Cell empty;
  const auto span =
      std::lower_bound(rows_.begin(), rows_.end(), row,
                       [](const RowSpan& a, std::uint32_t number) { return a.number < number; });
  if (span == rows_.end() || span->number != row) return empty;
  const auto cells = this->row(static_cast<std::size_t>(span - rows_.begin())).cells;
  const auto found =
      std::lower_bound(cells.begin(), cells.end(), column,
                       [](const SheetCell& a, std::uint32_t wanted) { return a.column < wanted; });
  return found != cells.end() && found->column == column ? found->cell : empty;
}

Sheet make_sheet(std::string name, const std::vector<std::vector<Cell>>& rows) {
  auto texts = std::make_shared<detail::TextStore>();
  std::vector<SheetCell> cells;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      Cell cell = rows[r][c];
      if (cell.is_empty()) continue;
      cell.text = texts->keep(cell.text);
      cells.push_back({static_cast<std::uint32_t>(r + 1), static_cast<std::uint32_t>(c + 1), cell});
    }
  }
  std::vector<std::vector<SheetCell>> pieces;
  pieces.push_back(std::move(cells));
  return Sheet(std::move(name), std::move(pieces), {std::move(texts)});
}

}  // namespace tamrivo::workbook
