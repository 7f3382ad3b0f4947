// Where a line of text glyphs becomes more than one TEXT: glyphs the
// content shows one after another on a baseline join into one run as they
// come; once the whole page is known, a run is cut where its glyphs stand
// more than an em apart, or where a line drawn across the baseline passes
// between them (two cells of a table, "SEMNATURA" | "DATA").
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/geom/geom.h"
#include "engine/model/drawing.h"

namespace velloran::engine::pdfin {

// A glyph with ink (not a blank) of a run.
struct GlyphMark {
  std::size_t offset = 0;  // where its text starts in the run's text
  Vec2 origin;             // drawing units
  double start = 0, end = 0;  // along the baseline from the run's first glyph: its advance
};

// A TEXT entity made of several glyphs, as its marks place them.
struct TextRun {
  std::string text;  // the TEXT entity's text
  Vec2 insert;       // and its insertion point
  Vec2 dir, up;      // unit vectors: along the baseline, and across it towards the top of the glyphs
  double height = 0;  // the TEXT's height (cap height)
  double em = 0;      // the font size
  std::vector<GlyphMark> marks;
};

// Cuts each TEXT entity of `entities` that one of `runs` (in the order the
// entities were made) describes: where the space between two glyphs is
// wider than an em, or where a LINE, a straight LWPOLYLINE segment or a rule
// drawn as a thin filled rectangle runs across the baseline (at least 60
// degrees to it) through the text's height and passes between two glyphs. Each part keeps the entity's properties
// and starts at its own first glyph; the parts follow each other where the
// entity was.
void split_text_runs(std::vector<Entity>& entities, const std::vector<TextRun>& runs);

}  // namespace velloran::engine::pdfin
