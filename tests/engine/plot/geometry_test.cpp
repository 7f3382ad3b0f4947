/*
 * Checks the plot geometry helpers against cases worked out by hand, each compared within a
 * tolerance. The helpers under test are bulge arcs turned into cubics, the object-to-world
 * transform built from an extrusion normal, path bounds taken from the curves, dash patterns laid
 * along subpaths, and splines turned into Bezier pieces or sampled points. expect_box compares a
 * bounding box, lines builds polyline paths, and cubic_point evaluates a cubic command so that
 * Bezier output can be checked against a sampled copy of the same spline.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/plot/plot_internal.h"

namespace velloran::engine::plot {
namespace {

using Op = PathCommand::Op;

// Compares all four edges of the box within tol and tags each failure with the case name.
void expect_box(const Box& b, double x0, double y0, double x1, double y1, double tol, const std::string& what) {
  EXPECT_NEAR(b.min_x, x0, tol) << what;
  EXPECT_NEAR(b.min_y, y0, tol) << what;
  EXPECT_NEAR(b.max_x, x1, tol) << what;
  EXPECT_NEAR(b.max_y, y1, tol) << what;
}

// The bulge is the tangent of a quarter of the swept angle, so tan(π/8) sweeps 90° and tan(3π/8)
// sweeps 270°. A positive sign runs counter-clockwise, so the arc from (0,0) to (2,0) with bulge 1
// dips to y = -1, and with bulge -1 it rises to y = 1.
TEST(Bulge, ArcsBendToTheSideTheSignGives) {
  struct Case {
    const char* what;
    Vec2 a, b;
    double bulge;
    Box box;
  };
  const Case cases[] = {
      {"half circle, counter-clockwise", {0, 0}, {2, 0}, 1, {0, -1, 2, 0}},
      {"half circle, clockwise", {0, 0}, {2, 0}, -1, {0, 0, 2, 1}},
      {"quarter circle", {1, 0}, {0, 1}, std::tan(M_PI / 8), {0, 0, 1, 1}},
      {"three quarters", {1, 0}, {0, -1}, std::tan(3 * M_PI / 8), {-1, -1, 1, 1}},
  };
  for (const auto& c : cases) {
    // The path opens with a Move to the arc's start because append_bulge only adds the curve,
    // which must end in a cubic landing on b to 1e-12.
    Path p{{Op::Move, {{c.a.x, c.a.y}}}};
    append_bulge(p, Affine{}, c.a, c.b, c.bulge);
    expect_box(path_bounds(p), c.box.min_x, c.box.min_y, c.box.max_x, c.box.max_y, 1e-3, c.what);
    EXPECT_EQ(p.back().op, Op::Cubic) << c.what;
    EXPECT_NEAR(p.back().p[2].x, c.b.x, 1e-12) << c.what;
    EXPECT_NEAR(p.back().p[2].y, c.b.y, 1e-12) << c.what;
  }
}

// A +z normal leaves the axes as they are, a -z normal mirrors x, and a +x normal sends x to +y
// and y to +z.
TEST(Ocs, ArbitraryAxisAlgorithm) {
  struct Case {
    Vec3 normal, x_image, y_image;
  };
  const Case cases[] = {
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
      {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},  // the usual mirrored 2D entity
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
  };
  for (const auto& c : cases) {
    Affine m = ocs_to_wcs(c.normal);
    // Images of the two in-plane unit axes, compared component by component.
    Vec3 x = m.apply({1, 0, 0}), y = m.apply({0, 1, 0});
    EXPECT_NEAR(x.x, c.x_image.x, 1e-12);
    EXPECT_NEAR(x.y, c.x_image.y, 1e-12);
    EXPECT_NEAR(x.z, c.x_image.z, 1e-12);
    EXPECT_NEAR(y.x, c.y_image.x, 1e-12);
    EXPECT_NEAR(y.y, c.y_image.y, 1e-12);
    EXPECT_NEAR(y.z, c.y_image.z, 1e-12);
  }
}

TEST(PathBounds, UsesTheCurvesNotTheirControlPoints) {
  Path circle;
  // A circle centred at (1,1) with radius 2, swept a full turn counter-clockwise, so its box runs
  // from -1 to 3 on both axes.
  append_arc(circle, Affine{}, 1, 1, 2, 0, 2 * M_PI, true);
  EXPECT_EQ(circle.size(), 5u);  // a move and four quarter arcs
  expect_box(path_bounds(circle), -1, -1, 3, 3, 1e-9, "circle");
  // A quarter arc's control points reach beyond the arc's own box.
  Path quarter;
  // A quarter of the unit circle from angle 0 to π/2 must bound exactly to the unit square.
  append_arc(quarter, Affine{}, 0, 0, 1, 0, M_PI / 2, true);
  expect_box(path_bounds(quarter), 0, 0, 1, 1, 1e-9, "quarter");
}

// Each inner list becomes one subpath: its first point is a Move and the rest are Lines. An empty
// inner list adds nothing.
Path lines(std::initializer_list<std::initializer_list<Point>> subpaths) {
  Path p;
  for (const auto& s : subpaths) {
    bool first = true;
    for (const auto& q : s) {
      p.push_back({first ? Op::Move : Op::Line, {q}});
      first = false;
    }
  }
  return p;
}

// Positive elements are dashes, negative ones gaps and zero ones dots. Leftover length is shared
// by the two end dashes. For example, a length of 10 with {2,-1} fits three dashes and two gaps
// (8), and the spare 2 widens each end dash by 1. The corner case splits its spare 1 the same way,
// 0.5 to each end.
TEST(DashPath, LaysThePatternAlongEachSubpath) {
  struct Case {
    const char* what;
    Path input;
    std::vector<double> pattern;
    Path expected;
  };
  const Case cases[] = {
      {"the ends are dashes, lengthened alike",
       lines({{{0, 0}, {10, 0}}}),
       {2, -1},
       lines({{{0, 0}, {3, 0}}, {{4, 0}, {6, 0}}, {{7, 0}, {10, 0}}})},
      {"whole patterns fit exactly",
       lines({{{0, 0}, {8, 0}}}),
       {2, -1},
       lines({{{0, 0}, {2, 0}}, {{3, 0}, {5, 0}}, {{6, 0}, {8, 0}}})},
      {"a dash turns the corner",
       lines({{{0, 0}, {2, 0}, {2, 4}}}),
       {2, -1},
       lines({{{0, 0}, {2, 0}, {2, 0.5}}, {{2, 1.5}, {2, 4}}})},
      {"dots are short strokes",
       lines({{{0, 0}, {2.5, 0}}}),
       {0, -1},
       lines({{{0, 0}, {0.1, 0}}, {{1, 0}, {1.1, 0}}, {{2, 0}, {2.1, 0}}})},
      {"shorter than one pattern: whole", lines({{{0, 0}, {2, 0}}}), {2, -1}, lines({{{0, 0}, {2, 0}}})},
      {"each subpath starts the pattern afresh",
       lines({{{0, 0}, {3, 0}}, {{0, 1}, {3, 1}}}),
       {1, -1},
       lines({{{0, 0}, {1, 0}}, {{2, 0}, {3, 0}}, {{0, 1}, {1, 1}}, {{2, 1}, {3, 1}}})},
      {"too fine: continuous", lines({{{0, 0}, {1e6, 0}}}), {1, -1}, lines({{{0, 0}, {1e6, 0}}})},
  };
  for (const auto& c : cases) {
    DashPattern pattern;
    pattern.elements = c.pattern;
    // The pattern length is the sum of absolute element sizes, so {2,-1} gives 3.
    for (double e : c.pattern) pattern.length += std::fabs(e);
    // The case "too fine" expects the line left whole: 1e6 over a period of 2 is 500000 repeats,
    // far more than the 10000 passed here.
    Path out = dash_path(c.input, pattern, 0.1, 10000);
    // Asserted rather than expected so that the indexing below stays inside both paths.
    ASSERT_EQ(out.size(), c.expected.size()) << c.what;
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].op, c.expected[i].op) << c.what << " #" << i;
      // Only p[0] is compared because every expected command is a Move or a Line.
      EXPECT_NEAR(out[i].p[0].x, c.expected[i].p[0].x, 1e-9) << c.what << " #" << i;
      EXPECT_NEAR(out[i].p[0].y, c.expected[i].p[0].y, 1e-9) << c.what << " #" << i;
    }
  }
}

// A pattern of two dashes in a row (as some drawings store it) on zigzags
// whose lengths add up with rounding: the walk must end at the end of every
// subpath, drawing no more than the subpath itself.
TEST(Dashes, RoundingAtTheEndOfASubpathEndsTheWalk) {
  DashPattern pattern;
  // Both elements are positive, so the pattern is two dashes with no gap between them.
  pattern.elements = {4.4088560180334477, 0.281416341576603};
  pattern.length = pattern.elements[0] + pattern.elements[1];
  for (int k = 1; k <= 200; ++k) {
    Path input;
    double length = 0;
    for (int i = 0; i <= 7; ++i) {
      // Eight points zigzag with an x step of 0.1·√2 and a height of 0.01·k, so k widens the
      // zigzag over 200 runs.
      const Point p{i * 0.1 * std::sqrt(2.0), (i % 2) * 0.01 * k};
      if (i > 0) length += std::hypot(p.x - input.back().p[0].x, p.y - input.back().p[0].y);
      input.push_back({i == 0 ? PathCommand::Op::Move : PathCommand::Op::Line, {p}});
    }
    const Path out = dash_path(input, pattern, 0.1, 10000);
    double drawn = 0;
    // Only Line commands add to the drawn length, since a Move starts a new dash without drawing.
    for (std::size_t i = 1; i < out.size(); ++i) {
      if (out[i].op == PathCommand::Op::Line) {
        drawn += std::hypot(out[i].p[0].x - out[i - 1].p[0].x, out[i].p[0].y - out[i - 1].p[0].y);
      }
    }
    // Caps the command count so that a walk which fails to end at a subpath's end shows up as a
    // failure.
    ASSERT_LE(out.size(), 64u) << k;
    EXPECT_LE(drawn, length + 1e-9) << k;
  }
}

TEST(Spline, ClampedCubicPassesItsEndsAndBendsLikeItsBezier) {
  // A clamped cubic with knots 0000 1111 is its own Bezier. Its top is y(0.5) = 2·(0.375 + 0.375)
  // = 1.5.
  SplineEnt s;
  s.degree = 3;
  s.control_points = {{0, 0, 0}, {1, 2, 0}, {3, 2, 0}, {4, 0, 0}};
  s.knots = {0, 0, 0, 0, 1, 1, 1, 1};
  Path p;
  ASSERT_TRUE(append_spline(p, Affine{}, s));
  expect_box(path_bounds(p), 0, 0, 4, 1.5, 1e-6, "nurbs");
  // Rational: equal weights change nothing; a heavy middle pulls the curve.
  s.weights = {1, 5, 5, 1};
  Path w;
  ASSERT_TRUE(append_spline(w, Affine{}, s));
  EXPECT_GT(path_bounds(w).max_y, 1.6);

  SplineEnt fit;
  // A fit-point spline must pass through its points, so the first cubic ends at the middle point
  // (1,1) and the last at (2,0).
  fit.fit_points = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}};
  Path f;
  ASSERT_TRUE(append_spline(f, Affine{}, fit));
  EXPECT_NEAR(f.back().p[2].x, 2, 1e-12);
  EXPECT_NEAR(f[1].p[2].y, 1, 1e-12);  // through the middle fit point

  SplineEnt broken;
  // A NaN coordinate makes append_spline report failure.
  broken.control_points = {{0, 0, 0}, {NAN, 1, 0}, {2, 0, 0}};
  Path b;
  EXPECT_FALSE(append_spline(b, Affine{}, broken));
}

}  // namespace
}  // namespace velloran::engine::plot

namespace velloran::engine::plot {
namespace {

// A cubic point of a path at parameter t of command `i`.
Point cubic_point(const Path& p, std::size_t i, double t) {
  // The cubic starts where the previous command ends: p[2] of a cubic, otherwise p[0]. The index i
  // must therefore be at least 1.
  Point a = p[i - 1].op == PathCommand::Op::Cubic ? p[i - 1].p[2] : p[i - 1].p[0];
  const PathCommand& c = p[i];
  double u = 1 - t;
  // The Bernstein form of a cubic with the start a and the control and end points c.p[0..2].
  return {u * u * u * a.x + 3 * u * u * t * c.p[0].x + 3 * u * t * t * c.p[1].x + t * t * t * c.p[2].x,
          u * u * u * a.y + 3 * u * u * t * c.p[0].y + 3 * u * t * t * c.p[1].y + t * t * t * c.p[2].y};
}

// Interior knots split a clamped spline into one Bezier piece per non-empty span. For example,
// knots 0000 1 3 4444 give the spans [0,1], [1,3] and [3,4], so 3 pieces. Repeated knots such as
// 0000 11 2222 give 2. The degree-2 cases are read back as cubics by cubic_point.
TEST(Spline, ClampedSplinesBecomeExactBezierPieces) {
  struct Case {
    int degree;
    std::vector<Vec3> points;
    std::vector<double> knots;
    std::size_t pieces;
  };
  const Case cases[] = {
      {3, {{0, 0, 0}, {1, 3, 0}, {3, -1, 0}, {5, 2, 0}, {7, 0, 0}}, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, 2},
      {3, {{0, 0, 0}, {1, 3, 0}, {3, -1, 0}, {5, 2, 0}, {7, 0, 0}, {8, 1, 0}}, {0, 0, 0, 0, 1, 3, 4, 4, 4, 4}, 3},
      {2, {{0, 0, 0}, {2, 4, 0}, {4, 0, 0}, {6, 3, 0}}, {0, 0, 0, 1, 2, 2, 2}, 2},
      // Interior knots already of some multiplicity: raised the rest of the way.
      {3, {{0, 0, 0}, {1, 3, 0}, {3, -1, 0}, {5, 2, 0}, {7, 0, 0}, {8, 1, 0}}, {0, 0, 0, 0, 1, 1, 2, 2, 2, 2}, 2},
      {2, {{0, 0, 0}, {2, 4, 0}, {4, 0, 0}, {6, 3, 0}, {7, 1, 0}}, {0, 0, 0, 1, 1, 2, 2, 2}, 2},
      {3, {{0, 0, 0}, {1, 3, 0}, {3, -1, 0}, {5, 2, 0}, {7, 0, 0}, {8, 1, 0}, {9, 4, 0}},
       {0, 0, 0, 0, 0.5, 2, 2, 3, 3, 3, 3}, 3},
  };
  for (const auto& c : cases) {
    SplineEnt exact;
    exact.degree = c.degree;
    exact.control_points = c.points;
    exact.knots = c.knots;
    Path bez;
    ASSERT_TRUE(append_spline(bez, Affine{}, exact));
    // One leading Move plus one cubic per piece.
    ASSERT_EQ(bez.size(), 1 + c.pieces) << c.degree;
    // The same curve evaluated point by point (weights a hair apart make
    // it rational, which is sampled): both agree at every piece's end and
    // middle.
    SplineEnt sampled = exact;
    // Unequal weights make the spline rational. append_spline samples it into points, which gives
    // an independent reference for the same curve.
    sampled.weights.assign(c.points.size(), 1.0);
    sampled.weights.back() = 1 + 1e-12;
    Path poly;
    ASSERT_TRUE(append_spline(poly, Affine{}, sampled));
    // This assumes the samples are spread evenly over the knot spans, so piece n at t falls on
    // index (n-1)·per_span + t·per_span. The first sample, at index 0, is the spline's start.
    std::size_t per_span = (poly.size() - 1) / c.pieces;
    for (std::size_t piece = 1; piece <= c.pieces; ++piece) {
      for (double t : {0.5, 1.0}) {
        Point b = cubic_point(bez, piece, t);
        Point s = poly[(piece - 1) * per_span + static_cast<std::size_t>(t * per_span)].p[0];
        EXPECT_NEAR(b.x, s.x, 1e-6) << c.degree << " piece " << piece << " t " << t;
        EXPECT_NEAR(b.y, s.y, 1e-6) << c.degree << " piece " << piece << " t " << t;
      }
    }
  }
}

}  // namespace
}  // namespace velloran::engine::plot
