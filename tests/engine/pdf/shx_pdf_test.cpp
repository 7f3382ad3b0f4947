// SHX text in the PDF: the glyphs' strokes, as Type 3 text that search and
// copy find, where the font is found, and missing fonts named in the report.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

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

TEST(ShxPdf, FoundFontsAreSearchableStrokesAndMissingOnesAreReported) {
  if (!tool_available("pdftotext") || !tool_available("qpdf")) GTEST_SKIP() << "pdftotext or qpdf not installed";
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
  // The same line again uses the glyphs already there.
  shx.transform.f -= 20;
  dev.text(shx, "Text");
  dev.end_page();
  const std::string pdf = dev.finish();
  const std::string content = page_content(pdf);
  // Two Type 3 fonts (the shapes and the big font), each glyph drawn once
  // however often it is used; the outline text stays in its own font and
  // nothing is invisible.
  EXPECT_EQ(count_operator(content, "3 Tr"), 0);
  EXPECT_EQ(count_operator(content, "l"), 0);
  EXPECT_EQ(count_operator(content, "/T1 1 Tf"), 2);
  EXPECT_EQ(count_operator(content, "/T2 1 Tf"), 2);
  {
    QPDF q;
    q.processMemoryFile("shx.pdf", pdf.data(), pdf.size());
    auto fonts = QPDFPageDocumentHelper(q).getAllPages().at(0).getAttribute("/Resources", false).getKey("/Font");
    EXPECT_EQ(fonts.getKey("/T1").getKey("/Subtype").getName(), "/Type3");
    EXPECT_EQ(fonts.getKey("/T1").getKey("/CharProcs").getKeys().size(), 5u);  // A B L E and the space
    EXPECT_EQ(fonts.getKey("/T2").getKey("/CharProcs").getKeys().size(), 2u);  // 中 文
  }
  auto check = run_tool({"qpdf", "--check", dir.write("check.pdf", pdf)});
  ASSERT_TRUE(check);
  EXPECT_EQ(check->exit_code, 0) << check->out;

  const std::string file = dir.write("shx.pdf", pdf);
  auto out = run_tool({"pdftotext", "-enc", "UTF-8", file, "-"});
  ASSERT_TRUE(out);
  EXPECT_NE(out->out.find("ABLE"), std::string::npos) << out->out;
  EXPECT_NE(out->out.find("\xE4\xB8\xAD\xE6\x96\x87"), std::string::npos) << out->out;
  EXPECT_NE(out->out.find("Hello office"), std::string::npos) << out->out;

  // The words lie where their strokes are: "ABLE" from x = 50 to 82.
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
  EXPECT_EQ(count_operator(content, "Tj"), 0);  // no Type 3 glyphs
  EXPECT_GE(count_operator(content, "TJ"), 1);  // drawn in the outline stand-in
  ASSERT_EQ(report.entries().size(), 1u);
  EXPECT_TRUE(report.entries()[0].label.starts_with("字体文件损坏 bad.shx，已用 ")) << report.entries()[0].label;
}

// The dark pixels of a page rendered in grey (a binary PGM).
std::vector<bool> dark_pixels(const std::string& pgm, int& width, int& height) {
  std::istringstream in(pgm);
  std::string magic;
  int max = 0;
  in >> magic >> width >> height >> max;
  in.get();
  const std::string pixels = pgm.substr(static_cast<std::size_t>(in.tellg()));
  std::vector<bool> dark(pixels.size());
  for (std::size_t i = 0; i < pixels.size(); ++i) dark[i] = static_cast<unsigned char>(pixels[i]) < 128;
  return dark;
}

// A glyph drawn once in its font lands where its strokes drawn as paths
// would, with the same pen, whatever the text matrix: turned, with a width
// factor and obliquing, backwards, upside down, with a wide pen. Each case
// is rendered both ways and the pages compared pixel by pixel.
TEST(ShxPdf, GlyphsDrawTheStrokesThatPathsWouldDraw) {
  if (!tool_available("pdftoppm")) GTEST_SKIP() << "pdftoppm not installed";
  ScratchFolder dir;
  write_fonts(dir);
  const double c30 = std::cos(M_PI / 6), s30 = std::sin(M_PI / 6), t15 = std::tan(M_PI / 12);
  struct Case {
    const char* what;
    plot::Matrix m;
    double pen;
  } cases[] = {
      {"upright, thinnest pen", {1, 0, 0, 1, 0, 0}, 0},
      {"turned 30 degrees, 3-point pen", {c30, s30, -s30, c30, 0, 0}, 3},
      {"width factor 0.7, obliqued 15 degrees", {0.7, 0, t15, 1, 0, 0}, 1.5},
      {"backwards", {-1, 0, 0, 1, 0, 0}, 1.5},
      {"upside down and turned", {c30, s30, s30, -c30, 0, 0}, 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plot::TextRun run = text_at("ABLE \xE4\xB8\xAD", 0, 0, 30, "tst", "tbig");
    run.transform = plot::Matrix{c.m.a, c.m.b, c.m.c, c.m.d, 150, 100};
    run.pen_width = c.pen;
    PdfDevice as_text;
    as_text.set_font_folders({dir.path("")});
    as_text.begin_page({.width = 300, .height = 200});
    as_text.text(run, "0");
    as_text.end_page();

    fonts::ShxLibrary lib({dir.path("")});
    const fonts::ShxLine line =
        fonts::set_shx_line(lib, run.text, *lib.find("tst"), lib.find("tbig"), run.height, false, nullptr, true);
    PdfDevice as_paths;
    as_paths.begin_page({.width = 300, .height = 200});
    for (const auto& stroke : line.strokes) {
      plot::Path path;
      for (std::size_t i = 0; i < stroke.size(); ++i) {
        path.push_back({.op = i == 0 ? plot::PathCommand::Op::Move : plot::PathCommand::Op::Line,
                        .p = {run.transform.apply(plot::Point{stroke[i].x, stroke[i].y})}});
      }
      as_paths.stroke(path, plot::Pen{.width = c.pen, .cap = plot::LineCap::Round}, "0");
    }
    as_paths.end_page();

    const auto render = [&](const std::string& pdf, int& width, int& height) {
      const std::string file = dir.write("page.pdf", pdf);
      auto r = run_tool({"pdftoppm", "-r", "144", "-gray", "-aa", "no", "-aaVector", "no", "-singlefile", file,
                         dir.path("page")});
      EXPECT_TRUE(r && r->exit_code == 0);
      return dark_pixels(dir.read("page.pgm"), width, height);
    };
    int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    const std::vector<bool> pages[2] = {render(as_text.finish(), w1, h1), render(as_paths.finish(), w2, h2)};
    ASSERT_EQ(w1, w2);
    ASSERT_EQ(h1, h2);
    ASSERT_EQ(pages[0].size(), pages[1].size());
    // Glyphs are rasterised on their own (a viewer may cache them aligned
    // to the pixel grid): each dark pixel of one page has one of the other
    // within 2 pixels (half a point), and the ink is as much, which a wrong
    // pen width would change.
    const auto near = [&](const std::vector<bool>& page, int x, int y) {
      for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
          const int px = x + dx, py = y + dy;
          if (px >= 0 && py >= 0 && px < w1 && py < h1 && page[static_cast<std::size_t>(py) * w1 + px]) return true;
        }
      }
      return false;
    };
    std::size_t ink[2] = {0, 0}, stray[2] = {0, 0};
    for (int y = 0; y < h1; ++y) {
      for (int x = 0; x < w1; ++x) {
        for (int k = 0; k < 2; ++k) {
          if (!pages[k][static_cast<std::size_t>(y) * w1 + x]) continue;
          ++ink[k];
          if (!near(pages[1 - k], x, y)) ++stray[k];
        }
      }
    }
    EXPECT_GT(ink[1], 200u);
    EXPECT_NEAR(static_cast<double>(ink[0]) / static_cast<double>(ink[1]), 1.0, 0.15) << ink[0] << " against " << ink[1];
    EXPECT_LE(stray[0], ink[0] / 100) << stray[0] << " of " << ink[0] << " glyph pixels away from the paths";
    EXPECT_LE(stray[1], ink[1] / 100) << stray[1] << " of " << ink[1] << " path pixels away from the glyphs";
  }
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
