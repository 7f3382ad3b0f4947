// Hatch geometry for the plot stage: boundary loops and pattern lines
// clipped to them, in the hatch's OCS (drawing units).
#pragma once

#include <cstddef>
#include <vector>

#include "engine/model/drawing.h"

namespace velloran::engine::plot {

using Loop = std::vector<Vec2>;

struct Segment {
  Vec2 a, b;  // a == b: a dot
};

// The boundary paths as closed polylines; arcs, ellipse arcs and splines are
// flattened so that no point lies further than `tolerance` from the curve.
// Paths the hatch style leaves out are dropped (style 1 keeps the outermost
// paths and their first islands, style 2 only the outermost).
// A boundary beyond the point bounds, or islands too many to nest, sets
// `cut`: the loops are then incomplete and fill the wrong area.
std::vector<Loop> hatch_loops(const HatchEnt& hatch, double tolerance, bool* cut = nullptr);

// The pattern lines clipped to `loops` by the even-odd rule, with the
// dashes applied. Stops after `max_segments` (a pattern too dense for the
// area is then drawn as far as that and the caller may fill instead);
// `truncated` tells.
std::vector<Segment> hatch_pattern_segments(const HatchEnt& hatch, const std::vector<Loop>& loops,
                                            std::size_t max_segments, bool& truncated);

}  // namespace velloran::engine::plot
