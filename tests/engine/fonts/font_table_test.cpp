#include "engine/fonts/font_table.h"

#include <gtest/gtest.h>

#include <map>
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
  int shared = 0;
  for (const auto& row : pdf_font_table()) {
    const std::string key = normalise_font_name(row.pdf_name);
    for (const auto& cad : cad_font_table()) {
      // AutoCAD's true-type fonts share their names with its SHX fonts.
      if (cad.name != key || cad.family.empty()) continue;
      ++shared;
      EXPECT_EQ(cad.family, row.family) << row.pdf_name;
    }
  }
  EXPECT_GE(shared, 10);
}

TEST(PdfFontTable, NamesTheFaceAndFileACadProgramOnWindowsFinds) {
  struct Case {
    const char* pdf_name;
    bool cjk;  // a composite font of a CJK character collection
    PdfFontChoice choice;
  };
  const PdfFontChoice arial{"Arial", "arial.ttf", true};
  const PdfFontChoice simsun{"SimSun", "simsun.ttc", true};
  const PdfFontChoice times{"Times New Roman", "times.ttf", true};
  const PdfFontChoice latin_default{"Arial", "arial.ttf", false};
  const PdfFontChoice cjk_default{"SimSun", "simsun.ttc", false};
  const Case cases[] = {
      {"SimSun", false, simsun},
      {"ABCDEF+SimSun", true, simsun},              // subset prefix
      {"SimSun,Bold", true, simsun},                // style after a comma
      {"@SimSun", true, simsun},                    // vertical
      {"宋体", true, simsun},
      {"Arial", false, arial},
      {"ArialMT", false, arial},
      {"ABCDEF+ArialMT,Bold", false, arial},
      {"Arial-BoldMT", false, arial},
      {"Arial-BoldItalicMT", false, arial},
      {"Arial,BoldItalic", false, arial},
      {"ArialNarrow-Bold", false, arial},
      {"Helvetica-Oblique", false, arial},          // no Helvetica on Windows: Arial
      {"LiberationSans", false, arial},
      {"TimesNewRomanPSMT", false, times},
      {"TimesNewRomanPS-BoldItalicMT", false, times},
      {"Times-Roman", false, times},
      {"Times-Bold", false, times},
      {"CourierNewPSMT", false, {"Courier New", "cour.ttf", true}},
      {"Courier-BoldOblique", false, {"Courier New", "cour.ttf", true}},
      {"MicrosoftYaHei-Bold", true, {"Microsoft YaHei", "msyh.ttc", true}},
      {"仿宋_GB2312", true, {"FangSong", "simfang.ttf", true}},
      {"FangSong_GB2312", true, {"FangSong", "simfang.ttf", true}},
      {"STSong-Light", true, simsun},
      {"AdobeSongStd-Light", true, simsun},
      {"NotoSansCJKsc-Regular", true, {"Microsoft YaHei", "msyh.ttc", true}},
      {"WenQuanYiZenHei", true, {"Microsoft YaHei", "msyh.ttc", true}},
      {"ISOCPEUR", false, {"ISOCPEUR", "isocpeur.ttf", true}},
      {"TrebuchetMS", false, {"Trebuchet MS", "trebuc.ttf", true}},
      // Fonts the table does not know: a common face, never a made-up file.
      {"CIDFont+F1", true, cjk_default},
      {"CIDFont+F1", false, latin_default},
      {"TCVN7284", false, latin_default},
      {"方正小标宋", false, cjk_default},  // a CJK name
      {"", false, latin_default},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pdf_name);
    EXPECT_EQ(choose_pdf_font(c.pdf_name, c.cjk), c.choice);
  }
  EXPECT_EQ(cjk_pdf_font(), cjk_default);
}

TEST(PdfFontTable, RowsOfOneKeyAgreeAndFamiliesKeepTheirWindowsFiles) {
  std::map<std::string, const PdfFontMapping*> by_key;
  for (const auto& row : pdf_font_table()) {
    SCOPED_TRACE(std::string(row.pdf_name));
    const std::string key = pdf_font_key(row.pdf_name);
    ASSERT_FALSE(key.empty());
    auto [it, added] = by_key.try_emplace(key, &row);
    if (!added) {
      EXPECT_EQ(it->second->family, row.family);
      EXPECT_EQ(it->second->file, row.file);
    }
    // Where the lookup's table has the family's files, the style names the
    // first of them (the current Windows name).
    for (const auto& files : family_file_table()) {
      if (files.family != row.family) continue;
      const std::string_view first = files.regular.substr(0, files.regular.find('|'));
      EXPECT_EQ(first, row.file);
      break;
    }
  }
}

}  // namespace
}  // namespace velloran::engine::fonts
