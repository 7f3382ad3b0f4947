// Files that are not drawings, truncated or garbled: always a ConversionError
// naming the line or byte, or a drawing; never a crash, a hang or a huge
// allocation.
#include <gtest/gtest.h>

#include <random>

#include "engine/dxf/reader.h"
#include "engine/errors.h"
#include "engine/support/dxf_fixture.h"

namespace velloran::engine::dxf {
namespace {

using test::DxfTags;

// A document that touches most of the reader: header, tables, a block with
// an attribute definition, entities of many kinds, layouts and objects.
DxfTags rich_document() {
  // The layer and style carry odd values (colour -1, extended data), and the two block records
  // give model and paper space the handles 1F and 1B that the LINE's and LAYOUT's 330 owner tags
  // point back to.
  DxfTags tables =
      test::dxf_table("LAYER", {{0, "LAYER"}, {5, "A1"}, {2, "Walls"}, {62, "-1"}, {370, "25"}}) +
      test::dxf_table("STYLE", {{0, "STYLE"}, {5, "40"}, {2, "Notes"}, {3, "simsun.ttf"}, {1001, "ACAD"},
                                {1000, "SimSun"}, {1071, "0"}}) +
      test::dxf_table("BLOCK_RECORD", {{0, "BLOCK_RECORD"}, {5, "1F"}, {2, "*Model_Space"}, {0, "BLOCK_RECORD"},
                                       {5, "1B"}, {2, "*Paper_Space"}});
  // Block B defines attribute tag T, which the INSERT of B below fills through its own ATTRIB with
  // the same tag.
  DxfTags blocks = {{0, "BLOCK"}, {8, "0"}, {2, "B"}, {70, "2"}, {10, "0"}, {20, "0"}, {0, "ATTDEF"},
                    {8, "0"},     {10, "0"}, {20, "0"}, {40, "1"}, {1, "v"}, {2, "T"}, {70, "0"}, {0, "ENDBLK"}};
  // The tags cross-reference one another: the VIEWPORT's 340 and 341 name handle 10 (the LINE) and
  // A1 (the layer Walls), and the IMAGE's 340 names the IMAGEDEF 7A. Both INSERT and POLYLINE
  // carry 66=1, so their ATTRIB and VERTEX records run until a SEQEND.
  DxfTags entities = {
      {0, "LINE"},     {5, "10"},  {330, "1F"}, {100, "AcDbEntity"}, {8, "Walls"}, {100, "AcDbLine"}, {10, "1"},
      {20, "2"},       {11, "3"},  {21, "4"},   {0, "LWPOLYLINE"}, {100, "AcDbEntity"}, {100, "AcDbPolyline"},
      {90, "2"},       {10, "0"},  {20, "0"},   {42, "1"},  {10, "1"},  {20, "0"},   {0, "MTEXT"},
      {100, "AcDbEntity"}, {100, "AcDbMText"}, {10, "0"}, {20, "0"}, {3, "abc"}, {1, "\\U+4E2D"},
      {0, "INSERT"},   {66, "1"},  {2, "B"},    {10, "0"},  {20, "0"},  {0, "ATTRIB"}, {10, "0"},
      {20, "0"},       {1, "x"},   {2, "T"},    {0, "SEQEND"}, {0, "POLYLINE"}, {66, "1"}, {70, "64"},
      {0, "VERTEX"},   {10, "0"},  {20, "0"},   {70, "192"}, {0, "VERTEX"}, {70, "128"}, {71, "1"},
      {72, "-1"},      {0, "SEQEND"}, {0, "HATCH"}, {100, "AcDbEntity"}, {100, "AcDbHatch"}, {91, "1"},
      {92, "1"},       {93, "1"},  {72, "4"},   {94, "3"},  {95, "2"},  {40, "0"},   {40, "1"},
      {96, "1"},       {10, "0"},  {20, "0"},   {97, "0"},  {75, "0"},  {78, "1"},   {53, "0"},
      {79, "1"},       {49, "1"},  {0, "MULTILEADER"}, {100, "AcDbEntity"}, {100, "AcDbMLeader"},
      {300, "CONTEXT_DATA{"}, {302, "LEADER{"}, {304, "LEADER_LINE{"}, {10, "0"}, {20, "0"}, {305, "}"},
      {303, "}"},      {301, "}"}, {0, "VIEWPORT"}, {100, "AcDbEntity"}, {67, "1"}, {100, "AcDbViewport"},
      {40, "1"},       {41, "1"},  {68, "1"},   {90, "65536"}, {340, "10"}, {341, "A1"}, {0, "IMAGE"},
      {100, "AcDbEntity"}, {100, "AcDbRasterImage"}, {13, "4"}, {23, "4"}, {340, "7A"}, {280, "1"}, {71, "2"},
      {14, "0"},       {24, "0"},  {0, "WIPEOUT"}, {100, "AcDbEntity"}, {100, "AcDbWipeout"}, {13, "1"},
      {23, "1"}};
  // The layout is owned by the paper-space record 1B; the IMAGEDEF's handle 7A closes the IMAGE's
  // reference.
  DxfTags objects = {{0, "LAYOUT"}, {5, "30"}, {100, "AcDbPlotSettings"}, {4, "A4"}, {100, "AcDbLayout"},
                     {1, "L1"},     {330, "1B"}, {0, "IMAGEDEF"}, {5, "7A"}, {1, "a.png"}};
  // The header sets a code page, so text is decoded through ANSI_936.
  return test::dxf_document("AC1015", {{9, "$DWGCODEPAGE"}, {3, "ANSI_936"}, {9, "$TILEMODE"}, {70, "0"}},
                            tables, blocks, entities, objects);
}

// Reads and reports whether an error named a place of the expected kind.
// Any other exception or a crash fails the test.
bool read_or_error(const std::string& bytes, std::string_view place_word) {
  // True for a drawing, false for a ConversionError; any other exception escapes to gtest and
  // fails the test.
  try {
    read_dxf(bytes);
    return true;
  } catch (const ConversionError& e) {
    const std::string m = e.what();
    // Every message, even "not a drawing", must name a place after this prefix.
    EXPECT_EQ(m.rfind("DXF 图纸读取失败：第 ", 0), 0u) << m;
    // A damaged binary sentinel makes the file "not a drawing" at its start.
    if (m.find("文件不是 DXF 图纸") == std::string::npos) {
      // place_word is "行" for ASCII input and "字节" for binary input, so the error must locate the
      // fault in the unit of its own format.
      EXPECT_NE(m.find(place_word), std::string::npos) << m << " size " << bytes.size();
    }
    return false;
  }
}

// Returns the whole message for exact comparison; "(no error)" makes an unexpected success show up
// in the failed expectation.
std::string error_of(const std::string& bytes) {
  try {
    read_dxf(bytes);
  } catch (const ConversionError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(DxfBroken, InputThatIsNoDrawingIsRefused) {
  // Empty input, other formats' headers, a section opened but never closed, a bare binary sentinel
  // and blank lines: each must be refused with the reader's prefix.
  const std::string cases[] = {
      "",
      "hello world\n",
      "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj\n",
      std::string("\x89PNG\r\n\x1a\n\0\0\0", 11),
      "  2\nSECTION\n",
      std::string("AutoCAD Binary DXF\r\n\x1a\0", 22),
      "\n\n\n",
  };
  for (const std::string& c : cases) {
    const std::string m = error_of(c);
    EXPECT_EQ(m.rfind("DXF 图纸读取失败：", 0), 0u) << m;
  }
  // Plain text fails at its first line, not later in the parse.
  EXPECT_EQ(error_of("hello world\n"), "DXF 图纸读取失败：第 1 行：文件不是 DXF 图纸。");
}

TEST(DxfBroken, ErrorsNameTheLineOrByte) {
  // Four tags make eight lines, each group code and each value on a line of its own.
  const std::string head = test::ascii_dxf({{0, "SECTION"}, {2, "ENTITIES"}, {0, "LINE"}, {8, "0"}});
  // Lines 1-8 are above; line 9 is the bad group code.
  EXPECT_EQ(error_of(head + "1x\n5\n"), "DXF 图纸读取失败：第 9 行：组码不是整数。");
  // A coordinate that is no number: its value is on line 10.
  EXPECT_EQ(error_of(head + " 10\nabc\n 0\nENDSEC\n 0\nEOF\n"), "DXF 图纸读取失败：第 10 行：数值无效。");
  // The file ends inside the ENTITIES section.
  EXPECT_EQ(error_of(head + " 10\n1.5\n"), "DXF 图纸读取失败：第 10 行：文件不完整，在此处意外结束。");
  // Binary: the offset of the tag whose value is cut off.
  const std::string bin = test::binary_dxf({{0, "SECTION"}, {2, "ENTITIES"}, {0, "LINE"}, {10, "1"}});
  // The last tag, group code 10, is a 2-byte code followed by an 8-byte double, so it starts 10
  // bytes before the end; dropping 3 bytes cuts its value short.
  const std::size_t tag_at = bin.size() - 10;
  EXPECT_EQ(error_of(bin.substr(0, bin.size() - 3)),
            "DXF 图纸读取失败：第 " + std::to_string(tag_at) + " 字节：文件不完整，在此处意外结束。");
}

TEST(DxfBroken, TruncatedAnywhereGivesAnErrorOrADrawing) {
  const DxfTags doc = rich_document();
  // CRLF line ends, so the line count must not be thrown off by the extra '\r'.
  const std::string ascii = test::ascii_dxf(doc, "\r\n");
  const std::string binary = test::binary_dxf(doc);
  // Both whole copies must read, otherwise the loops below would count nothing but errors.
  ASSERT_TRUE(read_or_error(ascii, "行"));
  ASSERT_TRUE(read_or_error(binary, "字节"));
  int ascii_errors = 0, binary_errors = 0;
  // Every prefix, from the empty one to one byte short; the negation counts each refusal.
  for (std::size_t n = 0; n < ascii.size(); ++n) ascii_errors += !read_or_error(ascii.substr(0, n), "行");
  for (std::size_t n = 0; n < binary.size(); ++n) binary_errors += !read_or_error(binary.substr(0, n), "字节");
  // Cut anywhere before the last section ends, the file is refused.
  EXPECT_GT(ascii_errors, static_cast<int>(ascii.size() * 9 / 10));
  EXPECT_GT(binary_errors, static_cast<int>(binary.size() * 9 / 10));
}

TEST(DxfBroken, MutatedCopiesGiveAnErrorOrADrawing) {
  const DxfTags doc = rich_document();
  const std::string originals[] = {test::ascii_dxf(doc), test::binary_dxf(doc), test::binary_dxf(doc, true)};
  std::mt19937 rng(20261216);
  const char interesting[] = {'\0', '\n', '\r', '-', '9', 'e', '.', ' ', '\xFF', '\x80', '\\', '{', '}'};
  for (const std::string& original : originals) {
    // A binary copy begins with the 'A' of its sentinel; the test takes any other first byte as
    // ASCII.
    const bool binary = original[0] == 'A';
    for (int round = 0; round < 400; ++round) {
      std::string m = original;
      // Each round applies between 1 and 6 edits.
      const int edits = 1 + static_cast<int>(rng() % 6);
      for (int k = 0; k < edits; ++k) {
        // The position is taken against the current size, since erasures shrink m.
        const std::size_t at = rng() % m.size();
        switch (rng() % 3) {
          case 0: m[at] = static_cast<char>(rng()); break;
          case 1: m[at] = interesting[rng() % sizeof interesting]; break;
          // erase clamps at the end of the string, so removing up to 4 bytes near the end cannot
          // overrun.
          default: m.erase(at, 1 + rng() % 4); break;
        }
        // Keeps m nonempty so that rng() % m.size() never divides by zero.
        if (m.empty()) m = "x";
      }
      // The outcome is ignored: only the absence of a crash and the kind of place named are
      // checked.
      read_or_error(m, binary ? "字节" : "行");
    }
  }
}

TEST(DxfBroken, CountsClaimingHugeSizesAllocateOnlyWhatIsStored) {
  const DxfTags entities = {
      {0, "LWPOLYLINE"}, {100, "AcDbEntity"}, {100, "AcDbPolyline"}, {90, "2147483647"}, {10, "1"}, {20, "1"},
      {0, "POLYLINE"}, {66, "1"}, {70, "16"}, {71, "32767"}, {72, "32767"}, {0, "VERTEX"}, {10, "1"}, {20, "1"},
      {70, "64"}, {0, "SEQEND"}, {0, "SPLINE"}, {100, "AcDbEntity"}, {100, "AcDbSpline"}, {72, "2147483647"},
      {73, "2147483647"}, {40, "0"}, {0, "HATCH"}, {100, "AcDbEntity"}, {100, "AcDbHatch"}, {91, "2147483647"},
      {92, "2"}, {93, "2147483647"}, {10, "0"}, {20, "0"}, {0, "INSERT"}, {2, "B"}, {70, "32767"}, {71, "32767"}};
  for (const bool binary : {false, true}) {
    const DxfTags doc = test::dxf_document("AC1015", {}, {}, {}, entities);
    const Drawing d = read_dxf(binary ? test::binary_dxf(doc) : test::ascii_dxf(doc));
    const auto& es = d.model_space()->entities;
    // Five entities, because the VERTEX and SEQEND records belong to the POLYLINE.
    ASSERT_EQ(es.size(), 5u);
    // Each count claims about 2^31 or 32767 items while one item is stored; the reader keeps what
    // it actually read instead of reserving what was claimed.
    EXPECT_EQ(std::get<LwPolylineEnt>(es[0].geometry).vertices.size(), 1u);
    EXPECT_EQ(std::get<PolylineEnt>(es[1].geometry).points.size(), 1u);
    EXPECT_EQ(std::get<SplineEnt>(es[2].geometry).knots.size(), 1u);
    EXPECT_EQ(std::get<HatchEnt>(es[3].geometry).paths.at(0).vertices.size(), 1u);
    // The array is kept as stored; the plot stage bounds what it draws.
    EXPECT_EQ(std::get<InsertEnt>(es[4].geometry).columns, 32767);
  }
}

}  // namespace
}  // namespace velloran::engine::dxf
