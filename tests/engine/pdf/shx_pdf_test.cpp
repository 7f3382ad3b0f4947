// SHX text in the PDF: strokes where the font is found, the same text
// invisible over them for search, and missing fonts named in the report.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>

#include "engine/fonts/shx_font.h"
#include "engine/fonts/shx_text.h"
#include "engine/pdf/pdf_device.h"
#include "engine/pdf/pdf_test_support.h"
#include "engine/report.h"
#include "engine/support/external_tool.h"
#include "engine/support/shx_compiler.h"

namespace velloran::engine::pdf {
namespace {

using engine::testing::compile_bigfont;
using engine::testing::compile_shapes;
using engine::testing::run_tool;
using engine::testing::ScratchFolder;
using engine::testing::tool_available;
using testing::page_content;
using testing::text_at;

int count_operator(const std::string& content, const std::string& op) {
  const std::regex re("(^|[\\s\\]>)])" + op + "(?=\\s)");
  return static_cast<int>(std::distance(std::sregex_iterator(content.begin(), content.end(), re), {}));
}

// Capitals 6 units tall: A, B, E, L and the space; 中 and 文 in the big font.
void write_fonts(const ScratchFolder& dir) {
  dir.write("Tst.SHX", compile_shapes("tst", 6, 2, 0,
                                      {{65, "8,(2,6),8,(2,-6),2,8,(-3,3),1,020,2,8,(1,-3),0"},
                                       {66, "064,8,(3,-1),8,(-3,-1),8,(3,-2),8,(-3,-2),2,040,0"},
                                       {69, "040,2,8,(-4,3),1,030,2,8,(-3,3),1,040,2,8,(0,-6),0"},
                                       {76, "2,064,1,06C,040,0"},
                                       {32, "2,8,(4,0),0"}}));
  dir.write("tbig.shx", compile_bigfont("tbig", 12, 12, {{0x81, 0xFE}},
                                        {{0xD6D0, "2,8,(6,0),1,0C4,2,8,(-6,-8),1,040,040,040,2,8,(0,-4),0"},
                                         {0xCEC4, "2,8,(6,12),1,0CC,2,8,(6,0),0"}}));
}

TEST(ShxPdf, FoundFontsAreStrokesWithSearchableInvisibleTextAndMissingOnesAreReported) {
  if (!tool_available("pdftotext")) GTEST_SKIP() << "pdftotext not installed";
  ScratchFolder dir;
  write_fonts(dir);
  PdfDevice dev;
  dev.set_font_folders({dir.path("")});
  Report report;
  dev.set_report(&report);
  dev.begin_page({});
  plot::TextRun shx = text_at("ABLE \xE4\xB8\xAD\xE6\x96\x87", 50, 700, 12, "tst", "TBIG.shx");
  plot::TextRun missing = text_at("Hello office", 50, 600, 12, "nosuch.shx", "");
  plot::TextRun again = text_at("Again", 50, 560, 12, "NOSUCH", "");
  // Advances are the shape font's: A, B, L, E 4 units and the space 4, at 2
  // points a unit; 中 and 文 12 points each (their 12 units are the text height).
  EXPECT_NEAR(dev.text_advance(shx), 5 * 4 * 2 + 2 * 12, 1e-9);
  dev.text(shx, "Text");
  dev.text(missing, "Text");
  dev.text(again, "Text");
  dev.end_page();
  const std::string pdf = dev.finish();
  const std::string content = page_content(pdf);
  EXPECT_GE(count_operator(content, "l"), 15);
  EXPECT_GE(count_operator(content, "S"), 1);
  // The SHX line once, invisible, each character over its own strokes;
  // the outline text stays visible.
  EXPECT_EQ(count_operator(content, "3 Tr"), 1);
  EXPECT_EQ(count_operator(content, "0 Tr"), 1);

  const std::string file = dir.write("shx.pdf", pdf);
  auto out = run_tool({"pdftotext", "-enc", "UTF-8", file, "-"});
  ASSERT_TRUE(out);
  EXPECT_NE(out->out.find("ABLE"), std::string::npos) << out->out;
  EXPECT_NE(out->out.find("\xE4\xB8\xAD\xE6\x96\x87"), std::string::npos) << out->out;
  EXPECT_NE(out->out.find("Hello office"), std::string::npos) << out->out;

  // The invisible words lie over the strokes: "ABLE" from x = 50 to 82.
  auto box = run_tool({"pdftotext", "-bbox", file, "-"});
  ASSERT_TRUE(box);
  std::smatch m;
  const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="[0-9.]+" xMax="([0-9.]+)" yMax="[0-9.]+">ABLE</word>)re");
  ASSERT_TRUE(std::regex_search(box->out, m, word)) << box->out;
  EXPECT_NEAR(std::stod(m[1]), 50, 0.5);
  EXPECT_NEAR(std::stod(m[2]), 82, 1.0);

  // The missing font once, with its stand-in; the fonts that were found not at all.
  ASSERT_EQ(report.entries().size(), 1u);
  const ReportEntry& e = report.entries()[0];
  EXPECT_EQ(e.section, ReportSection::note);
  EXPECT_TRUE(e.label.starts_with("缺少字体 nosuch.shx，已用 ")) << e.label;
  EXPECT_TRUE(e.label.ends_with(" 代替")) << e.label;
  EXPECT_GT(e.label.size(), std::string("缺少字体 nosuch.shx，已用  代替").size());
}

TEST(ShxPdf, BrokenFontFallsBackToTheOutlineFontWithAMessage) {
  ScratchFolder dir;
  dir.write("bad.shx", "AutoCAD-86 shapes 1.0\r\n\x1A\x01");
  PdfDevice dev;
  dev.set_font_folders({dir.path("")});
  Report report;
  dev.set_report(&report);
  dev.begin_page({});
  dev.text(text_at("Text", 50, 700, 12, "bad", ""), "0");
  dev.end_page();
  const std::string content = page_content(dev.finish());
  EXPECT_EQ(count_operator(content, "3 Tr"), 0);
  EXPECT_GE(count_operator(content, "TJ"), 1);  // drawn in the outline stand-in
  ASSERT_EQ(report.entries().size(), 1u);
  EXPECT_TRUE(report.entries()[0].label.starts_with("字体文件损坏 bad.shx，已用 ")) << report.entries()[0].label;
}

// Measurement: a page of a real font's glyphs, for looking at. The font and
// the page are outside the tests: VELLORAN_SHX_SAMPLE names the .shx,
// VELLORAN_SHX_PAGE the PDF to write.
TEST(ShxMeasure, PageOfGlyphs) {
  const char* font = std::getenv("VELLORAN_SHX_SAMPLE");
  const char* page = std::getenv("VELLORAN_SHX_PAGE");
  if (!font || !page) GTEST_SKIP() << "VELLORAN_SHX_SAMPLE or VELLORAN_SHX_PAGE not set";
  std::string path = font;
  const std::string folder = path.substr(0, path.find_last_of('/'));
  const std::string name = path.substr(path.find_last_of('/') + 1);
  PdfDevice dev;
  dev.set_font_folders({folder});
  dev.begin_page({});
  const char* lines[] = {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz", "0123456789 %&()+-*/=<>?",
                         "\xC3\x98" "30 \xC2\xB1" "0.5 45\xC2\xB0",
                         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE5\xAD\x97 \xE3\x81\x82\xE3\x81\x84\xE3\x81\x86"};
  double y = 780;
  for (const char* l : lines) {
    plot::TextRun r = text_at(l, 40, y, 18, name, "");
    dev.text(r, "Text");
    plot::TextRun o = text_at(l, 40, y - 30, 18, "", "", "DejaVu Sans");
    dev.text(o, "Outline");
    y -= 80;
  }
  plot::TextRun v = text_at("\xE7\xB8\xA6\xE6\x9B\xB8\xE3\x81\x8D", 500, 780, 18, name, "");
  v.vertical = true;
  dev.text(v, "Text");
  plot::TextRun w = text_at("Width 0.7 oblique 15", 40, 300, 18, name, "");
  w.transform = plot::Matrix{0.7, 0, std::tan(15 * 3.14159265 / 180), 1, 40, 300};
  dev.text(w, "Text");
  dev.end_page();
  std::ofstream(page, std::ios::binary) << dev.finish();
}

}  // namespace
}  // namespace velloran::engine::pdf
