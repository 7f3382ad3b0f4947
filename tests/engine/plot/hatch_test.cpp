/*
 * Checks how hatch boundaries become point loops and how pattern lines are clipped to them.
 * hatch_loops turns polylines with bulges, and chains of line, arc, ellipse and spline edges, into
 * loops whose chords stay within a tolerance, then keeps loops according to the hatch style.
 * hatch_pattern_segments clips the pattern lines to those loops by the even-odd rule, keeps the
 * dash phase, and stops at a segment limit that it reports through its truncated flag. Small
 * builders make square paths, line edges and one-line patterns, while expect_on_curve,
 * angle_deg_of and area measure the output.
 */
#include "engine/plot/hatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace velloran::engine::plot {
namespace {

constexpr double kPi = std::numbers::pi;

// The four corners go counter-clockwise from (x0,y0), with each bulge left at its default. flags
// is passed through unchanged.
HatchPath square_path(double x0, double y0, double x1, double y1, int flags = 0) {
  HatchPath p;
  p.is_polyline = true;
  p.flags = flags;
  for (Vec2 v : {Vec2{x0, y0}, Vec2{x1, y0}, Vec2{x1, y1}, Vec2{x0, y1}}) p.vertices.push_back({.point = v});
  return p;
}

HatchEdge line_edge(Vec2 a, Vec2 b) {
  HatchEdge e;
  e.type = HatchEdge::Type::Line;
  e.start = a;
  e.end = b;
  return e;
}

// atan2 gives angles in (-180°, 180°]; adding 360 to negative ones maps the result to [0°, 360°).
double angle_deg_of(Vec2 p, Vec2 c = {}) {
  double a = std::atan2(p.y - c.y, p.x - c.x) * 180 / kPi;
  return a < 0 ? a + 360 : a;
}

// Every vertex on the curve and every chord midpoint within `tol` of it.
template <class Dist>
void expect_on_curve(const Loop& pts, const Dist& dist, double tol) {
  // Each vertex must lie on the curve to 1e-9, and each chord midpoint may sag by up to tol plus a
  // 0.01% allowance for rounding. The last vertex is checked only as the end of a chord.
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
    EXPECT_LT(dist(pts[i]), 1e-9) << "vertex " << i;
    const Vec2 m{(pts[i].x + pts[i + 1].x) / 2, (pts[i].y + pts[i + 1].y) / 2};
    EXPECT_LE(dist(m), tol * 1.0001) << "chord " << i;
  }
}

TEST(HatchLoops, PolylineBulgeBecomesArcWithinTolerance) {
  // A unit square whose top side is a half circle bulging outwards.
  HatchPath p = square_path(0, 0, 2, 2);
  // The half circle is centred at (1,2) with radius 1.
  p.vertices[2].bulge = 1;  // (2,2) -> (0,2) counter-clockwise: through (1,3)
  HatchEnt h;
  h.paths = {p};
  const double tol = 0.01;
  const auto loops = hatch_loops(h, tol);
  ASSERT_EQ(loops.size(), 1u);
  Loop arc;
  double top = -1;
  for (const auto& v : loops[0]) {
    // The two top corners also lie on that circle, so keeping every point with y ≥ 2 keeps only
    // points on the arc.
    if (v.y >= 2) arc.push_back(v);
    top = std::max(top, v.y);
  }
  EXPECT_NEAR(top, 3, tol);
  // More than 8 points shows the arc was subdivided rather than left as a chord.
  ASSERT_GT(arc.size(), 8u);
  expect_on_curve(arc, [](Vec2 v) { return std::fabs(std::hypot(v.x - 1, v.y - 2) - 1); }, tol);
}

// Clockwise arcs store mirrored angles (360 − a). Stored 270..360 therefore runs from 90° to 0°,
// and stored 0..180 runs the long way, through 270°.
TEST(HatchLoops, ArcEdgesRunInTheirStoredDirection) {
  struct Case {
    const char* name;
    bool ccw;
    double start, end;
    double first, last, mid;  // angles of the first, last and middle points
  };
  const Case cases[] = {
      {"counter-clockwise quarter", true, 0, 90, 0, 90, 45},
      {"counter-clockwise across zero", true, 300, 60, 300, 60, 0},
      // A clockwise arc from 90° down to 0° is stored with mirrored angles.
      {"clockwise quarter", false, 270, 360, 90, 0, 45},
      {"clockwise half through 270", false, 0, 180, 0, 180, 270},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HatchEdge e;
    e.type = HatchEdge::Type::Arc;
    e.center = {5, 5};
    e.radius = 2;
    e.start_angle = c.start;
    e.end_angle = c.end;
    e.ccw = c.ccw;
    HatchPath p;
    p.edges = {e};
    HatchEnt h;
    h.paths = {p};
    const auto loops = hatch_loops(h, 0.001);
    ASSERT_EQ(loops.size(), 1u);
    const auto& l = loops[0];
    expect_on_curve(l, [](Vec2 v) { return std::fabs(std::hypot(v.x - 5, v.y - 5) - 2); }, 0.001);
    // Angles are compared modulo 360, so 359.9999999 matches 0.
    auto near_angle = [](double a, double b, double tol = 1e-6) {
      double d = std::fabs(a - b);
      return std::min(d, 360 - d) < tol;
    };
    EXPECT_TRUE(near_angle(angle_deg_of(l.front(), {5, 5}), c.first)) << angle_deg_of(l.front(), {5, 5});
    EXPECT_TRUE(near_angle(angle_deg_of(l.back(), {5, 5}), c.last)) << angle_deg_of(l.back(), {5, 5});
    // The middle point is allowed 2° because the point count decides how close the middle index
    // falls to the true midpoint.
    EXPECT_TRUE(near_angle(angle_deg_of(l[l.size() / 2], {5, 5}), c.mid, 2.0)) << angle_deg_of(l[l.size() / 2], {5, 5});
  }
}

TEST(HatchLoops, EllipseEdgesLieOnTheEllipse) {
  struct Case {
    bool ccw;
    double start, end;
    double mid_y_sign;  // which half the middle point lies in
  };
  const Case cases[] = {{true, 0, 360, 0}, {true, 0, 180, 1}, {false, 0, 180, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ccw ? "ccw" : "cw");
    HatchEdge e;
    e.type = HatchEdge::Type::Ellipse;
    e.center = {1, 1};
    // The major end sits at (1,5), and with a ratio of 0.5 the minor half-axis is 2.
    e.major_axis = {0, 4};  // vertical major axis: minor axis points to -x
    e.ratio = 0.5;
    e.start_angle = c.start;
    e.end_angle = c.end;
    e.ccw = c.ccw;
    HatchPath p;
    p.edges = {e};
    HatchEnt h;
    h.paths = {p};
    const auto loops = hatch_loops(h, 0.005);
    ASSERT_EQ(loops.size(), 1u);
    const auto& l = loops[0];
    // Implicit form in the ellipse's frame: u along the major axis.
    auto err = [](Vec2 v) {
      const double u = (v.y - 1) / 4, w = (v.x - 1) / 2;
      return std::fabs(std::sqrt(u * u + w * w) - 1) * 2;  // approx. distance
    };
    for (const auto& v : l) EXPECT_LT(err(v), 1e-9);
    // A start angle of 0 is the end of the major axis, (1,5).
    EXPECT_NEAR(l.front().y, 5, 1e-9);
    if (c.mid_y_sign != 0) {
      // The minor axis is the major rotated +90°: -x. Counter-clockwise
      // from the major end passes x < 1; clockwise passes x > 1.
      EXPECT_LT(c.mid_y_sign * (l[l.size() / 2].x - 1), -1.9);
    } else {
      EXPECT_GT(l.size(), 20u);
    }
  }
}

TEST(HatchLoops, RationalSplineIsExact) {
  // A quarter circle as a rational quadratic, closed by two lines.
  HatchEdge s;
  s.type = HatchEdge::Type::Spline;
  s.spline.degree = 2;
  s.spline.rational = true;
  // A middle weight of √0.5, which is cos 45°, makes this rational quadratic an exact quarter
  // circle of radius 3 from (3,0) to (0,3).
  s.spline.knots = {0, 0, 0, 1, 1, 1};
  s.spline.control_points = {{3, 0, 0}, {3, 3, 0}, {0, 3, 0}};
  s.spline.weights = {1, std::sqrt(0.5), 1};
  HatchPath p;
  p.edges = {s, line_edge({0, 3}, {0, 0}), line_edge({0, 0}, {3, 0})};
  HatchEnt h;
  h.paths = {p};
  const auto loops = hatch_loops(h, 0.002);
  ASSERT_EQ(loops.size(), 1u);
  Loop arc;
  for (const auto& v : loops[0]) {
    // Points with a coordinate of zero (the arc's two ends and the origin) are left out, so only
    // the curve's interior is tested.
    if (v.x > 1e-9 && v.y > 1e-9) arc.push_back(v);
  }
  ASSERT_GT(arc.size(), 5u);
  for (const auto& v : arc) EXPECT_NEAR(std::hypot(v.x, v.y), 3, 1e-9);
  for (std::size_t i = 0; i + 1 < arc.size(); ++i) {
    const Vec2 m{(arc[i].x + arc[i + 1].x) / 2, (arc[i].y + arc[i + 1].y) / 2};
    // Chords of a circle lie inside it, so the sag is 3 minus the midpoint radius, allowed 1% over
    // the tolerance.
    EXPECT_LE(3 - std::hypot(m.x, m.y), 0.002 * 1.01);
  }
}

TEST(HatchLoops, FitPointSplinePassesThroughItsPoints) {
  HatchEdge s;
  s.type = HatchEdge::Type::Spline;
  s.spline.fit_points = {{0, 0, 0}, {2, 3, 0}, {5, 1, 0}, {8, 4, 0}};
  HatchPath p;
  p.edges = {s, line_edge({8, 4}, {0, 0})};
  HatchEnt h;
  h.paths = {p};
  const auto loops = hatch_loops(h, 0.01);
  ASSERT_EQ(loops.size(), 1u);
  for (const auto& f : s.spline.fit_points) {
    double best = 1e9;
    // Each fit point must appear among the loop's vertices, to 1e-9.
    for (const auto& v : loops[0]) best = std::min(best, std::hypot(v.x - f.x, v.y - f.y));
    EXPECT_LT(best, 1e-9) << f.x << "," << f.y;
  }
  EXPECT_GT(loops[0].size(), 10u);  // curved, not the fit polygon
}

// Shoelace formula, wrapping the last point to the first. The result is positive for
// counter-clockwise loops; the 2×2 square gives 4.
double area(const Loop& l) {
  double a = 0;
  for (std::size_t i = 0; i < l.size(); ++i) {
    const Vec2 p = l[i], q = l[(i + 1) % l.size()];
    a += p.x * q.y - q.x * p.y;
  }
  return a / 2;
}

TEST(HatchLoops, EdgesStoredOutOfDirectionAreChained) {
  struct Case {
    const char* name;
    std::vector<HatchEdge> edges;
    double area;
  };
  HatchEdge half_circle;  // (0,1) round the left to (0,-1)
  half_circle.type = HatchEdge::Type::Arc;
  half_circle.radius = 1;
  half_circle.start_angle = 90;
  half_circle.end_angle = 270;
  // Edges given end to start must still chain into one closed loop. The square's area of 4 and the
  // half disk's π/2 only come out if they do.
  const Case cases[] = {
      {"in order", {line_edge({0, 0}, {2, 0}), line_edge({2, 0}, {2, 2}), line_edge({2, 2}, {0, 2}), line_edge({0, 2}, {0, 0})}, 4},
      {"some reversed", {line_edge({0, 0}, {2, 0}), line_edge({2, 2}, {2, 0}), line_edge({2, 2}, {0, 2}), line_edge({0, 0}, {0, 2})}, 4},
      {"first reversed", {line_edge({2, 0}, {0, 0}), line_edge({2, 0}, {2, 2}), line_edge({2, 2}, {0, 2}), line_edge({0, 2}, {0, 0})}, 4},
      {"arc and line", {line_edge({0, -1}, {0, 1}), half_circle}, kPi / 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HatchPath p;
    p.edges = c.edges;
    HatchEnt h;
    h.paths = {p};
    const auto loops = hatch_loops(h, 0.0005);
    ASSERT_EQ(loops.size(), 1u);
    // The absolute value is compared because the chained loop may come out in either orientation.
    EXPECT_NEAR(std::fabs(area(loops[0])), c.area, 0.01);
  }
}

// Three nested squares. Style 0 keeps all of them, style 1 keeps the outer and middle, and style 2
// keeps the outermost only. When flags are set they decide the count instead, so two loops flagged
// 1 are both kept under style 2.
TEST(HatchLoops, StyleKeepsLoopsByFlagsOrNesting) {
  struct Case {
    const char* name;
    int style;
    int flags_outer, flags_middle, flags_inner;
    std::size_t kept;
  };
  const Case cases[] = {
      {"normal keeps all", 0, 0, 0, 0, 3},
      {"outer by nesting", 1, 0, 0, 0, 2},
      {"ignore by nesting", 2, 0, 0, 0, 1},
      {"outer by flags", 1, 1, 16, 0, 2},
      {"ignore by flags", 2, 1, 16, 0, 1},
      // The flags name the loops to keep even when they are not nested.
      {"ignore keeps every external", 2, 1, 1, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HatchEnt h;
    h.style = c.style;
    // Inner loop listed first: order must not matter.
    h.paths = {square_path(4, 4, 6, 6, c.flags_inner), square_path(0, 0, 10, 10, c.flags_outer),
               square_path(2, 2, 8, 8, c.flags_middle)};
    const auto loops = hatch_loops(h, 0.01);
    EXPECT_EQ(loops.size(), c.kept);
    // The outermost square is always kept.
    bool outer = false;
    // The outermost square is recognised by its four points and by its second corner (10,0), which
    // also shows it was not resampled.
    for (const auto& l : loops) outer = outer || (l.size() == 4 && l[1].x == 10);
    EXPECT_TRUE(outer);
  }
}

// An empty path, a two-vertex polyline, a NaN vertex, a bulge of 1e300 and a spline with degree 99
// and falling knots, all at a tolerance of 1e-300. Any loop that comes back must still have 3 to
// 200000 finite points.
TEST(HatchLoops, DegenerateAndHostilePathsDoNotCrash) {
  HatchEnt h;
  HatchPath empty;
  HatchPath two = square_path(0, 0, 1, 1);
  two.vertices.resize(2);
  HatchPath nan = square_path(0, 0, 1, 1);
  nan.vertices[1].point.x = std::numeric_limits<double>::quiet_NaN();
  HatchPath huge_bulge = square_path(0, 0, 1, 1);
  huge_bulge.vertices[0].bulge = 1e300;
  HatchPath bad_spline;
  HatchEdge s;
  s.type = HatchEdge::Type::Spline;
  s.spline.degree = 99;
  s.spline.knots = {5, 4, 3};
  s.spline.control_points = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}};
  bad_spline.edges = {s};
  h.paths = {empty, two, nan, huge_bulge, bad_spline};
  const auto loops = hatch_loops(h, 1e-300);
  for (const auto& l : loops) {
    EXPECT_GE(l.size(), 3u);
    EXPECT_LE(l.size(), 200000u);
    for (const auto& v : l) EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
  }
}

// ---- Pattern lines --------------------------------------------------------

HatchEnt pattern(double angle, Vec2 base, Vec2 offset, std::vector<double> dashes) {
  // One pattern line, built from its angle, base point, offset between lines and dash elements.
  HatchEnt h;
  h.pattern_name = "TEST";
  h.pattern_lines = {{angle, base, offset, std::move(dashes)}};
  return h;
}

double total_length(const std::vector<Segment>& segs) {
  double t = 0;
  for (const auto& s : segs) t += std::hypot(s.b.x - s.a.x, s.b.y - s.a.y);
  return t;
}

TEST(HatchPattern, IslandsAreLeftOutByEvenOdd) {
  // A 10×10 square holding a 2×2 hole from 4 to 6.
  const std::vector<Loop> loops = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{4, 4}, {6, 4}, {6, 6}, {4, 6}}};
  struct Case {
    double angle;
    Vec2 offset;
    double length;
  };
  // Horizontal lines at y = 0.5 .. 9.5; two of them cross the hole.
  // Diagonal lines: the length is the area divided by the spacing.
  const Case cases[] = {{0, {0, 1}, 96}, {45, {-0.1 * std::sqrt(0.5), 0.1 * std::sqrt(0.5)}, 960}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.angle);
    const HatchEnt h = pattern(c.angle, {0.0, 0.5}, c.offset, {});
    bool truncated = true;
    const auto segs = hatch_pattern_segments(h, loops, 100000, truncated);
    EXPECT_FALSE(truncated);
    ASSERT_FALSE(segs.empty());
    EXPECT_NEAR(total_length(segs), c.length, c.angle == 0 ? 1e-9 : 2.0);
    for (const auto& s : segs) {
      for (double f : {0.001, 0.5, 0.999}) {
        const Vec2 p{s.a.x + (s.b.x - s.a.x) * f, s.a.y + (s.b.y - s.a.y) * f};
        // Points strictly inside the hole fail; points on its edge are allowed.
        EXPECT_FALSE(p.x > 4 + 1e-9 && p.x < 6 - 1e-9 && p.y > 4 + 1e-9 && p.y < 6 - 1e-9)
            << p.x << "," << p.y;
        EXPECT_TRUE(p.x > -1e-9 && p.x < 10 + 1e-9 && p.y > -1e-9 && p.y < 10 + 1e-9);
      }
    }
  }
}

TEST(HatchPattern, DashesKeepTheirPhaseAcrossSpansAndLines) {
  // One horizontal band with a hole; dashes of 1 and gaps of 1 measured
  // from the base point; each next line is shifted by 0.5 along.
  const std::vector<Loop> loops = {{{0.5, 0}, {9.5, 0}, {9.5, 2}, {0.5, 2}}, {{3.2, 0.2}, {5.7, 0.2}, {5.7, 1.8}, {3.2, 1.8}}};
  // The offset (0.5, 1) puts the next line at y = 1.5, shifted 0.5 along.
  const HatchEnt h = pattern(0, {0, 0.5}, {0.5, 1}, {1, -1});
  bool truncated = true;
  const auto segs = hatch_pattern_segments(h, loops, 1000, truncated);
  EXPECT_FALSE(truncated);
  std::vector<std::pair<double, double>> row0, row1;
  for (const auto& s : segs) {
    EXPECT_EQ(s.a.y, s.b.y);
    EXPECT_LE(s.a.x, s.b.x);
    (std::fabs(s.a.y - 0.5) < 1e-9 ? row0 : row1).push_back({s.a.x, s.b.x});
  }
  // Dashes [0,1], [2,3] … from x = 0, clipped to [0.5, 3.2] ∪ [5.7, 9.5]. The dash [4,5] falls
  // inside the hole, and the first dash is cut to start at 0.5.
  const std::vector<std::pair<double, double>> want0 = {{0.5, 1}, {2, 3}, {6, 7}, {8, 9}};
  ASSERT_EQ(row0.size(), want0.size());
  for (std::size_t i = 0; i < want0.size(); ++i) {
    EXPECT_NEAR(row0[i].first, want0[i].first, 1e-9);
    EXPECT_NEAR(row0[i].second, want0[i].second, 1e-9);
  }
  // Row 1 (y = 1.5): its dashes start at 0.5 + 2k.
  const std::vector<std::pair<double, double>> want1 = {{0.5, 1.5}, {2.5, 3.2}, {6.5, 7.5}, {8.5, 9.5}};
  ASSERT_EQ(row1.size(), want1.size());
  for (std::size_t i = 0; i < want1.size(); ++i) {
    EXPECT_NEAR(row1[i].first, want1[i].first, 1e-9);
    EXPECT_NEAR(row1[i].second, want1[i].second, 1e-9);
  }
}

TEST(HatchPattern, ZeroLengthElementsAreDots) {
  const std::vector<Loop> loops = {{{0.5, 0}, {4.5, 0}, {4.5, 1}, {0.5, 1}}};
  // With {0,-1} the dots fall at whole x. The offset of 10 leaves only the line y = 0.5 inside the
  // loop, so the dots at 1 to 4 are kept.
  const HatchEnt h = pattern(0, {0, 0.5}, {0, 10}, {0, -1});
  bool truncated = true;
  const auto segs = hatch_pattern_segments(h, loops, 1000, truncated);
  ASSERT_EQ(segs.size(), 4u);
  for (std::size_t i = 0; i < segs.size(); ++i) {
    EXPECT_EQ(segs[i].a.x, segs[i].b.x);
    EXPECT_EQ(segs[i].a.y, segs[i].b.y);
    EXPECT_NEAR(segs[i].a.x, double(i + 1), 1e-9);
  }
}

TEST(HatchPattern, StopsAtTheSegmentLimit) {
  const std::vector<Loop> loops = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
  // Ten lines of ten 0.5-long dashes give exactly 100 segments.
  const HatchEnt h = pattern(0, {0, 0.5}, {0, 1}, {0.5, -0.5});
  struct Case {
    std::size_t limit;
    std::size_t count;
    bool truncated;
  };
  // The flag is set only when segments are left out: a limit of 100 holds every segment, while a
  // limit of 0 is truncated at once.
  for (const auto& c : {Case{7, 7, true}, Case{99, 99, true}, Case{100, 100, false}, Case{0, 0, true}}) {
    SCOPED_TRACE(c.limit);
    // The flag starts opposite to the expected value, so the call has to set it.
    bool truncated = !c.truncated;
    const auto segs = hatch_pattern_segments(h, loops, c.limit, truncated);
    EXPECT_EQ(segs.size(), c.count);
    EXPECT_EQ(truncated, c.truncated);
  }
}

TEST(HatchPattern, DegenerateLinesEndQuickly) {
  const std::vector<Loop> loops = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    HatchEnt h;
    std::size_t max_count;
  };
  // Upper bounds only. With no spacing across the lines only the base line is drawn. Non-finite
  // input, or gaps alone, draw nothing. Near 1e17 adjacent doubles are 16 apart, so a step of 1
  // cannot reach the loop.
  const Case cases[] = {
      {"zero offset: the base line only", pattern(0, {0, 5}, {0, 0}, {}), 1},
      {"offset along the lines", pattern(0, {0, 5}, {3, 0}, {}), 1},
      {"NaN offset", pattern(0, {0, 5}, {nan, 1}, {}), 0},
      {"infinite angle", pattern(inf, {0, 5}, {0, 1}, {}), 0},
      {"gaps only", pattern(0, {0, 5}, {0, 1}, {-1, -2}), 0},
      {"tiny period", pattern(0, {0, 5}, {0, 1}, {1e-300, -1e-300}), 10},
      {"tiny spacing", pattern(0, {0, 5}, {0, 1e-300}, {}), 1},
      {"spacing below precision far away", pattern(0, {0, 1e17}, {0, 1}, {}), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool truncated = false;
    const auto segs = hatch_pattern_segments(c.h, loops, 1000000, truncated);
    EXPECT_LE(segs.size(), c.max_count);
    for (const auto& s : segs) EXPECT_TRUE(std::isfinite(s.a.x) && std::isfinite(s.b.y));
  }
  // A dense pattern over a large area is cut off, not computed for ever.
  bool truncated = false;
  // A spacing of 1e-9 over a height of 10 would need about 1e10 lines, so the call stops at the
  // limit and reports truncation.
  const HatchEnt dense = pattern(0, {0, 0}, {0, 1e-9}, {});
  const auto segs = hatch_pattern_segments(dense, loops, 1000, truncated);
  EXPECT_TRUE(truncated);
  EXPECT_EQ(segs.size(), 1000u);
}

TEST(HatchPattern, SolidHatchAndEmptyLoopsGiveNothing) {
  HatchEnt h = pattern(0, {0, 0}, {0, 1}, {});
  bool truncated = true;
  // With no loops, the result is empty and the flag is cleared.
  EXPECT_TRUE(hatch_pattern_segments(h, {}, 100, truncated).empty());
  EXPECT_FALSE(truncated);
  h.solid = true;
  // A solid hatch gives no pattern segments even with a valid loop.
  EXPECT_TRUE(hatch_pattern_segments(h, {{{0, 0}, {1, 0}, {1, 1}}}, 100, truncated).empty());
}

}  // namespace
}  // namespace velloran::engine::plot
