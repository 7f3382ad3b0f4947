#include "engine/plot/text_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace velloran::engine::plot {
namespace {

// A fixed-pitch device: every character advances 0.6 of the height.
std::size_t code_points(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}
const MeasureFn kMeasure = [](const LaidOutRun& r) { return 0.6 * r.height * double(code_points(r.text)); };

TextStyle simplex_style() {
  TextStyle s;
  s.name = "NOTES";
  s.font_file = "simplex.shx";
  s.big_font_file = "gbcbig.shx";
  return s;
}

MTextEnt mtext(std::string contents, double height = 1, double width = 0, int attachment = 1) {
  MTextEnt m;
  m.contents = std::move(contents);
  m.char_height = height;
  m.rect_width = width;
  m.attachment = attachment;
  return m;
}

TextLayout lay(const MTextEnt& m) {
  const TextStyle style = simplex_style();
  return layout_mtext(m, &style, 2.5, kMeasure);
}

std::vector<std::string> texts(const TextLayout& l) {
  std::vector<std::string> out;
  for (const auto& r : l.runs) out.push_back(r.text);
  return out;
}

constexpr double kLine = 5.0 / 3.0;  // baseline distance per unit of height

// ---- TEXT special codes -----------------------------------------------------

TEST(TextRuns, SpecialCodesAndToggles) {
  struct Expected {
    std::string text;
    bool underline, overline;
  };
  struct Case {
    std::string content;
    std::vector<Expected> runs;
  };
  const Case cases[] = {
      {"%%c50", {{"\u230050", false, false}}},
      {"45%%D", {{"45\u00B0", false, false}}},
      {"%%p0.1 %%C3", {{"\u00B10.1 \u23003", false, false}}},
      {"100%%%", {{"100%", false, false}}},
      {"%%065%%0661", {{"AB1", false, false}}},
      {"%%uUnder%%u plain", {{"Under", true, false}, {" plain", false, false}}},
      {"%%Oover%%Uboth%%o", {{"over", false, true}, {"both", true, true}}},
      // Not codes: drawn as written.
      {"%%z 5%% 50%", {{"%%z 5%% 50%", false, false}}},
      {"%%12", {{"%%12", false, false}}},
      {"", {}},
      {"%%u%%u", {}},
  };
  LaidOutRun base;
  base.height = 2.5;
  base.font = "txt.shx";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    const auto runs = text_runs(c.content, base);
    ASSERT_EQ(runs.size(), c.runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].text, c.runs[i].text);
      EXPECT_EQ(runs[i].underline, c.runs[i].underline);
      EXPECT_EQ(runs[i].overline, c.runs[i].overline);
      EXPECT_EQ(runs[i].height, 2.5);
      EXPECT_EQ(runs[i].font, "txt.shx");
    }
  }
}

// ---- MTEXT codes ------------------------------------------------------------

struct RunExpect {
  std::string text;
  double x, y, height;
};

TEST(MTextCodes, RunsCarryTheirPositionsAndHeights) {
  struct Case {
    std::string contents;
    std::vector<RunExpect> runs;
  };
  const Case cases[] = {
      {"abc", {{"abc", 0, -2, 2}}},
      {"a\\Pb", {{"a", 0, -2, 2}, {"b", 0, -2 - kLine * 2, 2}}},
      {"a\\Xb", {{"a", 0, -2, 2}, {"b", 0, -2 - kLine * 2, 2}}},
      // The taller run sets the first line's cap line.
      {"{\\H3;big}small", {{"big", 0, -3, 3}, {"small", 5.4, -3, 2}}},
      {"\\H0.5x;half", {{"half", 0, -1, 1}}},
      {"\\h0.5x;x", {{"0.5x;x", 0, -2, 2}}},  // lower-case h is no code
      {"a\\~b", {{"a b", 0, -2, 2}}},
      {"\\\\ \\{x\\}", {{"\\ {x}", 0, -2, 2}}},
      {"%%d%%C", {{"\u00B0\u2300", 0, -2, 2}}},
      {"108\\U+00B0\\U+zz", {{"108\u00B0+zz", 0, -2, 2}}},
      {"a\xff\xc3" "b", {{"a\uFFFD\uFFFDb", 0, -2, 2}}},
      {"\\W2;ab\\W1;c", {{"ab", 0, -2, 2}, {"c", 4.8, -2, 2}}},
      {"\\T2;ab", {{"ab", 0, -2, 2}}},
      {"tab\\tx", {{"tab", 0, -2, 2}, {"x", 8, -2, 2}}},  // default stops every 4 heights
      {"t^Ix^ y", {{"t", 0, -2, 2}, {"x^y", 8, -2, 2}}},
      {"unknown\\Zcode", {{"unknowncode", 0, -2, 2}}},
      {"no\\H2.5 end", {{"no2.5 end", 0, -2, 2}}},  // a code without its ';' is dropped
      {"{\\A1;{\\H2x;A}b}", {{"A", 0, -4, 4}, {"b", 2.4, -4 + 1, 2}}},
      {"{\\H2x;A}{\\A2;b}", {{"A", 0, -4, 4}, {"b", 2.4, -4 + 2, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contents);
    const auto l = lay(mtext(c.contents, 2));
    ASSERT_EQ(l.runs.size(), c.runs.size()) << ::testing::PrintToString(texts(l));
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
      EXPECT_EQ(l.runs[i].text, c.runs[i].text);
      EXPECT_NEAR(l.runs[i].x, c.runs[i].x, 1e-9) << l.runs[i].text;
      EXPECT_NEAR(l.runs[i].y, c.runs[i].y, 1e-9) << l.runs[i].text;
      EXPECT_NEAR(l.runs[i].height, c.runs[i].height, 1e-9) << l.runs[i].text;
    }
  }
}

TEST(MTextCodes, FormatsFontsAndGroups) {
  {
    const auto l = lay(mtext("plain{\\fArial|b1|i0|c0|p34;bold}{\\Fgbenor,gbcbig2;shx}\\fSimSun|i1;it"));
    ASSERT_EQ(l.runs.size(), 4u);
    EXPECT_EQ(l.runs[0].font, "simplex.shx");  // the style's fonts
    EXPECT_EQ(l.runs[0].big_font, "gbcbig.shx");
    EXPECT_EQ(l.runs[1].family, "Arial");
    EXPECT_TRUE(l.runs[1].bold);
    EXPECT_FALSE(l.runs[1].italic);
    EXPECT_EQ(l.runs[2].font, "gbenor");
    EXPECT_EQ(l.runs[2].big_font, "gbcbig2");
    EXPECT_TRUE(l.runs[2].family.empty());
    EXPECT_EQ(l.runs[3].family, "SimSun");
    EXPECT_TRUE(l.runs[3].italic);
    // A font code without a name changes only bold and italic.
    const auto b = lay(mtext("{\\fArial;a}{\\f|b1;b}"));
    ASSERT_EQ(b.runs.size(), 2u);
    EXPECT_EQ(b.runs[1].font, "simplex.shx");
    EXPECT_TRUE(b.runs[1].bold);
  }
  {
    // Groups restore the state at their end; flags switch on and off.
    const auto l = lay(mtext("{\\L{\\Ox}y}z\\Kk\\kq"));
    ASSERT_EQ(texts(l), (std::vector<std::string>{"x", "y", "z", "k", "q"}));
    EXPECT_TRUE(l.runs[0].underline && l.runs[0].overline);
    EXPECT_TRUE(l.runs[1].underline && !l.runs[1].overline);
    EXPECT_FALSE(l.runs[2].underline || l.runs[2].overline || l.runs[2].strike);
    EXPECT_TRUE(l.runs[3].strike);
    EXPECT_FALSE(l.runs[4].strike);
  }
  {
    const auto l = lay(mtext("\\C1;r\\C256;e\\c16711680;b\\W0.8;\\Q15;\\T1.5;w"));
    ASSERT_EQ(l.runs.size(), 4u);
    ASSERT_TRUE(l.runs[0].color);
    EXPECT_EQ(l.runs[0].color->aci, 1);
    EXPECT_FALSE(l.runs[1].color);  // by layer: the entity's colour
    ASSERT_TRUE(l.runs[2].color && l.runs[2].color->rgb);
    EXPECT_EQ(*l.runs[2].color->rgb, 0x0000FFu);  // stored blue-green-red
    EXPECT_DOUBLE_EQ(l.runs[3].width_factor, 0.8);
    EXPECT_DOUBLE_EQ(l.runs[3].oblique_deg, 15);
    EXPECT_DOUBLE_EQ(l.runs[3].tracking, 1.5);
  }
}

TEST(MTextCodes, HeightComesFromTheEntityTheStyleOrTheDefault) {
  TextStyle fixed = simplex_style();
  fixed.fixed_height = 4;
  struct Case {
    double char_height;
    const TextStyle* style;
    double height;
  };
  const TextStyle plain = simplex_style();
  for (const auto& c : {Case{2, &fixed, 2}, Case{0, &fixed, 4}, Case{0, &plain, 2.5}, Case{0, nullptr, 2.5}}) {
    const auto l = layout_mtext(mtext("x", c.char_height), c.style, 2.5, kMeasure);
    ASSERT_EQ(l.runs.size(), 1u);
    EXPECT_DOUBLE_EQ(l.runs[0].height, c.height);
  }
}

// ---- Wrapping -----------------------------------------------------------------

TEST(MTextWrap, BreaksAtSpacesAndCjkButNeverInsideAWord) {
  struct Case {
    std::string contents;
    double width;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"aaa bbb ccc ddd", 10, {"aaa bbb ccc ddd"}},
      {"aaa bbb ccc ddd", 5, {"aaa bbb", "ccc ddd"}},
      {"aaa bbb ccc ddd", 0, {"aaa bbb ccc ddd"}},
      // A word wider than the box keeps a line of its own, whole, as CAD
      // keeps it; the words around it wrap as usual.
      {"abcdefghij", 3, {"abcdefghij"}},
      {"a verylongword", 3, {"a", "verylongword"}},
      {"a verylongword b", 3, {"a", "verylongword", "b"}},
      // "LAYER\PBLUE" at height 2 in a box of 8.2 whose first word is a
      // little wider than the box in the stand-in font.
      {"LAYER BLUE", 2.9, {"LAYER", "BLUE"}},
      {"a\\~b c", 2, {"a b", "c"}},
      {"中文字体测试", 2.5, {"中文字体", "测试"}},
      // A closing mark stays with the character before it.
      {"中文字，体", 1.9, {"中文", "字，体"}},
      {"ab中文", 1.5, {"ab", "中文"}},
      // Text before a CJK character is a word too.
      {"abcd中", 1.5, {"abcd", "中"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contents + " in " + std::to_string(c.width));
    const auto l = lay(mtext(c.contents, 1, c.width));
    std::vector<std::string> lines;
    double last_y = 1;
    for (const auto& r : l.runs) {
      if (r.y != last_y) lines.emplace_back();
      lines.back() += r.text;
      last_y = r.y;
      // Only a line of one word may run past the box.
      if (c.width > 0 && r.text.find(' ') != std::string::npos) {
        EXPECT_LE(r.x + kMeasure(r), c.width + 1e-9) << r.text;
      }
    }
    EXPECT_EQ(lines, c.lines);
    for (std::size_t i = 0; i < l.runs.size(); ++i) EXPECT_GE(l.runs[i].x, 0);
  }
}

// ---- Spacing and attachment ---------------------------------------------------

TEST(MTextSpacing, BaselinesFollowFactorAndStyle) {
  struct Case {
    std::string contents;
    double factor;
    int style;
    std::vector<double> baselines;
  };
  const Case cases[] = {
      {"a\\Pb\\Pc", 1, 1, {-1, -1 - kLine, -1 - 2 * kLine}},
      {"a\\Pb", 1.5, 2, {-1, -1 - 1.5 * kLine}},
      // "At least": a taller second line moves down; "exactly" keeps it.
      {"a\\P{\\H2x;B}", 1, 1, {-1, -1 - 2 * kLine}},
      {"a\\P{\\H2x;B}", 1, 2, {-1, -1 - kLine}},
      {"a\\P\\Pc", 1, 1, {-1, -1 - 2 * kLine}},  // an empty paragraph keeps its line
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contents);
    MTextEnt m = mtext(c.contents, 1);
    m.line_spacing_factor = c.factor;
    m.line_spacing_style = c.style;
    const auto l = lay(m);
    ASSERT_EQ(l.runs.size(), c.baselines.size());
    for (std::size_t i = 0; i < c.baselines.size(); ++i) EXPECT_NEAR(l.runs[i].y, c.baselines[i], 1e-9);
  }
}

TEST(MTextAttachment, PlacesTheBlockAroundTheOrigin) {
  // Two lines, "ab" (1.2 wide) over "c": the block is 1.2 wide, its top at
  // the first cap line and its bottom at the last baseline.
  const double bottom = -1 - kLine;
  for (int att = 1; att <= 9; ++att) {
    SCOPED_TRACE(att);
    const int col = (att - 1) % 3, row = (att - 1) / 3;
    const auto l = lay(mtext("ab\\Pc", 1, 0, att));
    ASSERT_EQ(l.runs.size(), 2u);
    const double dx = -0.6 * col;
    const double dy = row == 0 ? 0 : row == 1 ? -bottom / 2 : -bottom;
    EXPECT_NEAR(l.runs[0].x, dx, 1e-9);
    EXPECT_NEAR(l.runs[0].y, -1 + dy, 1e-9);
    // The short line is aligned like the attachment: left, centre, right.
    EXPECT_NEAR(l.runs[1].x, dx + col * 0.3, 1e-9);
    EXPECT_NEAR(l.runs[1].y, bottom + dy, 1e-9);
    EXPECT_NEAR(l.min_x, dx, 1e-9);
    EXPECT_NEAR(l.max_x, dx + 1.2, 1e-9);
    EXPECT_NEAR(l.max_y, dy, 1e-9);
    EXPECT_NEAR(l.min_y, bottom + dy, 1e-9);
  }
  // With a width, the box is that wide and lines align inside it.
  const auto centred = lay(mtext("ab", 1, 4, 2));
  ASSERT_EQ(centred.runs.size(), 1u);
  EXPECT_NEAR(centred.runs[0].x, -0.6, 1e-9);
  EXPECT_NEAR(centred.min_x, -2, 1e-9);
  EXPECT_NEAR(centred.max_x, 2, 1e-9);
}

// ---- Paragraphs ---------------------------------------------------------------

TEST(MTextParagraphs, IndentsTabsAndAlignment) {
  struct Case {
    std::string contents;
    double width;
    std::vector<RunExpect> runs;
  };
  const double y2 = -1 - kLine;
  const Case cases[] = {
      // Indents are in text heights (here 1); the first line is offset by i.
      {"\\pxi-1,l2;aa bb", 3.5, {{"aa", 1, -1, 1}, {"bb", 2, y2, 1}}},
      {"\\pxi-1,l2;a\\Pb", 0, {{"a", 1, -1, 1}, {"b", 1, y2, 1}}},  // each paragraph's first line
      // A bullet list: bullet at l+i, text at the tab stop equal to l.
      {"\\pxi-3,l4t4;*\\tItem", 0, {{"*", 1, -1, 1}, {"Item", 4, -1, 1}}},
      {"\\pt2,5;a\\tb\\tc\\td", 0, {{"a", 0, -1, 1}, {"b", 2, -1, 1}, {"c", 5, -1, 1}, {"d", 9, -1, 1}}},
      // Right and centre stops: the text up to the next tab ends at / centres on the stop.
      {"\\pt4,r10,c14;a\\tbb\\tcc\\tdd", 0, {{"a", 0, -1, 1}, {"bb", 4, -1, 1}, {"cc", 8.8, -1, 1}, {"dd", 13.4, -1, 1}}},
      {"\\pqc;ab", 4, {{"ab", 1.4, -1, 1}}},
      {"\\pxqr;ab", 4, {{"ab", 2.8, -1, 1}}},
      {"\\pqr;ab\\P\\pq*;c", 4, {{"ab", 2.8, -1, 1}, {"c", 0, y2, 1}}},
      // Indents narrow the wrapping width too.
      {"\\pl1,r1;aa bb", 4, {{"aa", 1, -1, 1}, {"bb", 1, y2, 1}}},
      // Justified: wrapped lines fill the width at their spaces.
      {"\\pqj;aa bb cc", 4, {{"aa ", 0, -1, 1}, {"bb", 2.8, -1, 1}, {"cc", 0, y2, 1}}},
      {"\\pqj;a b c d e f g",
       4,
       {{"a ", 0, -1, 1}, {"b ", 1.7, -1, 1}, {"c", 3.4, -1, 1}, {"d ", 0, y2, 1}, {"e ", 1.7, y2, 1}, {"f", 3.4, y2, 1},
        {"g", 0, y2 - kLine, 1}}},
      // Settings carry on into the next paragraphs.
      {"\\pl1;a\\Pb", 0, {{"a", 1, -1, 1}, {"b", 1, y2, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contents);
    const auto l = lay(mtext(c.contents, 1, c.width));
    ASSERT_EQ(l.runs.size(), c.runs.size()) << ::testing::PrintToString(texts(l));
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
      EXPECT_EQ(l.runs[i].text, c.runs[i].text);
      EXPECT_NEAR(l.runs[i].x, c.runs[i].x, 1e-9) << l.runs[i].text;
      EXPECT_NEAR(l.runs[i].y, c.runs[i].y, 1e-9) << l.runs[i].text;
    }
  }
}

// ---- Stacking -----------------------------------------------------------------

TEST(MTextStack, FractionsTolerancesAndDiagonals) {
  {
    const auto l = lay(mtext("1\\S1/2;", 1));
    ASSERT_EQ(texts(l), (std::vector<std::string>{"1", "1", "2"}));
    ASSERT_EQ(l.lines.size(), 1u);
    const auto& bar = l.lines[0];
    EXPECT_NEAR(bar.start.y, bar.end.y, 1e-12);  // horizontal
    EXPECT_NEAR(bar.start.x, 0.6, 1e-9);         // right after the "1"
    EXPECT_NEAR(bar.end.x - bar.start.x, 0.6 * 0.7, 1e-9);
    // The upper part above the bar, the lower one below it, both smaller.
    EXPECT_LT(l.runs[1].height, 1);
    EXPECT_GT(l.runs[1].y, bar.start.y);
    EXPECT_LT(l.runs[2].y + l.runs[2].height, bar.start.y);
    EXPECT_NEAR(l.runs[1].x, l.runs[2].x, 1e-9);
  }
  {
    const auto l = lay(mtext("\\S+0.1^-0.2;", 1));
    ASSERT_EQ(texts(l), (std::vector<std::string>{"+0.1", "-0.2"}));
    EXPECT_TRUE(l.lines.empty());
    EXPECT_NEAR(l.runs[0].x, l.runs[1].x, 1e-9);  // left-aligned
    EXPECT_GT(l.runs[0].y, l.runs[1].y);
  }
  {
    const auto l = lay(mtext("\\S3#4;", 1));
    ASSERT_EQ(texts(l), (std::vector<std::string>{"3", "4"}));
    ASSERT_EQ(l.lines.size(), 1u);
    EXPECT_GT(l.lines[0].end.x, l.lines[0].start.x);  // rising to the right
    EXPECT_GT(l.lines[0].end.y, l.lines[0].start.y);
    EXPECT_LT(l.runs[0].x, l.runs[1].x);
    EXPECT_GT(l.runs[0].y, l.runs[1].y);
  }
  {
    // Escaped separators belong to the text; no separator: plain text.
    const auto l = lay(mtext("\\S1\\/2^3;\\Sx;", 1));
    ASSERT_EQ(texts(l), (std::vector<std::string>{"1/2", "3", "x"}));
  }
}

// ---- Hostile contents -----------------------------------------------------------

TEST(MTextHostile, ValuesAndNestingAreBounded) {
  {
    const auto l = lay(mtext("\\H1e300;a\\H1e-300;b\\Hnan;c\\W1e300;d\\Q90;e", 2));
    ASSERT_EQ(l.runs.size(), 4u);  // nan is ignored: "c" keeps b's height
    EXPECT_LE(l.runs[0].height, 2000);
    EXPECT_GE(l.runs[1].height, 0.002);
    EXPECT_LE(l.runs[3].width_factor, 100);
    EXPECT_LE(l.runs[3].oblique_deg, 85);
    for (const auto& r : l.runs) EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.y));
  }
  {
    // A device reporting absurd advances still gives finite positions.
    const TextStyle style = simplex_style();
    const MeasureFn huge = [](const LaidOutRun&) { return 1e308; };
    const auto l = layout_mtext(mtext("a b\\tc\\S1/2;d", 1, 5), &style, 1, huge);
    for (const auto& r : l.runs) EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.y)) << r.text;
    EXPECT_TRUE(std::isfinite(l.max_x));
  }
  {
    const std::string deep = std::string(100000, '{') + "\\H2x;x" + std::string(100000, '}') + "y";
    const auto l = lay(mtext(deep, 1));
    ASSERT_EQ(texts(l), (std::vector<std::string>{"x", "y"}));
    EXPECT_DOUBLE_EQ(l.runs[1].height, 1);
  }
  {
    // Large contents of codes, words and unmatched braces: one pass.
    std::string big;
    while (big.size() < (1u << 20)) big += "word \\fArial;{\\H1.1x;x}}\\S1/2;\\P";
    const auto l = lay(mtext(big, 1, 20));
    EXPECT_GT(l.runs.size(), 10000u);
    EXPECT_GT(l.lines.size(), 10000u);
  }
  {
    std::string word(1 << 20, 'w');
    const auto l = lay(mtext(word, 1, 600));
    // One word: one line, however much wider than the box.
    ASSERT_EQ(l.runs.size(), 1u);
    EXPECT_EQ(l.runs[0].text.size(), word.size());
  }
  {
    // A code's argument without its ';' does not make the rest one argument.
    std::string many;
    for (int i = 0; i < 100000; ++i) many += "\\H";
    many += "x;y";
    const auto l = lay(mtext(many, 1));
    EXPECT_EQ(texts(l), std::vector<std::string>{"y"});
  }
}

}  // namespace
}  // namespace velloran::engine::plot
