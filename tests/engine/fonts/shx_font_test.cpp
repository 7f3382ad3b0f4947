#include "engine/fonts/shx_font.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "engine/fonts/shx_text.h"
#include "engine/plot/text_layout.h"
#include "engine/support/shx_compiler.h"

namespace velloran::engine::fonts {
namespace {

using testing::compile_bigfont;
using testing::compile_shapes;
using testing::compile_unifont;
using testing::ShapeSource;

std::unique_ptr<ShxFont> parse(const std::string& bytes, std::string* error = nullptr) {
  return ShxFont::parse(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), error);
}

const double kR2 = std::sqrt(2.0);
constexpr double kPi = 3.14159265358979323846;

double deg(double d) { return d * kPi / 180; }

struct CodeCase {
  const char* what;
  std::vector<ShapeSource> shapes;  // the shape drawn is the first
  bool vertical;
  std::vector<std::vector<ShxPoint>> strokes;  // empty: only the end and the checks below
  ShxPoint end;
  ShxPoint on_stroke = {NAN, NAN};  // a point the strokes must pass through
};

bool near(double a, double b) { return std::fabs(a - b) < 1e-6; }

double distance_to(const ShxGlyph& g, ShxPoint p) {
  double best = 1e9;
  for (const auto& s : g.strokes) {
    for (const auto& q : s) best = std::min(best, std::hypot(q.x - p.x, q.y - p.y));
  }
  return best;
}

// Each special code, drawn from shape sources written by hand.
TEST(ShxFont, EverySpecialCodeDrawsWhatItsDefinitionSays) {
  const double fa = 45 + 45 * 128 / 256.0, fb = 90 + 45 * 128 / 256.0;  // fractional arc angles
  const std::vector<CodeCase> cases = {
      {"vector: length 2 up", {{65, "024,0"}}, false, {{{0, 0}, {0, 2}}}, {0, 2}},
      {"vectors of the 16 directions", {{65, "011,013,015,0"}}, false, {{{0, 0}, {1, .5}, {1.5, 1.5}, {1, 2.5}}}, {1, 2.5}},
      {"pen up, pen down", {{65, "2,020,1,024,0"}}, false, {{{2, 0}, {2, 2}}}, {2, 2}},
      {"end of shape before the record ends", {{65, "020,0,024,0"}}, false, {{{0, 0}, {2, 0}}}, {2, 0}},
      {"scale: times 4, divided by 2", {{65, "4,4,010,3,2,010,0"}}, false, {{{0, 0}, {4, 0}, {6, 0}}}, {6, 0}},
      {"push and pop", {{65, "5,020,6,024,0"}}, false, {{{0, 0}, {2, 0}}, {{0, 0}, {0, 2}}}, {0, 2}},
      {"sub-shape", {{66, "024,7,65,0"}, {65, "020,0"}}, false, {{{0, 0}, {0, 2}, {2, 2}}}, {2, 2}},
      {"sub-shape at the caller's scale", {{66, "4,3,7,65,0"}, {65, "010,0"}}, false, {{{0, 0}, {3, 0}}}, {3, 0}},
      {"displacement", {{65, "8,(3,-2),0"}}, false, {{{0, 0}, {3, -2}}}, {3, -2}},
      {"displacements to (0,0)", {{65, "9,(1,1),(2,0),(0,0),0"}}, false, {{{0, 0}, {1, 1}, {3, 1}}}, {3, 1}},
      {"octant arc counter-clockwise", {{65, "10,(2,012),0"}}, false, {}, {-2 * kR2, 0}, {-kR2, -kR2 + 2}},
      {"octant arc clockwise (bit 7)", {{65, "10,(2,-012),0"}}, false, {}, {0, -2 * kR2}, {-kR2 + 2, -kR2}},
      {"octant arc of a whole circle", {{65, "10,(1,040),0"}}, false, {}, {0, 0}, {2, 0}},
      {"fractional arc",
       {{65, "11,(128,128,0,2,012),0"}},
       false,
       {},
       {2 * (std::cos(deg(fb)) - std::cos(deg(fa))), 2 * (std::sin(deg(fb)) - std::sin(deg(fa)))}},
      {"bulge arc: a half circle below the chord", {{65, "12,(2,0,127),0"}}, false, {}, {2, 0}, {1, -1}},
      {"bulge arc clockwise: above the chord", {{65, "12,(2,0,-127),0"}}, false, {}, {2, 0}, {1, 1}},
      {"bulge arcs to (0,0)", {{65, "13,(2,0,127),(0,2,0),(0,0),0"}}, false, {}, {2, 2}, {1, -1}},
      {"vertical-only skipped in horizontal text", {{65, "14,8,(5,5),020,0"}}, false, {{{0, 0}, {2, 0}}}, {2, 0}},
      {"vertical-only drawn in vertical text", {{65, "14,8,(5,5),020,0"}}, true, {{{0, 0}, {5, 5}, {7, 5}}}, {7, 5}},
      {"vertical-only skips a whole displacement list", {{65, "14,9,(1,1),(1,1),(0,0),020,0"}}, false, {{{0, 0}, {2, 0}}}, {2, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto font = parse(compile_shapes("t", 10, 2, 2, c.shapes));
    ASSERT_TRUE(font);
    auto g = font->glyph(c.shapes.front().number, c.vertical);
    ASSERT_TRUE(g);
    EXPECT_FALSE(g->truncated);
    EXPECT_NEAR(g->end.x, c.end.x, 1e-6);
    EXPECT_NEAR(g->end.y, c.end.y, 1e-6);
    if (!c.strokes.empty()) {
      ASSERT_EQ(g->strokes.size(), c.strokes.size());
      for (std::size_t i = 0; i < c.strokes.size(); ++i) {
        ASSERT_EQ(g->strokes[i].size(), c.strokes[i].size()) << "stroke " << i;
        for (std::size_t k = 0; k < c.strokes[i].size(); ++k) {
          EXPECT_TRUE(near(g->strokes[i][k].x, c.strokes[i][k].x) && near(g->strokes[i][k].y, c.strokes[i][k].y))
              << "stroke " << i << " point " << k << ": " << g->strokes[i][k].x << "," << g->strokes[i][k].y;
        }
      }
    } else {
      ASSERT_FALSE(g->strokes.empty());
      EXPECT_NEAR(g->strokes.back().back().x, c.end.x, 1e-6);
      EXPECT_NEAR(g->strokes.back().back().y, c.end.y, 1e-6);
    }
    if (!std::isnan(c.on_stroke.x)) EXPECT_LT(distance_to(*g, c.on_stroke), 0.1);
  }
}

TEST(ShxFont, FontRecordGivesNameAboveAndBelow) {
  auto font = parse(compile_shapes("txtlike", 6, 2, 0, {{65, "020,0", "A"}}));
  ASSERT_TRUE(font);
  EXPECT_EQ(font->kind(), ShxKind::Shapes);
  EXPECT_EQ(font->name(), "txtlike");
  EXPECT_EQ(font->above(), 6);
  EXPECT_EQ(font->below(), 2);
  EXPECT_TRUE(font->has(65));
  EXPECT_FALSE(font->has(66));
}

TEST(ShxFont, UnifontSubShapesTakeTwoByteNumbersHighByteFirst) {
  // 中 (U+4E2D) draws the shape U+0101 and then its own line.
  auto font = parse(compile_unifont("uni", 8, 2, 0, {{0x4E2D, "7,(01,01),024,0"}, {0x101, "020,0"}}));
  ASSERT_TRUE(font);
  EXPECT_EQ(font->kind(), ShxKind::Unifont);
  EXPECT_EQ(font->above(), 8);
  auto g = font->glyph(0x4E2D);
  ASSERT_TRUE(g);
  ASSERT_EQ(g->strokes.size(), 1u);
  EXPECT_EQ(g->strokes[0], (std::vector<ShxPoint>{{0, 0}, {2, 0}, {2, 2}}));
}

TEST(ShxFont, BigFontReadsRangesTwoByteCodesAndSkipsEmptySlots) {
  // 中 is D6D0 and 文 CEC4 in GBK.
  auto font = parse(compile_bigfont("big", 16, 16, {{0x81, 0xFE}},
                                    {{0xD6D0, "040,0"}, {0xCEC4, "7,0,(0D6,0D0),(2,3),(8,8),0"}}, 3));
  ASSERT_TRUE(font);
  EXPECT_EQ(font->kind(), ShxKind::BigFont);
  EXPECT_EQ(font->above(), 16);
  EXPECT_TRUE(font->is_lead_byte(0xD6));
  EXPECT_FALSE(font->is_lead_byte(0x41));
  EXPECT_TRUE(font->has(0xD6D0));
  // The extended sub-shape draws 中 from (2,3) in an 8 by 8 box: half size.
  auto g = font->glyph(0xCEC4);
  ASSERT_TRUE(g);
  ASSERT_EQ(g->strokes.size(), 1u);
  EXPECT_EQ(g->strokes[0], (std::vector<ShxPoint>{{2, 3}, {4, 3}}));
}

// Fonts that end early, loop through their sub-shapes or claim absurd sizes
// give short glyphs or no font, never a crash or a hang.
TEST(ShxFont, HostileFontsAreBoundedAndNeverCrash) {
  const std::string good = compile_unifont("u", 8, 2, 0, {{65, "8,(3,-2),10,(2,012),0"}, {66, "024,0"}});
  for (std::size_t n = 0; n < good.size(); ++n) {
    std::string error;
    auto font = parse(good.substr(0, n), &error);
    if (!font) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    for (auto code : font->codes()) (void)font->glyph(code);
  }

  // Recursion: a shape that calls itself, and two that call each other
  // twice each (exponential without a bound on the work).
  auto self = parse(compile_shapes("r", 8, 2, 0, {{65, "020,7,65,0"}}));
  ASSERT_TRUE(self);
  auto g = self->glyph(65);
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->truncated);
  EXPECT_LE(g->end.x, 2.0 * (ShxFont::kMaxSubshapeDepth + 1));

  auto pair = parse(compile_shapes("r", 8, 2, 0, {{65, "010,7,66,7,66,0"}, {66, "010,7,65,7,65,0"}}));
  ASSERT_TRUE(pair);
  g = pair->glyph(65);
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->truncated);

  // Stack overflow and underflow, a scale that runs away, commands cut off.
  for (const char* spec : {"5,5,5,5,5,5,5,5,5,5,5,5,5,5,5,5,5,5,5,5,020,0", "6,6,6,020,0",
                           "4,255,4,255,4,255,4,255,020,0", "8,3", "11,1,2", "9,1,1,1", "13,2,2,1,2"}) {
    SCOPED_TRACE(spec);
    auto f = parse(compile_shapes("h", 8, 2, 0, {{65, spec}}));
    ASSERT_TRUE(f);
    auto h = f->glyph(65);
    ASSERT_TRUE(h);
    for (const auto& s : h->strokes) {
      for (const auto& p : s) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    }
  }

  // A huge glyph count and a big-font index pointing past the file.
  std::string huge = "AutoCAD-86 unifont 1.0\r\n\x1A\xFF\xFF";
  EXPECT_FALSE(parse(huge));
  std::string big = compile_bigfont("b", 16, 16, {{0x81, 0xFE}}, {{0xB0A1, "040,0"}});
  big[50] = '\x7F';  // the glyph's offset (header 25, counts 6, a range 4, the font record 8): far beyond the end
  big.resize(big.size() - 2);
  auto bf = parse(big);
  if (bf) (void)bf->glyph(0xB0A1);

  // Not a shape font at all.
  std::string error;
  EXPECT_FALSE(parse("%PDF-1.7 whatever", &error));
  EXPECT_FALSE(error.empty());
}

TEST(ShxFont, RecordWithoutNameTerminatorStillHasItsShape) {
  // A shape font whose record has no name and no 0 before its bytes: the
  // shape bytes alone, ended by the record's end.
  std::string f = compile_shapes("n", 8, 2, 0, {{65, "020,024,0"}});
  // The record of 65 is "\0" + 3 bytes; drop its leading 0 and shorten its length.
  const std::size_t at = f.rfind(std::string("\0\x20\x24\0", 4));
  ASSERT_NE(at, std::string::npos);
  f.erase(at, 1);
  const std::size_t len_at = f.find(std::string("A\0\x04\0", 4));
  ASSERT_NE(len_at, std::string::npos);
  f[len_at + 2] = 3;
  auto font = parse(f);
  ASSERT_TRUE(font);
  auto g = font->glyph(65);
  ASSERT_TRUE(g);
  ASSERT_EQ(g->strokes.size(), 1u);
  EXPECT_EQ(g->strokes[0], (std::vector<ShxPoint>{{0, 0}, {2, 0}, {2, 2}}));
}

// ---- metrics ---------------------------------------------------------------

struct Fixture {
  // Latin shapes 6 units tall (below 2): 'A' 4 wide, ' ' 3 wide, 'I' with
  // vertical-only moves; big font 12 units tall with 中 12 wide.
  std::string main = compile_shapes("m", 6, 2, 2,
                                    {{65, "8,(2,6),8,(2,-6),0"},
                                     {32, "2,8,(3,0),0"},
                                     {73, "2,14,8,(1,-6),1,024,2,14,8,(-1,-2),8,(2,-2),14,8,(-2,2),0"},
                                     {127, "010,0"},
                                     {128, "020,0"},
                                     {129, "030,0"}});
  std::string big = compile_bigfont("b", 12, 12, {{0x81, 0xFE}}, {{0xD6D0, "8,(12,12),0"}});
  std::unique_ptr<ShxFont> m = parse(main), b = parse(big);
  ShxLibrary lib;
};

TEST(ShxText, AdvancesAndHeightsFollowTheFontsMetrics) {
  Fixture fx;
  ASSERT_TRUE(fx.m && fx.b);
  struct Case {
    const char* text;
    double height;
    double advance;
    double top;  // highest stroke point
  };
  const std::vector<Case> cases = {
      {"A", 3, 2, 3},          // 4 units at 3/6 per unit; the apex at the cap height
      {"A A", 6, 4 + 3 + 4, 6},
      {"\xC2\xB0", 6, 1, 0},   // %%d: shape 127
      {"\xC2\xB1", 6, 2, 0},   // %%p: shape 128
      {"\xE2\x8C\x80", 6, 3, 0},  // %%c: shape 129
      {"\xE4\xB8\xAD", 6, 6, 6},  // 中 from the big font: its 12 units are the text height
      {"A\xE4\xB8\xAD", 3, 2 + 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ShxLine line = set_shx_line(fx.lib, c.text, *fx.m, fx.b.get(), c.height, false, nullptr);
    EXPECT_NEAR(line.advance, c.advance, 1e-9);
    double top = 0;
    for (const auto& s : line.strokes) {
      for (const auto& p : s) top = std::max(top, p.y);
    }
    EXPECT_NEAR(top, c.top, 1e-9);
    for (const auto& p : line.pieces) EXPECT_TRUE(p.strokes);
  }
}

TEST(ShxText, CharactersNoShapeFontHasAreLeftToTheOutlineFont) {
  Fixture fx;
  ShxLine line = set_shx_line(fx.lib, "AxA", *fx.m, nullptr, 6, false,
                              [](std::size_t start, std::size_t length) { return 10.0 * double(length) + 0 * start; });
  ASSERT_EQ(line.pieces.size(), 3u);
  EXPECT_TRUE(line.pieces[0].strokes);
  EXPECT_TRUE(line.pieces[2].strokes);
  EXPECT_FALSE(line.pieces[1].strokes);
  EXPECT_EQ(line.pieces[1].start, 1u);
  EXPECT_NEAR(line.pieces[1].x, 4, 1e-9);
  EXPECT_NEAR(line.pieces[2].x, 14, 1e-9);
  EXPECT_NEAR(line.advance, 18, 1e-9);
}

TEST(ShxText, VerticalTextRunsDownWithTheVerticalOnlyMoves) {
  Fixture fx;
  // 'I' in a column: to the cell's bottom, a line 2 up, back to the cell's
  // left edge under it; across, only the line and a move of 2 along.
  ShxLine line = set_shx_line(fx.lib, "II", *fx.m, nullptr, 6, true, nullptr);
  ASSERT_EQ(line.pieces.size(), 2u);
  EXPECT_NEAR(line.pieces[1].y, line.pieces[0].y - 6, 1e-9);
  EXPECT_NEAR(line.advance, 12, 1e-9);
  ASSERT_EQ(line.strokes.size(), 2u);
  EXPECT_EQ(line.strokes[0], (std::vector<ShxPoint>{{1, -6}, {1, -4}}));
  EXPECT_EQ(line.strokes[1], (std::vector<ShxPoint>{{1, -12}, {1, -10}}));
  EXPECT_NEAR(set_shx_line(fx.lib, "II", *fx.m, nullptr, 6, false, nullptr).advance, 4, 1e-9);
}

// MTEXT wraps and aligns with the shape font's widths: "AAA AAA" is
// 3 x 4 + 3 + 3 x 4 = 27 units at a height of 6.
TEST(ShxText, MtextWrapsAndAlignsWithTheShapeFontsWidths) {
  Fixture fx;
  const auto measure = [&](const plot::LaidOutRun& run) {
    return set_shx_line(fx.lib, run.text, *fx.m, nullptr, run.height, false, nullptr).advance;
  };
  struct Case {
    double width;
    int attachment;
    std::vector<std::pair<double, double>> starts;  // (x, baseline) of each run
  };
  const std::vector<Case> cases = {
      {28, 1, {{0, -6}}},                   // fits: one line
      {26.9, 1, {{0, -6}, {0, -16}}},       // one unit short: two lines, 5/3 of the height apart
      {28, 3, {{-27, -6}}},                 // top right: the box left of the origin, the line at its right edge
      {28, 2, {{-13.5, -6}}},               // top centre: the line centred on the origin
      {26.9, 7, {{0, 10}, {0, 0}}},         // bottom left: the last baseline on the origin
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " attachment " << c.attachment);
    MTextEnt m;
    m.contents = "AAA AAA";
    m.char_height = 6;
    m.rect_width = c.width;
    m.attachment = c.attachment;
    const plot::TextLayout lay = plot::layout_mtext(m, nullptr, 6, measure);
    ASSERT_EQ(lay.runs.size(), c.starts.size());
    for (std::size_t i = 0; i < c.starts.size(); ++i) {
      EXPECT_NEAR(lay.runs[i].x, c.starts[i].first, 1e-9) << i;
      EXPECT_NEAR(lay.runs[i].y, c.starts[i].second, 1e-9) << i;
    }
  }
}

TEST(ShxText, NamesAreFoundWithoutCaseAndWithOrWithoutExtension) {
  EXPECT_TRUE(is_shx_name("txt"));
  EXPECT_TRUE(is_shx_name("GBCBIG.SHX"));
  EXPECT_FALSE(is_shx_name("simsun.ttf"));
  EXPECT_FALSE(is_shx_name(""));
  const std::vector<std::string> folders = shx_search_folders({"/a", "/b", "/a"}, "/d");
  ASSERT_GE(folders.size(), 3u);
  EXPECT_EQ(folders[0], "/a");
  EXPECT_EQ(folders[1], "/b");
  EXPECT_EQ(folders[2], "/d");
}

// Measurement: a real font read as compiled and compiled here from its
// source gives the same strokes for every glyph. The font is not part of
// the tests: VELLORAN_SHX_SAMPLE names its .shx beside its .shp.
TEST(ShxMeasure, CompiledSourceMatchesTheCompiledFont) {
  const char* path = std::getenv("VELLORAN_SHX_SAMPLE");
  if (!path) GTEST_SKIP() << "VELLORAN_SHX_SAMPLE not set";
  std::string shx_path = path;
  std::string shp_path = shx_path.substr(0, shx_path.size() - 4) + ".shp";
  std::ifstream in(shp_path, std::ios::binary);
  ASSERT_TRUE(in) << shp_path;
  std::string source((std::istreambuf_iterator<char>(in)), {});
  auto theirs = ShxFont::load(shx_path);
  ASSERT_TRUE(theirs);
  auto ours = parse(compile(testing::parse_shp(source)));
  ASSERT_TRUE(ours);
  EXPECT_EQ(ours->glyph_count(), theirs->glyph_count());
  EXPECT_EQ(ours->above(), theirs->above());
  std::size_t compared = 0, differ = 0, truncated = 0;
  for (std::uint32_t code : theirs->codes()) {
    for (bool vertical : {false, true}) {
      auto a = theirs->glyph(code, vertical);
      auto b = ours->glyph(code, vertical);
      ASSERT_TRUE(a && b) << code;
      ++compared;
      truncated += a->truncated;
      if (a->strokes != b->strokes || !(a->end == b->end)) {
        ++differ;
        ADD_FAILURE() << "glyph " << code << (vertical ? " vertical" : "");
      }
    }
  }
  std::printf("compared %zu glyph programs, %zu differ, %zu truncated\n", compared, differ, truncated);
}

}  // namespace
}  // namespace velloran::engine::fonts
