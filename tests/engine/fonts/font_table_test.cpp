#include "engine/fonts/font_table.h"

#include <gtest/gtest.h>

#include <set>

namespace velloran::engine::fonts {
namespace {

using enum FontKind;

TEST(CadFontTable, MapsStyleFontsToOutlineFonts) {
  struct Case {
    const char* font;
    const char* family;
    FontSpec primary;
  };
  // SHX stand-ins carry the SHX font's mean advance where it is known.
  const FontSpec txt{.kind = Sans, .shx = true, .shx_advance = 1.0};
  const FontSpec simplex{.kind = Sans, .shx = true, .shx_advance = 713.0 / 36 / 21};
  const FontSpec shx_sans{.kind = Sans, .shx = true};
  const FontSpec shx_cjk{.kind = Cjk, .shx = true};
  const Case cases[] = {
      {"txt", "", txt},
      {"TXT.SHX", "", txt},
      {"monotxt", "", txt},
      {"C:\\Fonts\\romans.shx", "", simplex},
      {"simplex.shx", "", simplex},
      {"/opt/cad/fonts/isocp.shx", "", shx_sans},
      {"gbenor.shx", "", shx_sans},
      {"gbcbig.shx", "", shx_cjk},  // a big font used as the main font
      {"hztxt.shx", "", shx_cjk},
      {"simsun.ttf", "", {"SimSun", Cjk}},
      {"SIMHEI.TTF", "", {"SimHei", Cjk}},
      {"arial.ttf", "", {"Arial", Sans}},
      {"", "宋体", {"SimSun", Cjk}},
      {"", "Microsoft YaHei", {"Microsoft YaHei", Cjk}},
      {"txt.shx", "Arial", {"Arial", Sans}},           // the family wins over the file
      {"", "Frutiger Next", {"Frutiger Next", Sans}},  // unknown family: tried as it is
      {"somefont.ttf", "", {"somefont", Sans}},        // unknown true-type file: its name
      {"custom.shx", "", shx_sans},                    // unknown SHX: the sans font
      {"", "", shx_sans},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.font) + " / " + c.family);
    EXPECT_EQ(primary_font(c.font, c.family, false, false), c.primary);
  }
}

TEST(CadFontTable, BigFontsAndUnknownNamesFallBackToTheCjkFont) {
  struct Case {
    const char* big_font;
    FontSpec fallback;
  };
  const Case cases[] = {
      {"gbcbig.shx", {"", Cjk}},
      {"", {"", Cjk}},
      {"unknown.shx", {"", Cjk}},
      {"simhei.ttf", {"SimHei", Cjk}},
      {"arial.ttf", {"", Cjk}},  // a Latin font cannot stand in for Chinese
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.big_font);
    EXPECT_EQ(fallback_font(c.big_font), c.fallback);
  }
}

TEST(CadFontTable, BoldAndItalicReachOnlyTrueTypeFonts) {
  EXPECT_TRUE(primary_font("", "Arial", true, true).bold);
  EXPECT_TRUE(primary_font("", "Arial", true, true).italic);
  EXPECT_FALSE(primary_font("romans.shx", "", true, true).bold);
}

TEST(CadFontTable, EntriesAreNormalisedAndUnique) {
  std::set<std::string_view> seen;
  for (const CadFontMapping& m : cad_font_table()) {
    SCOPED_TRACE(std::string(m.name));
    EXPECT_EQ(normalise_font_name(m.name), m.name);
    EXPECT_TRUE(seen.insert(m.name).second);
  }
}

TEST(PdfFontTable, AgreesWithTheCadTableOnEveryNameBothKnow) {
  // The "_GB2312" families are Windows XP's names of KaiTi and FangSong;
  // both tables map them to the families current systems have.
  ASSERT_NE(find_pdf_font("仿宋_GB2312"), nullptr);
  EXPECT_EQ(find_pdf_font("仿宋_GB2312")->family, "FangSong");
  EXPECT_EQ(primary_font("", "仿宋_GB2312", false, false).family, "FangSong");
  EXPECT_EQ(find_pdf_font("楷体_GB2312")->family, "KaiTi");
  EXPECT_EQ(find_pdf_font("仿宋_gb2312"), nullptr);  // PDF names compare exactly
  int shared = 0;
  for (const auto& row : pdf_font_table()) {
    const std::string key = normalise_font_name(row.pdf_name);
    for (const auto& cad : cad_font_table()) {
      if (cad.name != key) continue;
      ++shared;
      EXPECT_EQ(cad.family, row.family) << row.pdf_name;
    }
  }
  EXPECT_GE(shared, 10);
}

}  // namespace
}  // namespace velloran::engine::fonts
