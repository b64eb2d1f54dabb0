/*
 * Writes workbooks into a temporary folder, reads them back with the project's own reader and
 * compares cells, sheet names and sheet order. The tests also look past the reader, at the raw
 * shared strings and at the folder listing, since a matching reader could hide bad XML or a
 * leftover file. The last test drives writes that must fail and checks that what was there before
 * is untouched.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/xlsx/workbook.h"
#include "core/xlsx/xlsx_archive.h"
#include "support/temp_home.h"

namespace tamrivo::xlsx {
namespace {

// Sorted because directory iteration has no fixed order. Subfolders are listed too, so a stray
// file or folder breaks an exact comparison.
std::vector<std::string> entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriterTest, CellsReadBackAsWritten) {
  test::TempDir folder;
  const std::string long_text(300, 'x');
  // Besides markup and blanks, the texts hold control characters and literals shaped like _xHHHH_
  // escapes, which must come back unchanged. The explicit lengths keep embedded NULs: 7 is 3 + 1 +
  // 3 UTF-8 bytes.
  const std::vector<std::vector<OutputCell>> rows = {
      {std::string("번호"), std::string("내용"), std::string("비고")},
      {1.0, std::string("가\n나 <&> \"인용\""), std::monostate{}},
      {2.5, std::string("   "), std::string("학생의 ") + long_text},
      {std::string("3"), std::monostate{}, -4.0},
      {std::string("_x0041_ 그대로"), std::string("제어\x01문자"), std::string("_x005F_")},
      {std::string("앞\0뒤", 7), std::string("\0", 1), std::string("_x0000_")},
      {std::string("_x004d\x14"), std::string("앞\uFFFE뒤\uFFFF"), std::string("_x0041\r_x0042\uFFFE")},
  };
  write_workbook(folder / "결과.xlsx", rows);
  const Workbook book = read_workbook(folder / "결과.xlsx");
  ASSERT_EQ(book.sheets.size(), 1u);
  const Sheet& sheet = book.sheets[0];
  EXPECT_EQ(sheet.name, "Sheet1");
  ASSERT_EQ(sheet.last_row(), rows.size());
  ASSERT_EQ(sheet.width(), 3u);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      SCOPED_TRACE("row " + std::to_string(r + 1) + " column " + std::to_string(c + 1));
      // Sheet positions count from 1, the vectors from 0.
      const Cell& cell = sheet.at(r + 1, c + 1);
      if (const auto* number = std::get_if<double>(&rows[r][c])) {
        EXPECT_EQ(cell.type, CellType::number);
        EXPECT_EQ(cell.number, *number);
      } else if (const auto* text = std::get_if<std::string>(&rows[r][c])) {
        EXPECT_EQ(cell.type, CellType::text);
        EXPECT_EQ(cell.text, *text);
      } else {
        EXPECT_TRUE(cell.is_empty());
      }
    }
  }
  EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"결과.xlsx"});
  // A spreadsheet program refuses a file whose XML holds what XML cannot carry.
  const auto texts =
      detail::XlsxArchive::open_file(folder / "결과.xlsx").read("xl/sharedStrings.xml", 1 << 20);
  // A raw carriage return is legal XML, but parsers turn it into a line feed. NUL can't be in this
  // list: as a C string it would be empty, and find would report it at 0.
  for (const char* unstorable : {"\uFFFE", "\uFFFF", "\x14", "\r"})
    EXPECT_EQ(texts.find(unstorable), std::string::npos) << unstorable;
}

TEST(WriterTest, SheetsKeepTheirOrderAndNames) {
  test::TempDir folder;
  write_sheets(folder / "세트.xlsx",
               {{"수학", {{std::string("#기준")}}}, {"국어", {{std::string("#기준2")}}}});
  const Workbook book = read_workbook(folder / "세트.xlsx");
  ASSERT_EQ(book.sheets.size(), 2u);
  EXPECT_EQ(book.sheets[0].name, "수학");
  EXPECT_EQ(book.sheets[1].name, "국어");
  // Reading the second sheet's cell shows that contents stay with their names.
  EXPECT_EQ(book.sheets[1].at(1, 1).text, "#기준2");
}

TEST(WriterTest, ReplacesAnExistingFile) {
  test::TempDir folder;
  test::write_file(folder / "결과.xlsx", "old");
  write_workbook(folder / "결과.xlsx", {{std::string("새 내용")}});
  EXPECT_EQ(read_sheet(folder / "결과.xlsx", 0).at(1, 1).text, "새 내용");
}

TEST(WriterTest, AFailedWriteLeavesTheOldFileAndNoRemnant) {
  test::TempDir folder;
  std::filesystem::create_directory(folder / "폴더.xlsx");
  test::write_file(folder / "기존.xlsx", "old bytes");
  struct Case {
    std::string name;
    std::filesystem::path target;
    std::string sheet_name;
    // Valid by default, so the first three cases fail for their target or sheet name alone.
    OutputCell cell = 1.0;
  };
  // 32,768 characters is one more than an Excel cell holds.
  const std::vector<Case> cases = {
      {"target is a folder", folder / "폴더.xlsx", "Sheet1"},
      {"folder does not exist", folder / "없는 폴더" / "결과.xlsx", "Sheet1"},
      {"writing fails half-way", folder / "기존.xlsx", "잘못된/이름"},
      {"text too long for a cell", folder / "기존.xlsx", "Sheet1", std::string(32'768, 'x')},
      {"no number", folder / "기존.xlsx", "Sheet1", std::nan("")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      write_workbook(c.target, {{c.cell}}, c.sheet_name);
      ADD_FAILURE() << "no error";
    } catch (const WorkbookError& error) {
      // rfind from position 0 is a prefix test, so a reason may follow the file name.
      EXPECT_EQ(std::string(error.what())
                    .rfind("엑셀 파일을 저장하지 못했습니다: " + c.target.filename().string(), 0),
                0u)
          << error.what();
    }
  }
  // Checked after the loop, as three cases aim at this file.
  EXPECT_EQ(test::read_file(folder / "기존.xlsx"), "old bytes");
  EXPECT_TRUE(std::filesystem::is_directory(folder / "폴더.xlsx"));
  EXPECT_EQ(entries(folder.path()), (std::vector<std::string>{"기존.xlsx", "폴더.xlsx"}));
}

}  // namespace
}  // namespace tamrivo::xlsx
