/*
 * Writes small xlsx packages from XML text, reads them back and compares cells, so the reader
 * meets markup in forms that other programs store. In the fixture, XML goes through package and
 * write_zip to one file in a temporary folder, then through read_workbook. The tests move from
 * cell kinds and references to styles and date systems, large sheets and far-apart values. The
 * last part is a table of broken or oversized files, each tied to a phrase its WorkbookError must
 * contain.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "core/xlsx/cell_text.h"
#include "core/xlsx/workbook.h"
#include "openpyxl_fixtures.h"
#include "support/temp_home.h"
#include "xlsx_builder.h"

namespace tamrivo::xlsx {
namespace {

using test::package;
using test::Parts;

class ReaderTest : public ::testing::Test {
 protected:
  Workbook read(const Parts& parts) {
    const auto path = folder_ / "book.xlsx";
    test::write_zip(path, parts);
    return read_workbook(path);
  }
  Sheet read_one(const std::string& sheet_data, const std::string& shared = "", const std::string& style = "",
                 bool date1904 = false) {
    return read(package({{"Sheet1", sheet_data}}, shared, style, date1904)).sheets.at(0);
  }

  test::TempDir folder_;
};

// The text goes into the XML unescaped. Tests depend on this to pass references such as "&#65;" to
// the reader, so a literal < or & has to be written as an entity by the caller.
std::string inline_cell(const std::string& reference, const std::string& text) {
  return "<c r=\"" + reference + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

TEST_F(ReaderTest, SheetsComeInTabOrderWhateverTheirPartsAreCalled) {
  // package gives the first sheet the highest part number, as one_part_for_all also assumes, so
  // reading parts by name would put 수학 first here.
  const auto book = read(package({{"국어", inline_cell("A1", "가")}, {"수학", inline_cell("A1", "나")}}));
  ASSERT_EQ(book.sheets.size(), 2u);
  EXPECT_EQ(book.sheets[0].name, "국어");
  EXPECT_EQ(book.sheets[0].at(1, 1).text, "가");
  EXPECT_EQ(book.sheets[1].name, "수학");
  EXPECT_EQ(book.sheets[1].at(1, 1).text, "나");
}

// column is zero-based and the checks add one. number stays 0 unless given, so a text or error
// cell that also carried a number would fail.
struct Expected {
  std::size_t column;
  CellType type;
  std::string text;
  double number = 0;
};

TEST_F(ReaderTest, CellKindsAsOtherSpreadsheetProgramsStoreThem) {
  // Item i goes to column i of row 1. Formatted runs are joined, phonetic text in rPh is dropped,
  // and an empty item reads as an empty cell. _x000D_ decodes to a carriage return, _x005F_ to an
  // underscore that must not start a second decoding, and _xD83D__xDE00_ to one character from a
  // surrogate pair.
  const auto shared = test::shared_strings({
      "<t>plain</t>",
      "",
      "<r><t>굵은</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\"> 글씨</t></r>",
      "<t>漢字</t><rPh sb=\"0\" eb=\"2\"><t>かんじ</t></rPh>",
      "<t>a_x000D_b_x005F_x0041_ _xD83D__xDE00_</t>",
      "<t xml:space=\"preserve\">   </t>",
      "<t>&lt;&amp;&#xAC00;&#44032;</t>",
  });
  std::string strings_row = "<row r=\"1\">";
  for (int i = 0; i < 7; ++i) {
    strings_row += "<c r=\"" + std::string(1, static_cast<char>('A' + i)) + "1\" t=\"s\"><v>" +
                   std::to_string(i) + "</v></c>";
  }
  strings_row += "</row>";
  // Formula cells must give the stored result from v, not the formula in f. An inline string with
  // no text, as in G2, counts as empty just like H2.
  const std::string other_row =
      "<row r=\"2\">" + inline_cell("A2", "인라인") +
      "<c r=\"B2\" t=\"inlineStr\"><is><r><t>가</t></r><r><t>나</t></r><rPh><t>x</t></rPh></is></c>"
      "<c r=\"C2\" t=\"str\"><f>A1&amp;\"\"</f><v>수식 결과</v></c>"
      "<c r=\"D2\" t=\"b\"><v>1</v></c><c r=\"E2\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
      "<c r=\"F2\"><f>5/2</f><v>2.5</v></c>" +
      inline_cell("G2", "") + "<c r=\"H2\" t=\"str\"><v></v></c></row>";
  const Sheet sheet = read_one(strings_row + other_row, shared);

  const std::vector<std::vector<Expected>> expected = {
      {{0, CellType::text, "plain"},
       {1, CellType::empty, ""},
       {2, CellType::text, "굵은 글씨"},
       {3, CellType::text, "漢字"},
       {4, CellType::text, "a\rb_x0041_ \xF0\x9F\x98\x80"},
       {5, CellType::text, "   "},
       {6, CellType::text, "<&가가"}},
      {{0, CellType::text, "인라인"},
       {1, CellType::text, "가나"},
       {2, CellType::text, "수식 결과"},
       {3, CellType::boolean, "", 1},
       {4, CellType::error, "#DIV/0!"},
       {5, CellType::number, "", 2.5},
       {6, CellType::empty, ""}},
  };
  ASSERT_EQ(sheet.last_row(), 2u);
  ASSERT_EQ(sheet.width(), 7u);  // H2 holds an empty formula result
  for (std::size_t row = 0; row < expected.size(); ++row) {
    for (const auto& cell : expected[row]) {
      SCOPED_TRACE("row " + std::to_string(row + 1) + " column " + std::to_string(cell.column + 1));
      const Cell& actual = sheet.at(row + 1, cell.column + 1);
      EXPECT_EQ(actual.type, cell.type);
      EXPECT_EQ(actual.text, cell.text);
      EXPECT_EQ(actual.number, cell.number);
    }
  }
}

TEST_F(ReaderTest, CellsAndRowsWithoutReferencesFollowTheirNeighbours) {
  // A cell without r stands right of the one before it, and a row without r below the row before
  // it: after C5 the next cell is D5, read as at(5, 4).
  const Sheet sheet = read_one(
      "<row><c><v>1</v></c><c><v>2</v></c></row>"
      "<row><c><v>3</v></c></row>"
      "<row r=\"5\"><c r=\"C5\"><v>4</v></c><c><v>5</v></c></row>");
  ASSERT_EQ(sheet.last_row(), 5u);
  ASSERT_EQ(sheet.width(), 4u);
  EXPECT_EQ(sheet.at(1, 1).number, 1);
  EXPECT_EQ(sheet.at(1, 2).number, 2);
  EXPECT_EQ(sheet.at(2, 1).number, 3);
  EXPECT_TRUE(sheet.at(2, 2).is_empty());
  EXPECT_TRUE(sheet.at(3, 1).is_empty());
  EXPECT_EQ(sheet.at(5, 3).number, 4);
  EXPECT_EQ(sheet.at(5, 4).number, 5);
}

TEST_F(ReaderTest, WidthIsTheWidestColumnHoldingAValue) {
  // These are 2,997 rows of eight styled cells without values. If they counted, last_row would be
  // at least 2999.
  std::string formatted;
  for (int row = 3; row < 3000; ++row) {
    formatted += "<row r=\"" + std::to_string(row) + "\" s=\"1\" customFormat=\"1\">";
    for (const char* column : {"A", "B", "C", "D", "E", "F", "G", "H"}) {
      formatted += "<c r=\"" + std::string(column) + std::to_string(row) + "\" s=\"1\"/>";
    }
    formatted += "</row>";
  }
  const Sheet sheet = read_one("<row r=\"1\">" + inline_cell("A1", "x") + "<c r=\"AB1\"><v>7</v></c></row>" +
                               "<row r=\"2\"><c r=\"XFD2\" s=\"1\"/></row>" + formatted +
                               "<row r=\"1048576\"><c r=\"XFD1048576\" s=\"1\"/></row>");
  ASSERT_EQ(sheet.last_row(), 1u);
  // AB is column 1 * 26 + 2 = 28. The styled but empty cells in column XFD of rows 2 and 1048576
  // add nothing to the width or to last_row.
  ASSERT_EQ(sheet.width(), 28u);
  EXPECT_EQ(sheet.at(1, 28).number, 7);
  EXPECT_TRUE(sheet.at(1, 2).is_empty());
}

TEST_F(ReaderTest, DatesAreToldByTheNumberFormatOfTheCellStyle) {
  // A cell's s attribute is a position in the second list, whose entry is a number format id; ids
  // from 164 up are looked up in the first list. So s="3" means id 164, a date pattern. Letters in
  // quotes, as in "day", or in a colour such as [Red] must not be taken for date parts, while [h]
  // must.
  const auto style = test::styles({{164, "yyyy&quot;년&quot; m&quot;월&quot; d&quot;일&quot;"},
                                   {165, "0.00"},
                                   {166, "#,##0"},
                                   {167, "[h]:mm"},
                                   {168, "[$-412]AM/PM h:mm"},
                                   {169, "&quot;day&quot; 0"},
                                   {170, "[Red]0.0"}},
                                  {0, 14, 22, 164, 165, 166, 167, 168, 169, 170, 47, 31, 49});
  const std::vector<std::pair<int, CellType>> cases = {
      {0, CellType::number},  {1, CellType::date_time}, {2, CellType::date_time},  {3, CellType::date_time},
      {4, CellType::number},  {5, CellType::number},    {6, CellType::date_time},  {7, CellType::date_time},
      {8, CellType::number},  {9, CellType::number},    {10, CellType::date_time}, {11, CellType::date_time},
      {12, CellType::number},
  };
  std::string row = "<row r=\"1\">";
  for (const auto& [style_index, type] : cases) {
    // No reference is given, so the cell with style n lands in column n + 1, as the checks expect.
    row += "<c s=\"" + std::to_string(style_index) + "\"><v>45352</v></c>";
  }
  const Sheet sheet = read_one(row + "</row>", "", style);
  for (const auto& [style_index, type] : cases) {
    SCOPED_TRACE("style " + std::to_string(style_index));
    EXPECT_EQ(sheet.at(1, style_index + 1).type, type);
    EXPECT_EQ(sheet.at(1, style_index + 1).number, 45352);
  }
}

TEST_F(ReaderTest, DatesOfThe1904SystemCountFrom1899ButNumbersStay) {
  const auto style = test::styles({}, {0, 14});
  const Sheet sheet = read_one(
      "<row r=\"1\"><c s=\"1\"><v>43890.5</v></c><c s=\"0\"><v>43890.5</v></c></row>", "", style, true);
  // The two systems lie 1462 days apart: 43890.5 + 1462 = 45352.5. The same value in the cell with
  // style 0 is not a date and stays as written.
  EXPECT_EQ(sheet.at(1, 1).type, CellType::date_time);
  EXPECT_EQ(sheet.at(1, 1).number, 45352.5);
  EXPECT_EQ(sheet.at(1, 2).type, CellType::number);
  EXPECT_EQ(sheet.at(1, 2).number, 43890.5);
}

// Dates as the spreadsheet shows them, also where the 1900 system counts a 29 February
// 1900 that never was: its serials before March 1900 are a day short.
TEST_F(ReaderTest, DateSerialsReadAsTheDaysTheSpreadsheetShows) {
  const auto style = test::styles({}, {0, 22});
  // Counting from 1899-12-30 would show serial 59 as 1900-02-27, so it needs one more day; 60
  // needs none and falls on the same 28 February, and from 61 on the counts agree. A serial below
  // 1 is a time alone in both systems, so 0 in the 1904 system is midnight and not 1904-01-01.
  const std::vector<std::tuple<const char*, bool, const char*>> cases = {
      {"0.5", false, "12:00:00"},
      {"1", false, "1900-01-01"},
      {"5.5", false, "1900-01-05 12:00:00"},
      {"59", false, "1900-02-28"},
      {"60", false, "1900-02-28"},  // the day that never was
      {"61", false, "1900-03-01"},
      {"45352.5", false, "2024-03-01 12:00:00"},
      {"0.5", true, "12:00:00"},
      {"0", true, "00:00:00"},
      {"1", true, "1904-01-02"},
      {"43890.5", true, "2024-03-01 12:00:00"},
  };
  for (const auto& [serial, date1904, shown] : cases) {
    SCOPED_TRACE(std::string(serial) + (date1904 ? " in the 1904 system" : ""));
    const Sheet sheet =
        read_one(std::string("<row r=\"1\"><c s=\"1\"><v>") + serial + "</v></c></row>", "", style, date1904);
    EXPECT_EQ(cell_text(sheet.at(1, 1)), shown);
  }
}

TEST_F(ReaderTest, DatesWrittenByOpenpyxlInBothDateSystems) {
  using nlohmann::json;
  const json row = json::array({json::array({json::object({{"date", "2024-03-01"}}),
                                             json::object({{"datetime", "2024-03-01T08:30:00"}}),
                                             json::object({{"time", "08:30:00"}}), 7})});
  auto book1904 = test::one_sheet(row);
  book1904["epoch1904"] = true;
  // The same values are written under both epochs and must read back as the same numbers, so the
  // loop has a single set of expectations. 08:30 is 8.5 / 24 of a day, about 0.354167, and must
  // not be moved by the 1904 offset when it stands alone.
  test::write_with_openpyxl(folder_.path(), {{"1900.xlsx", test::one_sheet(row)}, {"1904.xlsx", book1904}});
  for (const char* name : {"1900.xlsx", "1904.xlsx"}) {
    SCOPED_TRACE(name);
    const Sheet sheet = read_sheet(folder_ / name, 0);
    ASSERT_EQ(sheet.width(), 4u);
    EXPECT_EQ(sheet.at(1, 1).type, CellType::date_time);
    EXPECT_DOUBLE_EQ(sheet.at(1, 1).number, 45352);
    EXPECT_DOUBLE_EQ(sheet.at(1, 2).number, 45352 + 8.5 / 24);
    EXPECT_EQ(sheet.at(1, 3).type, CellType::date_time);
    EXPECT_NEAR(sheet.at(1, 3).number, 8.5 / 24, 1e-9);
    EXPECT_EQ(sheet.at(1, 4).type, CellType::number);
  }
}

// Sheets of several megabytes are read in pieces on several threads; rows without
// numbers and comments between rows make the reader fall back to one pass.
TEST_F(ReaderTest, LargeSheetsGiveTheSameCellsWhateverWayTheyAreRead) {
  constexpr int rows = 30'000;
  // The argument replaces the opening tag of row 15,000, so the chosen markup sits in the middle
  // of the sheet. In the three variants that row keeps its number, as the unnumbered one follows
  // row 14,999.
  const auto sheet_data = [](const std::string& at_middle) {
    std::string xml;
    for (int row = 1; row <= rows; ++row) {
      const std::string r = std::to_string(row);
      xml += row == rows / 2 ? at_middle : "<row r=\"" + r + "\">";
      xml += "<c r=\"A" + r + "\"><v>" + r + "</v></c><c r=\"B" + r +
             "\" t=\"inlineStr\"><is><t>&#54617;&#49373; " + r + "</t></is></c><c r=\"C" + r +
             "\" t=\"s\"><v>" + std::to_string(row % 2) + "</v></c></row>";
    }
    return xml;
  };
  const auto shared = test::shared_strings({"<t>짝</t>", "<t>홀</t>"});
  const std::string middle = std::to_string(rows / 2);
  for (const std::string& at_middle :
       {"<row r=\"" + middle + "\">", std::string("<row>"), "<!-- 메모 --><row r=\"" + middle + "\">"}) {
    SCOPED_TRACE(at_middle);
    const Sheet sheet = read_one(sheet_data(at_middle), shared);
    ASSERT_EQ(sheet.last_row(), static_cast<std::size_t>(rows));
    ASSERT_EQ(sheet.width(), 3u);
    for (int row = 1; row <= rows; ++row) {
      const auto at = static_cast<std::uint32_t>(row);
      ASSERT_EQ(sheet.at(at, 1).number, row);
      ASSERT_EQ(sheet.at(at, 2).text, "학생 " + std::to_string(row));
      ASSERT_EQ(sheet.at(at, 3).text, row % 2 ? "홀" : "짝");
    }
  }
  // A row that comes back in a later piece joins its first part.
  const Sheet sheet = read_one(
      sheet_data("<row r=\"" + middle + "\">") + "<row r=\"1\"><c r=\"D1\"><v>9</v></c></row>", shared);
  // The extra row 1 adds cell D1 but no new row, so row_count stays at 30,000 while the width
  // grows from 3 to 4.
  ASSERT_EQ(sheet.row_count(), static_cast<std::size_t>(rows));
  EXPECT_EQ(sheet.width(), 4u);
  EXPECT_EQ(sheet.row(0).cells.size(), 4u);
  EXPECT_EQ(sheet.at(1, 4).number, 9);
  EXPECT_EQ(sheet.at(rows, 1).number, rows);
}

TEST_F(ReaderTest, OnlyTheSheetAskedForIsParsed) {
  const auto path = folder_ / "book.xlsx";
  // The second sheet is cut off inside a cell: reading index 0 must not trip over it, index 1 must
  // report it, and index 2 is past the last sheet.
  test::write_zip(path, package({{"첫째", inline_cell("A1", "좋음")}, {"둘째", "<row><c>broken"}}));
  EXPECT_EQ(read_sheet(path, 0).at(1, 1).text, "좋음");
  EXPECT_THROW(read_sheet(path, 1), WorkbookError);
  EXPECT_THROW(read_sheet(path, 2), WorkbookError);
}

TEST_F(ReaderTest, CharacterReferencesHoldOneToEightDigitsOfACharacter) {
  const Sheet sheet =
      read_one("<row r=\"1\">" + inline_cell("A1", "&#x10FFFF;&#xac00;&#xAC00;&#00044032;&#65;") + "</row>");
  EXPECT_EQ(sheet.at(1, 1).text, "\xF4\x8F\xBF\xBF가가가A");

  // In order: zero, both ends of the surrogate range, one past the highest code point, nine
  // digits, a capital X, no digits twice, a wrong digit twice, a sign, and a missing semicolon.
  for (const std::string reference : {"&#0;", "&#xD800;", "&#xDFFF;", "&#x110000;", "&#000044032;", "&#X41;",
                                      "&#x;", "&#;", "&#6a;", "&#x4G;", "&#-1;", "&#65"}) {
    SCOPED_TRACE(reference);
    EXPECT_THROW(read_one("<row r=\"1\">" + inline_cell("A1", reference) + "</row>"), WorkbookError);
  }
}

// Values far apart cost no more than values side by side, and read at their places.
TEST_F(ReaderTest, ValuesFarApartAreReadWhereTheyStand) {
  const Sheet sheet = read_one(
      "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
      "<row r=\"7\"><c r=\"B7\"><v>2</v></c></row>"
      "<row r=\"1048576\"><c r=\"A1048576\"><v>3</v></c>"
      "<c r=\"XFD1048576\"><v>4</v></c></row>");
  EXPECT_EQ(sheet.width(), 16'384u);
  EXPECT_EQ(sheet.last_row(), 1'048'576u);
  ASSERT_EQ(sheet.row_count(), 3u);
  // row takes a zero-based position among the stored rows, and number tells which sheet row that
  // is; at takes one-based sheet coordinates. Position 1 is therefore row 7 here.
  EXPECT_EQ(sheet.row(1).number, 7u);
  EXPECT_EQ(sheet.row(2).cells.size(), 2u);
  EXPECT_EQ(sheet.at(7, 2).number, 2);
  EXPECT_EQ(sheet.at(1'048'576, 16'384).number, 4);
  EXPECT_TRUE(sheet.at(7, 1).is_empty());
}

// Rows out of order and cells given twice read as a grid filled in document order.
TEST_F(ReaderTest, RowsOutOfOrderAndRepeatedCellsKeepTheLastValue) {
  // B3 is first 1 and later 4, and the second row 3 adds to the first one, which leaves A3 = 2 and
  // B3 = 4. C3 has no value, so it is not stored and the width stays 2. Row 1 comes later in the
  // XML but is stored first.
  const Sheet sheet = read_one(
      "<row r=\"3\"><c r=\"B3\"><v>1</v></c><c r=\"A3\"><v>2</v></c></row>"
      "<row r=\"1\"><c r=\"A1\"><v>3</v></c></row>"
      "<row r=\"3\"><c r=\"B3\"><v>4</v></c><c r=\"C3\"/></row>");
  ASSERT_EQ(sheet.row_count(), 2u);
  EXPECT_EQ(sheet.row(0).number, 1u);
  const SheetRow third = sheet.row(1);
  ASSERT_EQ(third.cells.size(), 2u);
  EXPECT_EQ(third.cells[0].column, 1u);
  EXPECT_EQ(third.cells[0].cell.number, 2);
  EXPECT_EQ(third.cells[1].cell.number, 4);
  EXPECT_EQ(sheet.width(), 2u);
}

// bytes is a function so that a file, some of them large, is built when its case runs and not held
// together with the others. message is a part of the expected error text.
struct HostileCase {
  std::string name;
  std::function<std::string()> bytes;
  std::string message;
};

std::string zipped(const Parts& parts, const std::string& encrypted_part = "") {
  test::TempDir folder;
  test::write_zip(folder / "x.xlsx", parts, encrypted_part);
  return test::read_file(folder / "x.xlsx");
}

std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// Every sheet of the package made to name the part of its first sheet.
Parts one_part_for_all(Parts parts) {
  // The number of sheet parts is also the number of the first sheet's part: with 200 sheets it is
  // worksheets/sheet200.xml.
  const std::string first = "worksheets/sheet" +
                            std::to_string(std::count_if(
                                parts.begin(), parts.end(),
                                [](const auto& part) { return part.first.starts_with("xl/worksheets/"); })) +
                            ".xml";
  std::string& relationships = parts["xl/_rels/workbook.xml.rels"];
  for (auto part = parts.begin(); part != parts.end();) {
    const std::string target = part->first.substr(3);
    if (part->first.starts_with("xl/worksheets/") && target != first) {
      // The search ends because a replaced entry names first, which differs from target.
      for (auto at = relationships.find(target + "\""); at != std::string::npos;
           at = relationships.find(target + "\"")) {
        relationships.replace(at, target.size(), first);
      }
      part = parts.erase(part);
    } else {
      ++part;
    }
  }
  return parts;
}

Parts without(Parts parts, const std::string& part) {
  parts.erase(part);
  return parts;
}

// Fragments of the three messages: damaged for a package whose content cannot be used, too_large
// for one that would take too much, not_xlsx for input that is not recognised as a workbook.
const std::string damaged = "손상되어";
const std::string too_large = "너무 커서";
const std::string not_xlsx = "올바른 엑셀(.xlsx) 파일이 아닙니다";

std::vector<HostileCase> hostile_cases() {
  const Parts good = package({{"Sheet1", inline_cell("A1", "x")}});
  // a is 10 characters, b six times that and c six times 60, so &c; would grow to just 360.
  // Expecting damaged rather than too_large shows that the size is not the reason for the refusal.
  const std::string entity_bomb =
      "<?xml version=\"1.0\"?><!DOCTYPE worksheet [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
      "\"&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;\">]><worksheet><sheetData><row><c "
      "t=\"inlineStr\"><is><t>&c;</t></is></c>"
      "</row></sheetData></worksheet>";
  return {
      {"not a zip", [] { return std::string("이것은 엑셀 파일이 아닙니다"); }, not_xlsx},
      {"empty file", [] { return std::string(); }, not_xlsx},
      {"truncated",
       [good] {
         // A zip keeps its directory at the end, so the first half of the file has none and is not
         // taken for a package.
         const auto bytes = zipped(good);
         return bytes.substr(0, bytes.size() / 2);
       },
       not_xlsx},
      {"corrupted data",
       [] {
         std::string cells;
         for (int i = 1; i <= 600; ++i) {
           cells +=
               "<c r=\"A" + std::to_string(i) + "\"><v>" + std::to_string(i * 7919 % 104729) + "</v></c>";
         }
         auto bytes = zipped(package({{"S", "<row r=\"1\">" + cells + "</row>"}}));
         // The varied numbers keep the zipped data large, so that the byte 1,500 from the end
         // falls in content and not in the zip directory. XOR with a value other than zero is sure
         // to change it.
         bytes[bytes.size() - 1500] ^= 0x55;
         return bytes;
       },
       damaged},
      {"encrypted part", [good] { return zipped(good, "xl/worksheets/sheet1.xml"); }, damaged},
      {"no workbook part", [good] { return zipped(without(good, "xl/workbook.xml")); }, damaged},
      {"an OpenDocument spreadsheet",
       [] {
         return zipped({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                        {"content.xml", "<office:document-content/>"}});
       },
       not_xlsx},
      {"a Word document",
       [] {
         return zipped({{"_rels/.rels",
                         "<Relationships><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/"
                         "officeDocument/2006/relationships/officeDocument\" Target=\"word/document.xml\"/>"
                         "</Relationships>"},
                        {"word/document.xml", "<w:document xmlns:w=\"urn:w\"><w:body/></w:document>"}});
       },
       not_xlsx},
      {"no sheet part", [good] { return zipped(without(good, "xl/worksheets/sheet1.xml")); }, damaged},
      {"a sheet without its relationship",
       [] {
         auto parts = package({{"S1", inline_cell("A1", "x")}, {"S2", inline_cell("A1", "y")}});
         // This must match the id that package writes; if it does not, find gives npos and replace
         // throws instead of producing the case.
         const std::string id = "r:id=\"rIdSheet2\"";
         parts["xl/workbook.xml"].replace(parts["xl/workbook.xml"].find(id), id.size(), "r:id=\"rId99\"");
         return zipped(parts);
       },
       damaged},
      {"entity bomb",
       [good, entity_bomb] {
         auto parts = good;
         parts["xl/worksheets/sheet1.xml"] = entity_bomb;
         return zipped(parts);
       },
       damaged},
      {"doctype in workbook",
       [good] {
         auto parts = good;
         parts["xl/workbook.xml"] = "<!DOCTYPE x [<!ENTITY a \"b\">]>" + parts["xl/workbook.xml"];
         return zipped(parts);
       },
       damaged},
      {"unknown entity",
       [] {
         return zipped(package({{"S", inline_cell("A1", "&nbsp;")}}));
       },
       damaged},
      {"mismatched tags",
       [] {
         return zipped(package({{"S", "<row><c r=\"A1\"><v>1</c></v></row>"}}));
       },
       damaged},
      {"unfinished sheet",
       [good] {
         auto parts = good;
         parts["xl/worksheets/sheet1.xml"].resize(60);
         return zipped(parts);
       },
       damaged},
      {"shared string out of range",
       [] {
         return zipped(package({{"S", "<row><c r=\"A1\" t=\"s\"><v>3</v></c></row>"}},
                               test::shared_strings({"<t>a</t>"})));
       },
       damaged},
      {"bad reference",
       [] {
         return zipped(package({{"S", "<row><c r=\"A0\"><v>1</v></c></row>"}}));
       },
       damaged},
      {"reference beyond the grid",
       [] {
         // XFE is column 16,385, one past the last column XFD.
         return zipped(package({{"S", "<row><c r=\"XFE1\"><v>1</v></c></row>"}}));
       },
       damaged},
      {"one long shared string used everywhere",
       [] {
         // 20,000 cells share one string of 1 MiB. The zipped file stays small, but a copy for
         // each cell would take 20,000 MiB, so the limit must cover text as used, not as stored.
         std::string cells;
         for (int row = 1; row <= 20'000; ++row)
           cells += "<row r=\"" + std::to_string(row) + "\"><c t=\"s\"><v>0</v></c></row>";
         return zipped(
             package({{"S", cells}}, test::shared_strings({"<t>" + std::string(1u << 20, 'x') + "</t>"})));
       },
       too_large},
      {"many sheets on one part",
       [] {
         std::string cells;
         for (int row = 1; row <= 300; ++row) cells += "<row>" + repeated("<c><v>1</v></c>", 100) + "</row>";
         // 300 rows of 100 cells make 30,000 cells, stored once; 200 sheets that name the same
         // part bring that to 6,000,000.
         std::vector<std::pair<std::string, std::string>> sheets(200, {"S", ""});
         sheets.front().second = cells;
         return zipped(one_part_for_all(package(sheets)));
       },
       too_large},
      {"huge shared string table",
       [] {
         return zipped(package(
             {{"S", "<row><c r=\"A1\"><v>1</v></c></row>"}}, "<sst>" + [] {
               std::string items;
               // Gives 2,000,001 items with no text, so the number of items must be enough to
               // trigger the limit.
               for (int i = 0; i <= 2'000'000; ++i) items += "<si/>";
               return items;
             }() + "</sst>"));
       },
       too_large},
      {"zip bomb",
       [] {
         auto parts = package({{"S", ""}});
         // 257 MiB of blanks in well-formed XML zip to very little, so the refusal must rest on
         // the unpacked size and not on the size of the file.
         parts["xl/worksheets/sheet1.xml"] = "<worksheet>" + std::string(257u << 20, ' ') + "</worksheet>";
         return zipped(parts);
       },
       too_large},
  };
}

TEST_F(ReaderTest, HostileAndBrokenFilesEndInAKoreanWorkbookError) {
  for (const auto& hostile : hostile_cases()) {
    SCOPED_TRACE(hostile.name);
    const std::string bytes = hostile.bytes();
    const auto path = folder_ / "hostile.xlsx";
    test::write_file(path, bytes);
    // A try block in place of EXPECT_THROW, because the message is compared too. The same bytes
    // then go through read_workbook_bytes, where the type alone is checked.
    try {
      read_workbook(path);
      ADD_FAILURE() << "no error";
    } catch (const WorkbookError& error) {
      EXPECT_NE(std::string(error.what()).find(hostile.message), std::string::npos) << error.what();
    }
    EXPECT_THROW(read_workbook_bytes(bytes), WorkbookError);
  }
}

TEST_F(ReaderTest, AMissingFileIsNamedInTheError) {
  try {
    read_sheet(folder_ / "없는 파일.xlsx", 0);
    FAIL() << "no error";
  } catch (const WorkbookError& error) {
    // The message gives the file name without its folder.
    EXPECT_STREQ(error.what(), "엑셀 파일을 열 수 없습니다: 없는 파일.xlsx");
  }
}

}  // namespace
}  // namespace tamrivo::xlsx
