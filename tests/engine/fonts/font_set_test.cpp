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
