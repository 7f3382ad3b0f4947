// Text layout for the plot stage: TEXT special codes, MTEXT inline codes,
// paragraphs, wrapping, stacking and attachment. Layout works in the text's
// own frame in drawing units; the plot stage maps the result to the page.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/model/drawing.h"

namespace velloran::engine::plot {

// One piece of text of one format, placed in the text's frame: origin at the
// insertion point, x along the text direction, y up, drawing units. (x, y)
// is the start of the run's baseline.
struct LaidOutRun {
  std::string text;  // UTF-8, no codes left
  std::string font;       // font file or family as the codes or the style give it
  std::string big_font;
  std::string family;
  bool bold = false, italic = false;
  bool underline = false, overline = false, strike = false;
  double height = 1;         // cap height, drawing units
  double width_factor = 1;
  double oblique_deg = 0;
  double tracking = 1;       // \T: character spacing factor
  bool vertical = false;     // the style sets TEXT in a column
  double x = 0, y = 0;
  std::optional<Color> color;  // \C / \c; none: the entity's colour
};

// Straight lines that belong to the text (fraction bars of stacked text).
struct LaidOutLine {
  Vec2 start, end;
  std::optional<Color> color;
};

struct TextLayout {
  std::vector<LaidOutRun> runs;
  std::vector<LaidOutLine> lines;
  // The laid-out block's extent in the text's frame.
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};

// The advance of `run` along its baseline in drawing units (width factor
// and tracking applied by the caller of the measure, not by it).
using MeasureFn = std::function<double(const LaidOutRun& run)>;

// TEXT, ATTRIB and ATTDEF content: %%c %%d %%p %%% %%nnn replaced; %%u and
// %%o toggle underline and overline. One line, so the result is a list of
// runs that follow each other.
std::vector<LaidOutRun> text_runs(const std::string& content, const LaidOutRun& base);

// MTEXT: \P \X paragraphs, \~ \\ \{ \}, { } groups, \f \F \H \W \Q \T \C \c
// \L \l \O \o \K \k \A \S stacking, \p paragraph indents and alignment;
// wrapping at `rect_width` (0: none), line spacing, attachment 1..9 relative
// to the origin. `style` may be null.
TextLayout layout_mtext(const MTextEnt& mtext, const TextStyle* style, double default_height,
                        const MeasureFn& measure);

}  // namespace velloran::engine::plot
