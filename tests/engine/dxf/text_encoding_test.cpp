// Strings of DXF files become UTF-8: the drawing's code page before R2007,
// UTF-8 from R2007 on, and the \U+ and \M+ escapes in every string.
#include <gtest/gtest.h>

#include "engine/dxf/reader.h"
#include "engine/dxf/text_decoder.h"
#include "engine/support/dxf_fixture.h"

namespace velloran::engine::dxf {
namespace {

using test::DxfTags;

// One row of the decoding table: the version and optional code page that decide the decoder, and
// the same raw bytes that every string of the built document gets.
struct Case {
  const char* name;
  std::string acadver;
  std::string codepage;  // empty: no $DWGCODEPAGE
  std::string raw;       // bytes as stored
  std::string expected;  // UTF-8
};

// Puts the raw bytes in three places: the LAYER table entry's name (2), the TEXT's layer (8) and
// the TEXT's value (1). This shows that table strings and entity strings are decoded alike.
DxfTags document_with_text(const Case& c) {
  DxfTags header;
  // The $DWGCODEPAGE variable is written only for a non-empty code page, so the "no code page"
  // cases get an empty header.
  if (!c.codepage.empty()) header = {{9, "$DWGCODEPAGE"}, {3, c.codepage}};
  DxfTags tables = test::dxf_table("LAYER", {{0, "LAYER"}, {2, c.raw}, {62, "7"}});
  DxfTags entities = {{0, "TEXT"}, {8, c.raw}, {10, "0"}, {20, "0"}, {40, "1"}, {1, c.raw}};
  return test::dxf_document(c.acadver, header, tables, {}, entities);
}

TEST(DxfText, StringsAreDecodedByVersionAndCodePage) {
  const Case cases[] = {
      {"GBK under ANSI_936", "AC1015", "ANSI_936", "\xC4\xE3\xBA\xC3 A1", "你好 A1"},
      {"GBK under ANSI_936, R2004", "AC1018", "ansi_936", "\xD6\xD0\xCE\xC4", "中文"},
      {"Windows-1252", "AC1015", "ANSI_1252", "Caf\xE9 \x80", "Café €"},
      {"Windows-1251", "AC1015", "ANSI_1251", "\xCF\xF0\xE8", "При"},
      {"Shift-JIS", "AC1018", "ANSI_932", "\x82\xA0\x83\x41", "あア"},
      {"Big5", "AC1015", "ANSI_950", "\xA4\xA4\xA4\xE5", "中文"},
      {"Korean", "AC1015", "ANSI_949", "\xB0\xA1", "가"},
      {"DOS 850", "AC1009", "DOS850", "\x81", "ü"},
      {"UTF-8 from R2007 on, code page ignored", "AC1032", "ANSI_936", "你好 €", "你好 €"},
      {"UTF-8 in R2007", "AC1021", "ANSI_1252", "Café", "Café"},
      {"invalid UTF-8 becomes U+FFFD", "AC1032", "", "a\xFF" "b\xE4\xB8", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a GBK lead byte without its trail byte", "AC1015", "ANSI_936", "x\xC4", "x\xEF\xBF\xBD"},
      {"no version, no code page: UTF-8", "", "", "中", "中"},
      {"no version, no code page, not UTF-8: Windows-1252", "", "", "Caf\xE9", "Café"},
      {"no version, a code page", "", "ANSI_936", "\xC4\xE3", "你"},
      {"R2000 without a code page: Windows-1252", "AC1015", "", "Caf\xE9", "Café"},
  };
  // Each case runs once through the ASCII form and once through the binary form of the same tags,
  // so the result must not depend on which format carried the bytes.
  for (const Case& c : cases) {
    for (const bool binary : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (binary ? ", binary" : ", ASCII"));
      const DxfTags doc = document_with_text(c);
      const Drawing d = read_dxf(binary ? test::binary_dxf(doc) : test::ascii_dxf(doc));
      // Stops this iteration before entities[0] is indexed when the TEXT was not read.
      ASSERT_EQ(d.model_space()->entities.size(), 1u);
      const Entity& e = d.model_space()->entities[0];
      EXPECT_EQ(std::get<TextEnt>(e.geometry).text, c.expected);
      // The layer reference on the entity goes through the decoder too, not only the text value.
      EXPECT_EQ(e.props.layer, c.expected);
      // The one layer is the table's entry; its decoded name must match the case's expected string
      // as well.
      ASSERT_EQ(d.layers.size(), 1u);
      EXPECT_EQ(d.layers.begin()->second.name, c.expected);
    }
  }
}

// \U+ takes exactly four hex digits of a UTF-16 unit. \M+ takes one page digit and four hex
// digits. For example, "\M+5C4E3" is page 5 with bytes C4 E3, which the MTEXT test below names as
// 你 in GBK. Sequences that do not fit, such as too few digits or page 9, are left as written.
TEST(DxfText, EscapesAreDecodedInEveryString) {
  const struct {
    const char* name;
    std::string acadver;
    std::string raw;
    std::string expected;
  } cases[] = {
      {"\\U+ in an R2000 file", "AC1015", "\\U+4E2D\\U+6587", "中文"},
      {"\\U+ in an R2018 file", "AC1032", "A\\U+00B0B", "A°B"},
      {"\\U+ surrogate pair", "AC1032", "\\U+D83D\\U+DE00", "😀"},
      {"\\U+ lone surrogate", "AC1032", "\\U+D83Dx", "\xEF\xBF\xBDx"},
      {"\\U+ lower-case hex", "AC1015", "\\U+4e2d", "中"},
      {"\\U+ too short stays", "AC1015", "\\U+4E", "\\U+4E"},
      {"\\M+ GB2312", "AC1015", "\\M+5C4E3", "你"},
      {"\\M+ Shift-JIS", "AC1015", "\\M+182A0", "あ"},
      {"\\M+ Big5", "AC1015", "\\M+2A440", "一"},
      {"\\M+ KS C 5601", "AC1015", "\\M+3B0A1", "가"},
      {"\\M+ unknown page stays", "AC1015", "\\M+9B0A1", "\\M+9B0A1"},
      {"escaped backslash is no escape", "AC1015", "a\\\\U+0041", "a\\\\U+0041"},
      {"escape at the very end", "AC1015", "abc\\U+", "abc\\U+"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DxfTags tables = test::dxf_table("LAYER", {{0, "LAYER"}, {2, c.raw}});
    // The 66 "1" flag makes the ATTRIB and SEQEND that follow belong to the INSERT, so the three
    // model-space entities are TEXT, MTEXT and INSERT.
    DxfTags entities = {{0, "TEXT"}, {8, c.raw}, {10, "0"}, {20, "0"}, {1, c.raw},
                        {0, "MTEXT"}, {10, "0"}, {20, "0"}, {1, c.raw},
                        {0, "INSERT"}, {66, "1"}, {2, c.raw}, {10, "0"}, {20, "0"},
                        {0, "ATTRIB"}, {10, "0"}, {20, "0"}, {1, c.raw}, {2, "T"},
                        {0, "SEQEND"}};
    // No header and ASCII-only raw strings, so the result comes from the escapes alone and not
    // from a code page.
    const Drawing d = read_dxf(test::ascii_dxf(test::dxf_document(c.acadver, {}, tables, {}, entities)));
    const auto& es = d.model_space()->entities;
    ASSERT_EQ(es.size(), 3u);
    EXPECT_EQ(es[0].props.layer, c.expected);
    EXPECT_EQ(std::get<TextEnt>(es[0].geometry).text, c.expected);
    EXPECT_EQ(std::get<MTextEnt>(es[1].geometry).contents, c.expected);
    const auto& ins = std::get<InsertEnt>(es[2].geometry);
    // The INSERT's block name (2) is decoded like the other strings.
    EXPECT_EQ(ins.block, c.expected);
    ASSERT_EQ(ins.attribs.size(), 1u);
    // The attribute under the INSERT is checked too, so escapes are decoded below the top-level
    // entities as well.
    EXPECT_EQ(ins.attribs[0].text.text, c.expected);
    EXPECT_EQ(d.layers.begin()->second.name, c.expected);
  }
}

// Joining the chunks gives "A", C4 E3, "\U+597D". Decoded chunk by chunk, C4 would be a lone lead
// byte and would become U+FFFD, as in the table above. The "\U+" cut from its digits would also
// stay as written, as the "escape at the very end" case shows.
TEST(DxfText, MtextChunksSplitInsideACharacterAreJoinedBeforeDecoding) {
  // 你 is C4 E3 in GBK; the writer broke the 250-byte chunk between them.
  DxfTags entities = {{0, "MTEXT"}, {10, "0"}, {20, "0"}, {3, "A\xC4"}, {3, "\xE3\\U+"}, {1, "597D"}};
  // ANSI_936 makes the joined bytes GBK, and R2000 is before R2007, so the code page applies.
  const Drawing d = read_dxf(
      test::ascii_dxf(test::dxf_document("AC1015", {{9, "$DWGCODEPAGE"}, {3, "ANSI_936"}}, {}, {}, entities)));
  // at(0) throws instead of reading out of range when the MTEXT is missing.
  EXPECT_EQ(std::get<MTextEnt>(d.model_space()->entities.at(0).geometry).contents, "A你好");
}

// Unknown and empty names fall back to windows-1252, the same decoding the table shows for an
// R2000 file without a code page.
TEST(DxfText, CodePageNamesMapToIcuConverters) {
  const std::pair<const char*, const char*> cases[] = {
      {"ANSI_936", "GBK"},       {"ANSI_1252", "windows-1252"}, {"ANSI_1250", "windows-1250"},
      {"ANSI_1258", "windows-1258"}, {"ANSI_932", "windows-932"}, {"ANSI_949", "windows-949"},
      {"ANSI_950", "windows-950"}, {"ANSI_874", "windows-874"},  {"DOS437", "ibm-437"},
      {"DOS866", "ibm-866"},     {"nonsense", "windows-1252"},  {"", "windows-1252"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(TextDecoder::icu_name(in), out) << in;
}

}  // namespace
}  // namespace velloran::engine::dxf
