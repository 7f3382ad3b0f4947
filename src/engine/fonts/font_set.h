// The fonts of one conversion: each file opened once, text split into runs
// by which font has the characters, and shaped. Not shared between
// conversions, so conversions on several threads need no locks.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fonts/font.h"
#include "engine/fonts/font_lookup.h"

namespace velloran::engine::fonts {

// Part of a text line set in one font.
struct RunSegment {
  const Font* font = nullptr;
  double size = 0;  // font size in points
  double scale_x = 1;  // horizontal scaling of the glyphs and their advances
  double x = 0;     // start along the baseline, points
  double y = 0;     // shift of the glyphs above the baseline, points
  std::size_t start = 0, length = 0;  // the bytes of the line it sets
  std::vector<ShapedGlyph> glyphs;  // clusters are byte offsets into the whole line
};

struct ShapedRun {
  std::vector<RunSegment> segments;
  double advance = 0;  // points
};

class FontSet {
 public:
  explicit FontSet(FontLookup lookup);
  ~FontSet();

  // Shapes one line: `height` is the height of a capital letter in points;
  // each font's size is chosen so that its capitals are that tall. When
  // `primary` stands in for an SHX font, CJK characters (a big font's) are
  // set with their em box from the baseline to `height`, and the primary
  // font's glyphs are stretched to the SHX font's known mean advance.
  // Characters the primary font lacks go to the fallback font, then to any
  // system font that has them; characters no font has are left out and
  // reported by missing().
  ShapedRun shape(std::string_view text, const FontSpec& primary, const FontSpec& fallback, double height);

  // What could not be set: "U+XXXX" for characters, family names for text
  // that found no font at all. Empty when all text found its fonts.
  const std::vector<std::string>& missing() const { return missing_; }

 private:
  const Font* load(const FontQuery& query);
  const Font* font_for(char32_t c);
  void note_missing(std::string what);

  FontLookup lookup_;
  std::map<std::string, const Font*> by_query_;  // null: looked up, not found
  std::vector<std::unique_ptr<Font>> fonts_;
  std::vector<std::string> missing_;
  int char_lookups_ = 0;
};

}  // namespace velloran::engine::fonts
