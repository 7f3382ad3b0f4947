/*
 * Checks the PDF reader's font layer. Glyph names and UTF-16BE strings are turned into UTF-8.
 * CMaps are parsed with code-space ranges of mixed byte lengths and bfchar, bfrange and cidrange
 * sections. Simple font dictionaries are loaded into a Font whose decode gives each byte's text
 * and width as a fraction of the em. Loading also strips the subset tag from the base name and
 * derives a family, a font file and a bold flag.
 */
#include "engine/pdfin/fonts.h"

#include <gtest/gtest.h>

namespace velloran::engine::pdfin {
namespace {

TEST(PdfFonts, GlyphNamesToUnicode) {
  struct Case {
    const char* name;
    const char* utf8;
  } cases[] = {
      {"A", "A"},           {"space", " "},          {"quoteright", "\xE2\x80\x99"},
      {"eacute", "\xC3\xA9"}, {"degree", "\xC2\xB0"}, {"uni4E2D", "\xE4\xB8\xAD"},
      {"uni00410042", "AB"}, {"u1F600", "\xF0\x9F\x98\x80"}, {"A.sc", "A"},
      {"f_i", "fi"},        {"g123", ""},            {"uniZZZZ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(glyph_name_to_utf8(c.name), c.utf8);
  }
}

TEST(PdfFonts, Utf16WithSurrogatePairs) {
  // The second and third code units form a surrogate pair and combine into a single four-byte
  // UTF-8 character.
  EXPECT_EQ(utf16be_to_utf8(std::string("\x00\x41\xD8\x3D\xDE\x00", 6)), "A\xF0\x9F\x98\x80");
  // A lone high surrogate is dropped, not turned into bad UTF-8.
  EXPECT_EQ(utf16be_to_utf8(std::string("\xD8\x3D\x00\x42", 4)), "B");
}

TEST(PdfFonts, CMapRangesArraysAndMixedCodeLengths) {
  CMap cmap;
  // The code space has one-byte codes from 00 to 80 and two-byte codes from 8140 to FEFE.
  // code_length goes by the leading byte, so 0x41 takes one byte and 0x81 starts a two-byte code.
  cmap.parse(
      "2 begincodespacerange <00> <80> <8140> <FEFE> endcodespacerange\n"
      "2 beginbfchar <41> <0058> <8141> <D83DDE00> endbfchar\n"
      "2 beginbfrange <42> <44> <0061> <8150> <8151> [<4E2D> <0020005A>] endbfrange\n"
      "1 begincidrange <8140> <817F> 100 endcidrange\n");
  EXPECT_EQ(cmap.code_length(std::string("\x41\x42", 2)), 1);
  EXPECT_EQ(cmap.code_length(std::string("\x81\x41", 2)), 2);
  struct Case {
    std::uint32_t code;
    int bytes;
    const char* utf8;
  } cases[] = {{0x41, 1, "X"}, {0x42, 1, "a"}, {0x44, 1, "c"}, {0x8141, 2, "\xF0\x9F\x98\x80"},
               {0x8150, 2, "\xE4\xB8\xAD"}, {0x8151, 2, " Z"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const std::string* u = cmap.unicode(c.code, c.bytes);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(*u, c.utf8);
  }
  EXPECT_EQ(cmap.unicode(0x45, 1), nullptr);
  // Codes are keyed by value and byte length together.
  EXPECT_EQ(cmap.unicode(0x41, 2), nullptr);  // the same value as a two-byte code is another code
  std::uint32_t cid = 0;
  ASSERT_TRUE(cmap.cid(0x8142, 2, cid));
  // The cidrange starts 0x8140 at CID 100, so 0x8142 gives 100 + 2 = 102; 0x8180 lies past the
  // range's end at 0x817F, so cid returns false.
  EXPECT_EQ(cid, 102u);
  EXPECT_FALSE(cmap.cid(0x8180, 2, cid));
}

TEST(PdfFonts, SimpleFontEncodingsWidthsAndNames) {
  auto widths = QPDFObjectHandle::parse("[250 0 0 600]");
  auto dict = QPDFObjectHandle::parse(
      "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+ArialMT,Bold /FirstChar 32 /LastChar 35 "
      "/Widths [250 0 0 600] /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [35 /Euro] >> >>");
  // The "ABCDEF+" subset tag is stripped from the base name, and the ",Bold" style suffix sets
  // bold while the family comes out as Arial.
  auto font = Font::load(dict);
  EXPECT_EQ(font->base_name, "ArialMT,Bold");
  EXPECT_EQ(font->family, "Arial");
  EXPECT_EQ(font->font_file, "arial.ttf");
  EXPECT_TRUE(font->bold);
  // Widths are indexed from FirstChar 32 and divided by 1000, so byte 0x20 gets 250 / 1000 = 0.25
  // and 0x23 gets 0.6. The Differences array renames code 35 (0x23) to Euro, the same character
  // WinAnsi gives 0x80.
  auto glyphs = font->decode(std::string("\x20\x23\x80\xE9", 4));
  ASSERT_EQ(glyphs.size(), 4u);
  EXPECT_EQ(glyphs[0].text, " ");
  EXPECT_DOUBLE_EQ(glyphs[0].width, 0.25);
  EXPECT_EQ(glyphs[1].text, "\xE2\x82\xAC");  // Differences
  EXPECT_DOUBLE_EQ(glyphs[1].width, 0.6);
  EXPECT_EQ(glyphs[2].text, "\xE2\x82\xAC");  // WinAnsi 0x80
  EXPECT_EQ(glyphs[3].text, "\xC3\xA9");

  auto mac = Font::load(QPDFObjectHandle::parse("<< /Subtype /Type1 /BaseFont /Times-Roman /Encoding /MacRomanEncoding >>"));
  EXPECT_EQ(mac->decode("\x8E").at(0).text, "\xC3\xA9");
  EXPECT_EQ(mac->family, "Times New Roman");
  auto standard = Font::load(QPDFObjectHandle::parse("<< /Subtype /Type1 /BaseFont /Courier >>"));
  // With no /Encoding the standard encoding applies, so the apostrophe byte decodes to a right
  // quotation mark. Courier has no /Widths here, so its 0.6 comes from the standard metrics.
  EXPECT_EQ(standard->decode("'").at(0).text, "\xE2\x80\x99");
  EXPECT_DOUBLE_EQ(standard->decode("a").at(0).width, 0.6);
  // Standard sans fonts without widths use the standard metrics.
  auto helvetica = Font::load(QPDFObjectHandle::parse("<< /Subtype /Type1 /BaseFont /Helvetica >>"));
  EXPECT_DOUBLE_EQ(helvetica->decode("i").at(0).width, 0.222);
  EXPECT_DOUBLE_EQ(helvetica->decode("W").at(0).width, 0.944);
  // A GBK-encoded font name (宋体) is read as Chinese and mapped to its family.
  auto song = Font::load(QPDFObjectHandle::parse("<< /Subtype /TrueType /BaseFont /#CB#CE#CC#E5 >>"));
  EXPECT_EQ(song->family, "SimSun");
}

}  // namespace
}  // namespace velloran::engine::pdfin
