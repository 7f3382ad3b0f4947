// Plane geometry of the PDF import: paths flattened onto Clipper's integer
// grid, the region that the page's clip paths let through, fills resolved
// by their fill rule, and strokes cut at a clip's edge.
//
// Clipper (polyclipping) does the boolean operations: it takes the PDF's two
// fill rules as they are, unites any number of loops in one sweep, and
// works on integers, so that shared edges stay shared.
#pragma once

#include <memory>
#include <vector>

#include <polyclipping/clipper.hpp>

#include "engine/geom/geom.h"
#include "engine/model/drawing.h"

namespace velloran::engine::pdfin {

using geom::Box;
struct Segment;
struct SubPath;

using Rings = ClipperLib::Paths;

// Clipper's integer grid over the drawing, and how closely curves are
// followed: a micrometre and five micrometres of the page, whatever the
// import's scale.
struct Plane {
  double per_unit = 1e3;     // grid points per drawing unit
  double tolerance = 0.005;  // drawing units
  static Plane for_scale(double scale);
  ClipperLib::IntPoint to_grid(Vec2 p) const;
  Vec2 from_grid(ClipperLib::IntPoint p) const;
};

Vec2 curve_point(Vec2 p0, const Segment& s, double t);
// How many straight pieces follow the cubic from `p0` within the tolerance.
int curve_pieces(Vec2 p0, const Segment& s, double tolerance);

// One ring per subpath with at least one segment, curves flattened.
Rings flatten(const std::vector<SubPath>& path, const Plane& plane);

// Twice the signed area of every ring, summed, in grid units.
double area(const Rings& rings);

// The parts of the plane that `rings` cover under a fill rule, as rings
// that neither cross nor touch: outer rings, and holes of the opposite sense.
Rings resolve(const Rings& rings, bool even_odd);

// What the page's clip paths let through: a box while every clip has been
// an upright rectangle, rings after any other clip.
class ClipRegion {
 public:
  ClipRegion(const Box& box, const Plane& plane) : box_(box), plane_(plane) {}

  // The region narrowed by one more clip path, under its own fill rule.
  std::shared_ptr<const ClipRegion> narrowed(const std::vector<SubPath>& path, bool even_odd) const;

  const Box& box() const { return box_; }
  bool rectangular() const { return !shaped_; }
  bool empty() const { return box_.empty() || (shaped_ && rings_.empty()); }
  // The region as rings on the grid (the box's own ring while it is
  // rectangular).
  Rings rings() const;
  const Plane& plane() const { return plane_; }
  bool contains(Vec2 p) const;
  // True when nothing inside `b` can be cut: the region is a box holding it.
  bool holds(const Box& b) const;

 private:
  Box box_;
  Plane plane_;
  bool shaped_ = false;
  Rings rings_;
};

// The parts of `path` that lie inside `clip`, as open subpaths (a closed
// subpath wholly inside stays closed). Lines are cut at the clip's edge and
// curves at the parameter where they leave it, so that what stays keeps its
// exact shape.
std::vector<SubPath> cut(const std::vector<SubPath>& path, const ClipRegion& clip, const Plane& plane);

}  // namespace velloran::engine::pdfin
