#include "engine/fonts/font_set.h"

#include <gtest/gtest.h>

namespace velloran::engine::fonts {
namespace {

const FontSpec kSans{.kind = FontKind::Sans};
const FontSpec kCjk{.kind = FontKind::Cjk};

TEST(FontLookup, FindsFontsThatHaveTheCharactersOfTheirKind) {
  struct Case {
    const char* name;
    FontQuery query;
    char32_t must_have;
  };
  const Case cases[] = {
      {"sans", {.spec = kSans}, U'A'},
      {"CJK", {.spec = kCjk}, U'中'},
      {"Chinese family missing here", {.spec = {.family = "SimSun", .kind = FontKind::Cjk}}, U'中'},
      {"family that does not exist", {.spec = {.family = "No Such Family 42", .kind = FontKind::Sans}}, U'A'},
      {"one character", {.spec = kCjk, .must_cover = U'の'}, U'の'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = find_system_font(c.query);
    ASSERT_TRUE(file);
    const auto font = Font::open(*file);
    ASSERT_TRUE(font) << file->path;
    EXPECT_TRUE(font->covers(c.must_have)) << file->path;
  }
}

TEST(FontSet, SplitsTextByWhichFontHasTheCharacters) {
  struct Case {
    const char* text;
    std::vector<std::pair<std::string, bool>> pieces;  // text of each segment, set in the CJK font
  };
  const Case cases[] = {
      {"Room", {{"Room", false}}},
      {"房间", {{"房间", true}}},
      {"A中B", {{"A", false}, {"中", true}, {"B", false}}},
      {"中 文", {{"中 文", true}}},                      // a space stays with its neighbours
      {"Room 房间", {{"Room ", false}, {"房间", true}}},
      {"Cafe\xCC\x81 咖啡", {{"Cafe\xCC\x81 ", false}, {"咖啡", true}}},  // a mark stays with its letter
      {"\x01" "A", {{"A", false}}},                      // control characters are left out
  };
  FontSet set(find_system_font);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = c.text;
    const ShapedRun run = set.shape(text, kSans, kCjk, 10);
    ASSERT_EQ(run.segments.size(), c.pieces.size());
    double x = 0;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      const RunSegment& seg = run.segments[i];
      EXPECT_EQ(text.substr(seg.start, seg.length), c.pieces[i].first);
      EXPECT_EQ(seg.font->covers(U'中'), c.pieces[i].second);
      EXPECT_NEAR(seg.x, x, 1e-9);
      // Capitals of every font are as tall as the text height.
      EXPECT_NEAR(seg.size * seg.font->cap_ratio(), 10, 1e-9);
      for (const auto& g : seg.glyphs) x += g.x_advance * seg.size / seg.font->units_per_em();
    }
    EXPECT_NEAR(run.advance, x, 1e-9);
  }
  EXPECT_TRUE(set.missing().empty());
}

TEST(FontSet, ShxStandInsKeepCadSizesAndWidths) {
  // A big font's characters fill the text height (their em box runs from
  // the baseline to the text height); Latin capitals are the text height in
  // every font; the stand-in
  // for an SHX font of known width is stretched to that width.
  struct Case {
    const char* name;
    FontSpec primary, fallback;
    const char* text;
    std::vector<std::pair<std::string, bool>> pieces;  // text of each segment, set with em = height
    bool stretched;                                    // Latin of the primary font stretched
  };
  const FontSpec txt = primary_font("txt.shx", "", false, false);
  const FontSpec isocp = primary_font("isocp.shx", "", false, false);
  const FontSpec hztxt = primary_font("hztxt.shx", "", false, false);
  const FontSpec simsun = primary_font("simsun.ttf", "", false, false);
  const FontSpec gbcbig = fallback_font("gbcbig.shx");
  const Case cases[] = {
      {"txt and gbcbig", txt, gbcbig, "AB 中文 CD", {{"AB ", false}, {"中文 ", true}, {"CD", false}}, true},
      {"txt without a big font", txt, fallback_font(""), "房间", {{"房间", true}}, true},
      {"SHX of unknown width", isocp, gbcbig, "A中", {{"A", false}, {"中", true}}, false},
      {"big font as the main font", hztxt, gbcbig, "A中", {{"A", false}, {"中", true}}, false},
      {"true-type Chinese font", simsun, gbcbig, "A中", {{"A中", false}}, false},
      {"true-type Latin font", {.family = "Arial", .kind = FontKind::Sans}, gbcbig, "A中",
       {{"A", false}, {"中", false}}, false},
  };
  FontSet set(find_system_font);
  constexpr double kHeight = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = c.text;
    const ShapedRun run = set.shape(text, c.primary, c.fallback, kHeight);
    ASSERT_EQ(run.segments.size(), c.pieces.size());
    double x = 0;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      const RunSegment& seg = run.segments[i];
      SCOPED_TRACE(c.pieces[i].first);
      EXPECT_EQ(text.substr(seg.start, seg.length), c.pieces[i].first);
      if (c.pieces[i].second) {
        // The em box stands on the baseline: Noto Sans CJK's starts 0.12 em
        // below it.
        EXPECT_NEAR(seg.size, kHeight, 1e-9);
        EXPECT_NEAR(seg.y, -seg.font->em_box_bottom() * kHeight, 1e-9);
        EXPECT_GT(seg.y, 0);
        EXPECT_EQ(seg.scale_x, 1);
      } else {
        EXPECT_EQ(seg.y, 0);
        EXPECT_NEAR(seg.size * seg.font->cap_ratio(), kHeight, 1e-9);
        if (c.stretched && !seg.font->covers(U'中')) {
          EXPECT_NEAR(seg.scale_x, c.primary.shx_advance / seg.font->reference_advance(), 1e-9);
          EXPECT_NE(seg.scale_x, 1);
        } else {
          EXPECT_EQ(seg.scale_x, 1);
        }
      }
      EXPECT_NEAR(seg.x, x, 1e-9);
      for (const auto& g : seg.glyphs) x += g.x_advance * seg.size * seg.scale_x / seg.font->units_per_em();
    }
    EXPECT_NEAR(run.advance, x, 1e-9);
  }
  // Capitals and figures in the stand-in for txt.shx are as wide as txt's
  // (one text height each, its 6-unit cell), kerning aside.
  const std::string sample = "A B C D E F G H I J K L M N O P Q R S T U V W X Y Z 0 1 2 3 4 5 6 7 8 9";
  const double spaces = set.shape(std::string(35, ' '), txt, gbcbig, kHeight).advance;
  EXPECT_NEAR(set.shape(sample, txt, gbcbig, kHeight).advance - spaces, 36 * kHeight, 0.5);
  EXPECT_TRUE(set.missing().empty());
}

TEST(FontSet, CharactersNeitherFontHasAreLookedUpOneByOne) {
  // A system whose CJK stand-in cannot be found, but which has a font for
  // each Chinese character when asked for that character.
  std::vector<char32_t> asked;
  FontSet set([&](const FontQuery& q) -> std::optional<FontFile> {
    if (q.must_cover) asked.push_back(q.must_cover);
    if (q.spec.kind == FontKind::Cjk && !q.must_cover) return std::nullopt;
    return find_system_font(q);
  });
  const ShapedRun run = set.shape("A中文B", kSans, kCjk, 10);
  EXPECT_TRUE(set.missing().empty());
  ASSERT_EQ(run.segments.size(), 3u);
  EXPECT_TRUE(run.segments[1].font->covers(U'中'));
  // The font found for the first character serves the next one too.
  EXPECT_EQ(asked, std::vector<char32_t>{U'中'});
}

}  // namespace
}  // namespace velloran::engine::fonts
