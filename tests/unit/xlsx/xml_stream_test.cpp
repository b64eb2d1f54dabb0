#include <gtest/gtest.h>

#include <zip.h>

#include <atomic>
#include <new>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/xlsx/read_ahead.h"
#include "core/xlsx/shared_strings.h"
#include "core/xlsx/text_store.h"
#include "core/xlsx/workbook.h"
#include "core/xlsx/xlsx_archive.h"
#include "core/xlsx/xml_pieces.h"
#include "core/xlsx/xml_stream.h"
#include "support/temp_home.h"
#include "xlsx_builder.h"
#include "xml_transcript.h"

namespace tamrivo::xlsx::detail {
namespace {

std::string nested(int depth) {
  std::string xml;
  for (int i = 0; i < depth; ++i) xml += "<e>";
  for (int i = 0; i < depth; ++i) xml += "</e>";
  return xml;
}

// Wherever a window cuts the text (in a name, an attribute, a reference, a comment,
// a CDATA section, a text longer than the window) it reads as the whole text does,
// up to the same failure for broken XML.
TEST(XmlStreamTest, AWindowReadsLikeTheWholeText) {
  const std::string full =
      "\xEF\xBB\xBF<?xml version=\"1.0\"?><x:root xmlns:x=\"u\"><!-- 메모 --><b r='A1' t=\"&lt;&#x41;\"/>"
      "<c>가&amp;나\r\n다<![CDATA[<raw>]]></c><?pi data?></x:root>";
  const std::vector<std::string> documents = {
      full,
      "  <r a=\"1\"   b = '2\r\n' >" + std::string(5000, 'x') + "&#44032;</r>  ",
      "<r>" + nested(127) + "</r>",
      "<r>" + nested(128) + "</r>",
      "<r><a>1</b></r>",
      "<!DOCTYPE r [<!ENTITY a \"b\">]><r>&a;</r>",
      "<r>&nbsp;</r>",
      "<r><c v=\"1\">",
      "<r/><r/>",
      "<r><!-- never closed </r>",
      "<r a=\"never closed></r>",
      "",
  };
  for (const auto& document : documents) {
    XmlStream whole(document, "part");
    const std::string expected = test::transcript(whole);
    for (const std::size_t window : {1, 2, 3, 5, 8, 13, 100, 1 << 18}) {
      SCOPED_TRACE(document.substr(0, 40) + " in a window of " + std::to_string(window));
      test::PiecewiseSource source(document, window % 7 + 1);
      XmlStream windowed(source, "part", window);
      EXPECT_EQ(test::transcript(windowed), expected);
    }
  }
}

// A large table is read in pieces on several threads; whatever lies between its
// items, it gives the same items as one pass (the stream reads in one pass), or
// fails as that pass fails.
TEST(SharedStringsTest, ALargeTableGivesTheSameItemsInPiecesAsInOnePass) {
  std::string items;
  for (int i = 0; i < 40'000; ++i) {
    const std::string n = std::to_string(i);
    items += i % 5 == 0 ? "<si><t>학생 " + n + "</t></si>"
             : i % 5 == 1 ? "<si><r><t>굵은 " + n + "</t></r><r><t xml:space=\"preserve\"> 글씨</t></r></si>"
             : i % 5 == 2 ? "<si><t>漢字" + n + "</t><rPh sb=\"0\" eb=\"1\"><t>かん</t></rPh></si>"
             : i % 5 == 3 ? "<si><t>a_x000D_b&amp;&#xAC00;" + n + "</t></si>"
                          : std::string("<si/>");
  }
  std::string plain_items;  // as most programs write them: a text, rich runs, phonetic settings
  for (int i = 0; i < 40'000; ++i) {
    const std::string n = std::to_string(i);
    plain_items +=
        i % 5 == 0   ? "<si><t>학생 " + n + "</t></si>"
        : i % 5 == 1 ? "<si><t xml:space=\"preserve\"> a_x000D_b&amp;&#xAC00;" + n + " </t></si>"
        : i % 5 == 2
            ? "<si><r><rPr><b/><sz val=\"11\"/><rFont val=\"맑은 고딕\"/><charset val=\"129\"/></rPr>"
              "<t>굵은 " +
                  n + "</t></r>\n<r><t xml:space=\"preserve\"> 글씨</t></r></si>"
        : i % 5 == 3 ? "<si><t>이름 " + n + "</t><phoneticPr fontId=\"1\" type=\"noConversion\"/></si>"
                     : std::string("<si/>\n");
  }
  const std::string plain_middle = plain_items.substr(0, plain_items.size() / 2);
  const std::string plain_rest = plain_items.substr(plain_items.size() / 2);
  const std::string middle = items.substr(0, items.size() / 2);
  const std::string rest = items.substr(items.size() / 2);
  const std::string head = "<?xml version=\"1.0\"?><sst xmlns=\"x\" count=\"40000\">";
  for (const std::string& xml : {
           head + items + "</sst>",
           head + plain_items + "</sst>",
           head + plain_middle + "<si><r><rPr><b>굵게</b></rPr><t>안</t></r></si>" + plain_rest + "</sst>",
           head + plain_middle + "<si><r><rPr><1b/></rPr><t>안</t></r></si>" + plain_rest + "</sst>",
           head + plain_middle + "<si><t>안</t><phoneticPr>x</phoneticPr></si>" + plain_rest + "</sst>",
           head + "<si><t>짧음</t></si><si/></sst>",
           head + middle + "<!-- 메모 -->" + rest + "</sst>",
           head + middle + "<si><t><![CDATA[<si>]]></t></si>" + rest + "</sst>",
           "<!-- <si> -->" + head + items + "</sst>",
           head + "<x:si xmlns:x=\"x\"><t>앞</t></x:si>" + items + "</sst>",
           head + items + "<si/></sst>",
           head + items + "<!-- </si> --></sst>",
           head + middle + "<si><t>&nbsp;</t></si>" + rest + "</sst>",
           head + middle + "<si><t>unclosed</si>" + rest + "</sst>",
           "<?xml version=\"1.0\"?><x><!-- <sst>" + items + "</sst> --></x>",
           "<?x <sst>" + items + "</sst> ?><sst/>",
       }) {
    SCOPED_TRACE(xml.substr(xml.size() / 2, 40));
    const auto read = [&](auto&&... input) -> std::optional<std::vector<std::string>> {
      try {
        ReadBudget budget;
        const auto strings = parse_shared_strings(input..., "xl/sharedStrings.xml", budget);
        return std::vector<std::string>(strings.items.begin(), strings.items.end());
      } catch (const WorkbookError&) {
        return std::nullopt;
      }
    };
    test::PiecewiseSource source(xml, 1 << 16);
    const auto in_one_pass = read(static_cast<XmlSource&>(source));
    EXPECT_EQ(read(std::string_view(xml)), in_one_pass);
    // From a stream in pieces, where the pieces make the table.
    test::PiecewiseSource streamed(xml, 1 << 16);
    try {
      ReadBudget budget;
      if (const auto strings = parse_shared_strings_in_pieces(streamed, "xl/sharedStrings.xml", budget)) {
        EXPECT_EQ(std::vector<std::string>(strings->items.begin(), strings->items.end()), in_one_pass);
      }
    } catch (const WorkbookError&) {
      EXPECT_EQ(in_one_pass, std::nullopt);
    }
  }
}

// A source that fails once it has given `good` bytes of a long text.
class FailingSource : public XmlSource {
 public:
  explicit FailingSource(std::size_t good) : left_(good) {}
  std::size_t read(char* out, std::size_t room) override {
    if (left_ == 0) throw WorkbookError("손상되어");
    const std::size_t count = std::min(room, left_);
    std::fill_n(out, count, 'x');
    left_ -= count;
    return count;
  }

 private:
  std::size_t left_;
};

// Kept texts stay where they were put and whole, whether they fill a block to its
// last byte, spill into the next one or are long enough for a block of their own.
TEST(TextStoreTest, KeptTextsStayWholeAsMoreCome) {
  const std::vector<std::size_t> sizes = {1, 1000, (1u << 20) - 1001, 1, 2, (1u << 18) + 1, 3, 5u << 20, 7};
  TextStore store;
  std::vector<std::string> texts;
  std::vector<std::string_view> kept;
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    texts.push_back(std::string(sizes[k], static_cast<char>('a' + k)));
    kept.push_back(store.keep(texts.back()));
  }
  EXPECT_TRUE(store.keep("").empty());
  for (std::size_t k = 0; k < texts.size(); ++k) EXPECT_EQ(kept[k], texts[k]) << "text " << k;
}

// Read ahead on a thread of its own, a source gives the same bytes in the same
// order, then its failure where it failed; one left unread stops at once.
// A piece that fails on its worker reaches the caller after every piece has run,
// instead of ending the program.
TEST(ReadInParallelTest, AFailingPieceIsPassedOnOnceAllAreDone) {
  for (const std::size_t failing : {std::size_t{0}, std::size_t{3}}) {
    std::vector<std::atomic<bool>> ran(6);
    EXPECT_THROW(read_in_parallel(ran.size(),
                                  [&](std::size_t k) {
                                    ran[k] = true;
                                    if (k == failing) throw std::bad_alloc();
                                  }),
                 std::bad_alloc)
        << failing;
    for (const auto& piece : ran) EXPECT_TRUE(piece) << failing;
  }
}

// Rows in the plain markup spreadsheet programs write are read by a cursor, anything
// else by XmlStream; read either way, every sheet gives the same cells or fails.
TEST(PlainRowsTest, ReadAsXmlStreamReadsThem) {
  const std::string rows[] = {
      R"(<row r="1" spans="1:3"><c r="A1"><v>1.5</v></c><c r="B1" t="s"><v>0</v></c><c r="C1" s="1"><v>45353</v></c></row>)",
      R"(<row r="2"><c r="A2" t="inlineStr"><is><t>&#54617;&#49373; &amp; &lt;1&gt;</t></is></c></row>)",
      R"(<row r="3"><c r="A3"><f>SUM(B3:C3)</f><v>3</v></c><c r="B3"><f t="shared" si="0"/><v>4</v></c></row>)",
      R"(<row r='4'><c r='A4' t='b'><v>1</v></c><c r="B4"/><c r="C4"><v/></c></row><row r="5"/>)",
      R"(<row r="6">  <c r="A6" t="inlineStr"><is><t xml:space="preserve"> 앞뒤 </t></is></c>	</row>)",
      R"(<row r="7"><c r="A7" t="inlineStr"><is><t/></is></c><c r="B7" t="inlineStr"><is><t>_x000D_끝</t></is></c></row>)",
      R"(<row r="8"><c r="A8" t="inlineStr"><is><r><t>가</t></r><r><t>나</t></r></is></c></row>)",
      R"(<row r="9"><c r="A9" t="inlineStr"><is><t>漢</t><rPh sb="0" eb="1"><t>한</t></rPh></is></c></row>)",
      R"(<row r="10"><c r="A10" t="&#115;"><v>0</v></c></row>)",
      "<row r=\"11\"><c r=\"A11\" t=\"inlineStr\"><is><t>a\r\nb&#13;c</t></is></c></row>",
      R"(<row r="12"><c r="A12"><v>1</v></c>잡음<c r="B12"><v>2</v></c></row>)",
      R"(<row><c><v>1</v></c><c><v>2</v></c></row><row><c t="e"><v>#N/A</v></c></row>)",
      R"(<row r="13"><c r="A13" r="B13" t="s" t="n"><v>1</v></c><c r="C13"><v>1</v><v>2</v></c></row>)",
      R"(<row r="14"><c r="A14" t="str"><f>"a"</f><v>가나</v></c><c r="B14" t="d"><v>2024-03-01T08:30:00</v></c></row>)",
      R"(<row r="0"><c r="A1"><v>1</v></c></row>)",
      R"(<row r="15"><c r="A0"><v>1</v></c></row>)",
      R"(<row r="16"><c r="A16"><v>1</c></row>)",
      R"(<row r="17"><c r="A17"><v>1</v></c>)",
      R"(<row r="18"><c r="A18"><v>&bogus;</v></c></row>)",
      R"(<row r="19"><c r="A19" t="s"><v>9</v></c></row>)",
  };
  std::vector<std::string> sheets;
  for (const auto& row : rows) sheets.push_back("<worksheet><sheetData>" + row + "</sheetData></worksheet>");
  // Rows that only look like rows: inside a processing instruction, a comment, a
  // CDATA section or an attribute value that reaches past them.
  const std::string row = R"(<row r="1"><c r="A1"><v>1</v></c></row>)";
  sheets.push_back("<?x <worksheet><sheetData>" + row + "</sheetData></worksheet> ?><worksheet/>");
  sheets.push_back("<worksheet><!-- <sheetData>" + row + "</sheetData> --><sheetData/></worksheet>");
  sheets.push_back("<worksheet><x><![CDATA[<sheetData>" + row + "</sheetData>]]></x></worksheet>");
  sheets.push_back("<worksheet a=\"<sheetData>" + row + "</sheetData>\"><sheetData/></worksheet>");
  const SharedStrings strings{nullptr, {"가", "", "  ", "#기준"}};
  const std::vector<bool> date_styles = {false, true};
  for (const auto& xml : sheets) {
    ReadBudget budgets[3];
    const std::string in_one_pass =
        test::sheet_in_one_pass({strings, budgets[0], date_styles, false}, xml, 3);
    EXPECT_EQ(test::sheet_whole({strings, budgets[1], date_styles, false}, xml), in_one_pass) << xml;
    EXPECT_EQ(test::sheet_streamed_in_pieces({strings, budgets[2], date_styles, false}, xml, 3), in_one_pass)
        << xml;
  }
}

TEST(PieceWorkersTest, AFailingJobIsPassedOnOnceAllAreDone) {
  for (const std::size_t threads : {0, 3}) {
    std::atomic<int> ran = 0;
    PieceWorkers workers(threads);
    for (int k = 0; k < 10; ++k) {
      workers.run([&ran, k] {
        ++ran;
        if (k == 4) throw std::bad_alloc();
      });
    }
    EXPECT_THROW(workers.wait(), std::bad_alloc) << threads;
    EXPECT_EQ(ran, 10) << threads;
    EXPECT_NO_THROW(workers.wait()) << threads;
  }
}

// A streamed part is cut into pieces of whole elements from the first start tag of
// its area to the closing text, wherever its reads end; what lies around the pieces
// comes back apart.
TEST(CutStreamTest, PiecesAreWholeElementsWhereverTheReadsEnd) {
  std::string rows;
  for (int i = 1; i <= 40; ++i) {
    const std::string r = std::to_string(i);
    rows += "<row r=\"" + r + "\"><c r=\"A" + r + "\"><v>" + r + "</v></c></row>\n";
  }
  const std::string head = "<worksheet><rows/><sheetData>\n";
  const std::string tail = "</sheetData><rowBreaks count=\"0\"/></worksheet>";
  const std::string xml = head + rows + tail;
  for (const std::size_t step : {1, 7, 64, 1000}) {
    test::PiecewiseSource source(xml, step);
    std::vector<std::string> pieces;
    const auto cut = cut_stream(source, {"row", "</sheetData>", 100}, [&](std::string piece) {
      pieces.push_back(std::move(piece));
      return true;
    });
    EXPECT_EQ(cut.outcome, StreamCut::Outcome::cut) << step;
    EXPECT_EQ(cut.outside, head + tail) << step;
    std::string joined;
    for (const auto& piece : pieces) {
      EXPECT_TRUE(is_tag_at(piece, 0, "row")) << step << piece;
      joined += piece;
    }
    EXPECT_EQ(joined, rows) << step;
    EXPECT_GT(pieces.size(), 5u) << step;
  }
}

// The closing text is looked for only after the last row a read holds: one that
// rows follow goes into a piece (whose reader refuses it), or ends the area there.
// Either way the pieces and what lies around them make up the part.
TEST(CutStreamTest, AClosingTextThatRowsFollowStaysInAPieceOrEndsTheArea) {
  std::string rows;
  for (int i = 1; i <= 40; ++i) rows += "<row r=\"" + std::to_string(i) + "\"><c><v>1</v></c></row>";
  const std::string xml =
      "<worksheet><sheetData>" + rows + "</sheetData><sheetData>" + rows + "</sheetData></worksheet>";
  bool in_a_piece = false;
  for (std::size_t step = 1; step <= 200; step += 7) {
    test::PiecewiseSource source(xml, step);
    std::string joined;
    const auto cut = cut_stream(source, {"row", "</sheetData>", 100}, [&](std::string piece) {
      EXPECT_TRUE(is_tag_at(piece, 0, "row")) << step << piece;
      in_a_piece = in_a_piece || piece.find("</sheetData>") != std::string::npos;
      joined += piece;
      return true;
    });
    ASSERT_EQ(cut.outcome, StreamCut::Outcome::cut) << step;
    EXPECT_EQ(cut.outside.substr(0, cut.cut) + joined + cut.outside.substr(cut.cut), xml) << step;
  }
  EXPECT_TRUE(in_a_piece);
}

TEST(CutStreamTest, APartThatCannotBeCutSaysWhy) {
  const std::string rows = "<row r=\"1\"><c><v>1</v></c></row><row r=\"2\"><c><v>2</v></c></row>";
  struct Case {
    std::string xml;
    bool take;
    StreamCut::Outcome outcome;
  };
  const Case cases[] = {
      {"<worksheet><sheetData/></worksheet>", true, StreamCut::Outcome::no_area},
      {"<worksheet><sheetData>" + rows, true, StreamCut::Outcome::stopped},
      {"<worksheet><sheetData>" + rows + "</sheetData></worksheet>", false, StreamCut::Outcome::stopped},
  };
  for (const auto& c : cases) {
    test::PiecewiseSource source(c.xml, 5);
    const auto cut = cut_stream(source, {"row", "</sheetData>", 10}, [&](std::string) { return c.take; });
    EXPECT_EQ(cut.outcome, c.outcome) << c.xml;
    if (c.outcome == StreamCut::Outcome::no_area) {
      // What was read is read again in one pass, ahead of the rest.
      PrefixedSource whole(cut.outside, source);
      EXPECT_EQ(test::read_all(whole, 3), c.xml);
    }
  }
}

TEST(ReadAheadTest, GivesWhatTheSourceGivesThenItsFailure) {
  std::string text;
  for (int i = 0; i < 300'000; ++i) text += std::to_string(i) + ",";
  for (const std::size_t step : {1, 1000, 1 << 20, 3 << 20}) {
    test::PiecewiseSource source(text, 100'000);
    ReadAhead ahead(source);
    EXPECT_EQ(test::read_all(ahead, step), text);
    EXPECT_EQ(ahead.read(text.data(), 1), 0u);
  }

  FailingSource failing(5 << 20);
  ReadAhead ahead(failing);
  std::string bytes(1 << 20, '\0');
  std::size_t good = 0;
  try {
    for (std::size_t count; (count = ahead.read(bytes.data(), bytes.size())) != 0;) good += count;
    ADD_FAILURE() << "the failure was lost";
  } catch (const WorkbookError&) {
    EXPECT_EQ(good, 5u << 20);
  }

  FailingSource endless(std::size_t{1} << 40);
  ReadAhead unread(endless);
  EXPECT_EQ(unread.read(bytes.data(), 1), 1u);
}

// A part read as a stream holds what it holds read whole; a damaged one or one past
// its bound fails as it does read whole.
TEST(PartStreamTest, StreamsAPartAsItIsUnpacked) {
  test::TempDir folder;
  std::string cells;
  for (int i = 1; i <= 2000; ++i)
    cells += "<c r=\"A" + std::to_string(i) + "\"><v>" + std::to_string(i * 7919 % 104729) + "</v></c>";
  test::write_zip(folder / "book.xlsx", test::package({{"S", "<row r=\"1\">" + cells + "</row>"}}));
  const std::string part = "xl/worksheets/sheet1.xml";
  const auto read_through = [&](XlsxArchive& archive, std::size_t limit) {
    auto stream = archive.stream(part, limit);
    return test::read_all(stream, 1000);
  };
  auto archive = XlsxArchive::open_file(folder / "book.xlsx");
  EXPECT_EQ(read_through(archive, 1 << 20), archive.read(part, 1 << 20));
  try {
    read_through(archive, 1000);
    ADD_FAILURE() << "read past its bound";
  } catch (const WorkbookError& error) {
    EXPECT_NE(std::string(error.what()).find("너무 커서"), std::string::npos);
  }

  std::string bytes = test::read_file(folder / "book.xlsx");
  bytes[bytes.size() - 3000] ^= 0x55;
  auto damaged = XlsxArchive::open_bytes(bytes);
  EXPECT_THROW(read_through(damaged, 1 << 20), WorkbookError);
  EXPECT_THROW(XlsxArchive::open_file(folder / "book.xlsx").stream("xl/none.xml", 1 << 20), WorkbookError);
}

// A part whose checksum or size is not the one the archive states is damaged, read
// whole or as a stream; a stored part streams as a deflated one does.
TEST(PartStreamTest, APartMustMatchWhatTheArchiveStates) {
  std::string cells;
  for (int i = 1; i <= 3000; ++i)
    cells += "<c r=\"A" + std::to_string(i) + "\"><v>" + std::to_string(i) + "</v></c>";
  const auto parts = test::package({{"S", "<row r=\"1\">" + cells + "</row>"}});
  const std::string part = "xl/worksheets/sheet1.xml";
  const auto streamed = [&](XlsxArchive& archive) {
    auto stream = archive.stream(part, 1 << 20);
    return test::read_all(stream, 777);
  };
  test::TempDir folder;
  test::write_zip(folder / "book.xlsx", parts);
  const std::string bytes = test::read_file(folder / "book.xlsx");
  auto good = XlsxArchive::open_bytes(bytes);
  const std::string xml = good.read(part, 1 << 20);
  EXPECT_EQ(streamed(good), xml);

  {
    int error = 0;
    zip_t* zip = zip_open((folder / "book.xlsx").c_str(), 0, &error);
    ASSERT_NE(zip, nullptr);
    const zip_int64_t index = zip_name_locate(zip, part.c_str(), 0);
    ASSERT_EQ(zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0), 0);
    ASSERT_EQ(zip_close(zip), 0);
    const std::string stored_bytes = test::read_file(folder / "book.xlsx");
    auto stored = XlsxArchive::open_bytes(stored_bytes);
    EXPECT_EQ(streamed(stored), xml);
  }

  // The sheet's entry is the one whose name follows its header; a field is changed
  // in the local header and in the central directory alike.
  struct Field {
    const char* name;
    std::size_t local_offset;
    std::size_t central_offset;
  };
  for (const Field field : {Field{"checksum", 14, 16}, Field{"size", 22, 24}}) {
    SCOPED_TRACE(field.name);
    std::string changed = bytes;
    for (const auto& [signature, offset, name_at] :
         {std::tuple{std::string("PK\3\4"), field.local_offset, std::size_t{30}},
          std::tuple{std::string("PK\1\2"), field.central_offset, std::size_t{46}}}) {
      std::size_t at = changed.find(signature);
      while (at != std::string::npos && changed.compare(at + name_at, part.size(), part) != 0)
        at = changed.find(signature, at + 1);
      ASSERT_NE(at, std::string::npos);
      changed[at + offset] = static_cast<char>(changed[at + offset] ^ 1);
    }
    auto damaged = XlsxArchive::open_bytes(changed);
    EXPECT_THROW(damaged.read(part, 1 << 20), WorkbookError);
    auto damaged_stream = XlsxArchive::open_bytes(changed);
    EXPECT_THROW(streamed(damaged_stream), WorkbookError);
  }
}

// Past the size that is unpacked whole, a sheet and its shared strings are read as
// streams, with the same cells: in pieces of rows and items as they are unpacked, or
// in one pass when the rows count on without numbers, a comment lies between rows
// or in an item, or the rows' area ends and starts again.
TEST(PartStreamTest, ASheetTooLargeToUnpackWholeReadsTheSame) {
  const std::string note =
      "맡은 일에 책임감을 가지고 끝까지 해내며 친구를 먼저 살피고 도와줌. " + std::string(400, '-');
  constexpr int rows = 60'000;
  const auto sheet_xml = [&](const std::string& at_middle) {
    std::string xml;
    for (int row = 1; row <= rows; ++row) {
      const std::string r = std::to_string(row);
      xml += row == rows / 2 ? at_middle : "<row r=\"" + r + "\">";
      xml += "<c r=\"A" + r + "\"><v>" + r + "</v></c><c r=\"B" + r + "\" t=\"inlineStr\"><is><t>" + note +
             r + "</t></is></c><c r=\"C" + r + "\" t=\"s\"><v>" + r + "</v></c></row>";
    }
    return xml;
  };
  std::vector<std::string> items;
  for (int row = 1; row <= rows; ++row) items.push_back("<t>" + note + std::to_string(row) + "</t>");
  items.push_back("<t>끝</t>");
  const std::string middle = std::to_string(rows / 2);
  for (const std::string& at_middle :
       {"<row r=\"" + middle + "\">", std::string("<row>"), "<!-- 메모 --><row r=\"" + middle + "\">",
        "</sheetData><sheetData><row r=\"" + middle + "\">"}) {
    SCOPED_TRACE(at_middle);
    const std::string xml = sheet_xml(at_middle);
    ASSERT_GT(xml.size(), 24u << 20);
    auto table = items;
    if (at_middle.starts_with("<!--")) table[rows / 2] = "<!-- 메모 -->" + table[rows / 2];
    test::TempDir folder;
    test::write_zip(folder / "large.xlsx", test::package({{"S", xml}}, test::shared_strings(table)));
    const Sheet sheet = read_sheet(folder / "large.xlsx", 0);
    ASSERT_EQ(sheet.row_count(), static_cast<std::size_t>(rows));
    for (const int row : {1, 2, 12'345, rows / 2, rows}) {
      const auto at = static_cast<std::uint32_t>(row);
      EXPECT_EQ(sheet.at(at, 1).number, row);
      EXPECT_EQ(sheet.at(at, 2).text, note + std::to_string(row));
      EXPECT_EQ(sheet.at(at, 3).text, row == rows ? "끝" : note + std::to_string(row + 1));
    }
  }
}

}  // namespace
}  // namespace tamrivo::xlsx::detail
