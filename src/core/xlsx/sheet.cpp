#include <algorithm>

#include "core/xlsx/text_store.h"
#include "core/xlsx/workbook.h"

namespace tamrivo::workbook {
namespace {

bool before(const SheetCell& a, const SheetCell& b) {
  return a.row != b.row ? a.row < b.row : a.column < b.column;
}

// One list of the pieces in their order; each piece is let go once copied.
std::vector<SheetCell> joined(std::vector<std::vector<SheetCell>> pieces) {
  if (pieces.empty()) return {};
  std::vector<SheetCell> cells = std::move(pieces.front());
  std::size_t total = 0;
  for (const auto& piece : pieces) total += piece.size();
  cells.reserve(total + cells.size());
  for (std::size_t k = 1; k < pieces.size(); ++k) {
    cells.insert(cells.end(), pieces[k].begin(), pieces[k].end());
    std::vector<SheetCell>().swap(pieces[k]);
  }
  return cells;
}

// Row, then column order; of cells at the same place the last one stays.
void order(std::vector<SheetCell>& cells) {
  const auto out_of_order = [](const SheetCell& a, const SheetCell& b) { return !before(a, b); };
  if (std::adjacent_find(cells.begin(), cells.end(), out_of_order) == cells.end()) return;
  std::stable_sort(cells.begin(), cells.end(), before);
  std::vector<SheetCell> kept;
  kept.reserve(cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const bool replaced = i + 1 < cells.size() && !before(cells[i], cells[i + 1]);
    if (!replaced) kept.push_back(cells[i]);
  }
  cells = std::move(kept);
}

}  // namespace

Sheet::Sheet(std::string sheet_name, std::vector<std::vector<SheetCell>> pieces,
             std::vector<std::shared_ptr<const void>> texts)
    : name(std::move(sheet_name)), cells_(joined(std::move(pieces))), texts_(std::move(texts)) {
  order(cells_);
  for (std::uint32_t i = 0; i < cells_.size(); ++i) {
    const SheetCell& placed = cells_[i];
    width_ = std::max(width_, placed.column);
    if (rows_.empty() || rows_.back().number != placed.row) rows_.push_back({placed.row, i, i});
    rows_.back().end = i + 1;
  }
}

SheetRow Sheet::row(std::size_t index) const {
  const RowSpan& span = rows_[index];
  return {span.number, std::span<const SheetCell>(cells_.data() + span.begin, span.end - span.begin)};
}

const Cell& Sheet::at(std::uint32_t row, std::uint32_t column) const {
  static const Cell empty;
  const SheetCell wanted{row, column, {}};
  const auto found = std::lower_bound(cells_.begin(), cells_.end(), wanted, before);
  return found != cells_.end() && found->row == row && found->column == column ? found->cell : empty;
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
