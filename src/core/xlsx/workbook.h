#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tamrivo::xlsx {

enum class CellType { empty, text, number, boolean, date_time, error };

// One cell as the reader found it. `text` holds the text of text cells (also when it
// is only blanks) and the code of error cells ("#N/A"); it views text that the sheet
// holds, so it is valid while the sheet (or a copy of it) lives. `number` holds the
// value of number cells, the truth value of boolean cells (0 or 1) and, for date/time
// cells, the serial day count since 1899-12-30 whatever date system the workbook uses
// (a time of day alone stays below 1 in both).
struct Cell {
  CellType type = CellType::empty;
  std::string_view text;
  double number = 0;

  bool is_empty() const { return type == CellType::empty; }
};

// A cell that holds a value, where it stands (both counted from 1).
struct SheetCell {
  std::uint32_t row = 0;
  std::uint32_t column = 0;
  Cell cell;
};

// A cell as a sheet keeps it, in 16 bytes: its column and type, and its text or
// its number (a cell holds one or the other). Its row is that of the run it is in.
class PackedCell {
 public:
  PackedCell(std::uint32_t column, const Cell& cell);

  std::uint32_t column() const { return column_and_type_ >> type_bits; }
  Cell cell() const;

 private:
  static constexpr unsigned type_bits = 3;
  std::uint32_t column_and_type_;
  std::uint32_t size_ = 0;
  union {
    const char* text_;
    double number_;
  };
};

namespace detail {

// Room for `bytes`: a large block in pages of its own, which go back to the system as
// soon as it is given back, whichever thread took it; a small one from the heap.
void* take_room(std::size_t bytes);
void give_back_room(void* room, std::size_t bytes) noexcept;

template <typename T>
struct RoomAllocator {
  using value_type = T;
  RoomAllocator() = default;
  template <typename U>
  explicit(false) RoomAllocator(const RoomAllocator<U>&) {}
  T* allocate(std::size_t count) { return static_cast<T*>(take_room(count * sizeof(T))); }
  void deallocate(T* room, std::size_t count) noexcept { give_back_room(room, count * sizeof(T)); }
  template <typename U>
  bool operator==(const RoomAllocator<U>&) const {
    return true;
  }
};

}  // namespace detail

// The cells of a sheet lie in room of their own: a large sheet is let go of at once,
// instead of lying in a reader thread's heap until its next read.
using PackedCells = std::vector<PackedCell, detail::RoomAllocator<PackedCell>>;

// The cells of one row, handed out as SheetCells.
class RowCells {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = SheetCell;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = SheetCell;

    iterator() = default;
    iterator(const PackedCell* at, std::uint32_t row) : at_(at), row_(row) {}
    SheetCell operator*() const { return {row_, at_->column(), at_->cell()}; }
    iterator& operator++() {
      ++at_;
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++at_;
      return before;
    }
    bool operator==(const iterator& other) const { return at_ == other.at_; }

   private:
    const PackedCell* at_ = nullptr;
    std::uint32_t row_ = 0;
  };

  RowCells() = default;
  RowCells(std::span<const PackedCell> cells, std::uint32_t row) : cells_(cells), row_(row) {}

  std::size_t size() const { return cells_.size(); }
  bool empty() const { return cells_.empty(); }
  SheetCell operator[](std::size_t index) const {
    return {row_, cells_[index].column(), cells_[index].cell()};
  }
  SheetCell front() const { return (*this)[0]; }
  iterator begin() const { return {cells_.data(), row_}; }
  iterator end() const { return {cells_.data() + cells_.size(), row_}; }

 private:
  std::span<const PackedCell> cells_;
  std::uint32_t row_ = 0;
};

// A row that holds at least one value: its cells in column order.
struct SheetRow {
  std::uint32_t number = 0;
  RowCells cells;
};

// Cells as a reader gathers them, in document order: packed, with where each run
// of cells of one row begins.
struct SheetPiece {
  struct Run {
    std::uint32_t row;
    std::uint32_t begin;
  };
  PackedCells cells;
  std::vector<Run> runs;

  void add(std::uint32_t row, std::uint32_t column, const Cell& cell);
  // Where run `r` ends in `cells`.
  std::uint32_t run_end(std::size_t r) const {
    return static_cast<std::uint32_t>(r + 1 < runs.size() ? runs[r + 1].begin : cells.size());
  }
};

// A worksheet as the cells that hold a value; empty cells and rows take no room, so
// a stray value far away costs no more than one next to the others.
class Sheet {
 public:
  Sheet() = default;
  // Cells in any order, a later one at the same place replacing an earlier one;
  // `texts` keeps alive what their texts view.
  Sheet(std::string name, std::vector<SheetPiece> pieces, std::vector<std::shared_ptr<const void>> texts);

  std::string name;

  // The rows that hold a value, in row order.
  std::size_t row_count() const { return rows_.size(); }
  SheetRow row(std::size_t index) const;
  // The greatest column and row number that hold a value (0 for an empty sheet).
  std::uint32_t width() const { return width_; }
  std::uint32_t last_row() const { return rows_.empty() ? 0 : rows_.back().number; }
  // The cell at a place, an empty one where the sheet holds none.
  Cell at(std::uint32_t row, std::uint32_t column) const;
  // What holds the cells' texts: whoever keeps these may keep views of the texts
  // after the sheet is gone.
  const std::vector<std::shared_ptr<const void>>& text_owners() const { return texts_; }
  // Hands every row to visit() in row order, letting go of the cells of the rows
  // passed as it goes, so that what is made of a large sheet need not lie beside all
  // of it; the sheet is empty afterwards. Its texts stay with text_owners().
  void drain(const std::function<void(const SheetRow&)>& visit) &&;

 private:
  struct RowSpan {
    std::uint32_t number;
    std::uint32_t chunk;
    std::uint32_t begin;
    std::uint32_t end;
  };
  std::vector<PackedCells> chunks_;  // together by row, then column
  std::vector<RowSpan> rows_;
  std::uint32_t width_ = 0;
  std::vector<std::shared_ptr<const void>> texts_;
};

// A sheet of these cells, rows[r][c] at row r + 1, column c + 1, with their texts
// copied; empty cells are left out as the reader leaves them out.
Sheet make_sheet(std::string name, const std::vector<std::vector<Cell>>& rows);

// Every worksheet in tab order.
struct Workbook {
  std::vector<Sheet> sheets;
};

// A file that cannot be opened or is not a readable .xlsx workbook. The message is
// Korean and fit for the teacher.
class WorkbookError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reading fails with WorkbookError, never with a crash or a hang: files that are not
// .xlsx workbooks, broken or truncated archives, missing parts, malformed XML, XML
// with a document type declaration, archives that would unpack to more than a
// teacher's workbook ever holds, and reads that would build more than that (cells,
// their texts with every use of a shared string counted, sheets) in one call.
Workbook read_workbook(const std::filesystem::path& path);
// The same from the bytes of an .xlsx file.
Workbook read_workbook_bytes(std::string_view bytes);
// Only the sheet at `index` in tab order (0 = first); others are not parsed.
Sheet read_sheet(const std::filesystem::path& path, std::size_t index);

// Whether one cell of a written workbook can hold `text`: at most 32,767 characters
// as the file stores them.
bool fits_in_cell(const std::string& text);

// A cell to write: nothing (an empty cell), a number or a text.
using OutputCell = std::variant<std::monostate, double, std::string>;

// Writes a one-sheet workbook, rows[r][c] at row r + 1, column c + 1. The target is
// replaced only once the new file is complete; on failure the old file (if any) is
// untouched and WorkbookError carries a Korean message (for example when another
// program holds the file open).
inline constexpr const char* default_sheet_name = "Sheet1";
void write_workbook(const std::filesystem::path& path, const std::vector<std::vector<OutputCell>>& rows,
                    const std::string& sheet_name = default_sheet_name);

struct OutputSheet {
  std::string name;
  std::vector<std::vector<OutputCell>> rows;
};

// Why `sheets` cannot be written at all, wherever they go (too many rows or columns, a
// text too long for a cell, a number that is not finite); nothing when they can.
std::optional<std::string> unwritable_content(const std::vector<OutputSheet>& sheets);

// The same for several sheets, in this tab order. Columns get widths that fit their
// texts (Hangul counted wide), and long or multi-line texts wrap.
void write_sheets(const std::filesystem::path& path, const std::vector<OutputSheet>& sheets);

}  // namespace tamrivo::xlsx
