#pragma once

#include <cstddef>
#include <cstdint>

// What a workbook may hold and what reading one may take. Every bound lies far
// above the largest class file a school keeps, so only a broken or hostile file
// meets one: it is then refused whole ("too large", or "damaged" where the archive
// states what cannot be), never read in part.
namespace tamrivo::xlsx::limits {

// The grid of a sheet as spreadsheet programs have it, A1 to XFD1048576: a cell
// reference past it is damaged, and a table written may not outgrow it.
inline constexpr std::uint32_t max_rows = 1'048'576;
inline constexpr std::uint32_t max_columns = 16'384;
// The characters one cell may hold; a workbook with a longer text is not written.
inline constexpr std::size_t max_cell_text = 32'767;

// What one workbook read may build, in bytes: the cells it holds, their texts (a
// shared string counted at every use, since a caller may copy it each time), the
// shared strings themselves and a share for every sheet read. Several times the
// largest class file: 200,000 rows of short texts take a third.
inline constexpr std::size_t read_budget = 160u << 20;
// What reading a sheet takes from the budget besides its cells: a workbook of
// thousands of empty sheets is no class file either.
inline constexpr std::size_t sheet_share = 16u << 10;
inline constexpr std::size_t max_shared_strings = 2'000'000;

// The archive: more than any workbook a teacher keeps unpacks to, or holds files.
inline constexpr std::size_t max_unpacked_total = 300u << 20;
inline constexpr std::int64_t max_entries = 100'000;
// Deflate packs at most 1032 bytes into one, so a larger stated size is a lie.
inline constexpr std::uint64_t max_deflate_ratio = 1032;

// The XML of one part; what is built from it is bounded by the read budget.
inline constexpr std::size_t max_sheet_part = 256u << 20;
inline constexpr std::size_t max_shared_strings_part = 100u << 20;
// The workbook's structure: its sheet list, relationships and styles.
inline constexpr std::size_t max_structure_part = 16u << 20;
inline constexpr std::size_t max_sheets = 10'000;
// Parts up to this size are unpacked in one step, several times faster than as a
// stream; larger ones are read through a window, so that they never lie whole in
// memory beside what is built from them.
inline constexpr std::uint64_t whole_part_limit = 24u << 20;

// Deeper nesting than any spreadsheet writer produces means a broken or hostile part.
inline constexpr std::size_t max_xml_depth = 128;
// Before the first piece of a streamed part, and after the last, it holds only its
// structure; this much of it is more than any program writes.
inline constexpr std::size_t most_outside_pieces = 8u << 20;
// One element longer than this ends the cutting into pieces; the part is then read
// in one pass.
inline constexpr std::size_t longest_piece = 64u << 20;

}  // namespace tamrivo::xlsx::limits
