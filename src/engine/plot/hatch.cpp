#include "engine/plot/hatch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "engine/geom/geom.h"

namespace velloran::engine::plot {
namespace {

using geom::kPi;

// A hostile file may ask for arcs with a tiny tolerance or splines with
// millions of spans: every curve and every loop has a point budget.
constexpr std::size_t kMaxPointsPerCurve = 4096;
constexpr std::size_t kMaxPointsPerLoop = 200000;
constexpr int kMaxSplineDegree = 11;
constexpr std::size_t kMaxNestedLoops = 2000;
// Pattern lines crossed in one hatch, counted whether they hit the area or
// not; beyond it the result is truncated rather than computed for hours.
constexpr std::int64_t kMaxScanLines = 2000000;
// All loops of one hatch together, and the edge tests of the scan: beyond
// these a hostile hatch is cut short.
constexpr std::size_t kMaxPointsPerHatch = 2000000;
constexpr std::int64_t kMaxEdgeTests = 200000000;
constexpr std::size_t kMaxContainmentWork = 50000000;

bool finite(Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }
Vec2 add(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
Vec2 sub(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
Vec2 mul(Vec2 a, double s) { return {a.x * s, a.y * s}; }
double dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
double len(Vec2 a) { return std::hypot(a.x, a.y); }

void push_point(Loop& loop, Vec2 p) {
  if (!finite(p) || loop.size() >= kMaxPointsPerLoop) return;
  if (!loop.empty()) {
    const Vec2 q = loop.back();
    if (q.x == p.x && q.y == p.y) return;
  }
  loop.push_back(p);
}

// Segments for an arc of `radius` spanning `sweep` radians so that the
// chord stays within `tolerance` of the arc.
std::size_t arc_segments(double radius, double sweep, double tolerance) {
  sweep = std::fabs(sweep);
  if (!(radius > 0) || !std::isfinite(radius) || !(sweep > 0)) return 1;
  const double tol = std::clamp(tolerance, radius * 1e-6, radius);
  const double step = 2.0 * std::acos(std::max(-1.0, 1.0 - tol / radius));
  if (!(step > 0)) return kMaxPointsPerCurve;
  const double n = std::ceil(sweep / step);
  if (!(n < double(kMaxPointsPerCurve))) return kMaxPointsPerCurve;
  return std::max<std::size_t>(1, std::size_t(n));
}

// Appends the arc from angle a0 sweeping `sweep` radians (negative:
// clockwise), end point included, start point too when `with_start`.
void append_arc(Loop& loop, Vec2 c, double r, double a0, double sweep, double tolerance, bool with_start) {
  const std::size_t n = arc_segments(r, sweep, tolerance);
  for (std::size_t i = with_start ? 0 : 1; i <= n; ++i) {
    const double a = a0 + sweep * double(i) / double(n);
    push_point(loop, {c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
}

// The arc between two polyline vertices: bulge = tan(included angle / 4),
// positive counter-clockwise.
void append_bulge(Loop& loop, Vec2 p0, Vec2 p1, double bulge, double tolerance) {
  const Vec2 d = sub(p1, p0);
  const double chord = len(d);
  if (!std::isfinite(bulge) || std::fabs(bulge) < 1e-12 || !(chord > 0)) {
    push_point(loop, p1);
    return;
  }
  bulge = std::clamp(bulge, -1e6, 1e6);
  const double theta = 4.0 * std::atan(bulge);
  const double r = chord / (2.0 * std::sin(std::fabs(theta) / 2.0));
  // The centre lies on the chord's perpendicular bisector, at distance
  // (chord/2)·cot(theta/2), towards the left for a counter-clockwise arc.
  const Vec2 m = mul(add(p0, p1), 0.5);
  const Vec2 left{-d.y / chord, d.x / chord};
  const double h = (chord / 2.0) / std::tan(theta / 2.0);
  const Vec2 c = add(m, mul(left, h));
  const double a0 = std::atan2(p0.y - c.y, p0.x - c.x);
  append_arc(loop, c, r, a0, theta, tolerance, false);
  // The last point is the vertex itself, not its rounded copy.
  if (!loop.empty()) loop.back() = p1;
}

double deg2rad(double d) { return d * kPi / 180.0; }

// Counter-clockwise sweep from a to b in (0, 2π]; a full turn when they meet.
double ccw_sweep(double a, double b) {
  double s = std::fmod(b - a, 2.0 * kPi);
  if (s <= 1e-12) s += 2.0 * kPi;
  return s;
}

// Arc edge. A clockwise arc is stored with its angles mirrored about the
// x axis: the curve runs clockwise from -start to -end.
void append_arc_edge(Loop& loop, const HatchEdge& e, double tolerance) {
  if (!finite(e.center) || !std::isfinite(e.radius) || !std::isfinite(e.start_angle) ||
      !std::isfinite(e.end_angle)) {
    return;
  }
  const double r = std::fabs(e.radius);
  const double a0 = deg2rad(std::fmod(e.start_angle, 360.0));
  const double a1 = deg2rad(std::fmod(e.end_angle, 360.0));
  const bool full = std::fabs(e.end_angle - e.start_angle) >= 360.0 - 1e-9;
  const double sweep = full ? 2.0 * kPi : ccw_sweep(a0, a1);
  if (e.ccw) {
    append_arc(loop, e.center, r, a0, sweep, tolerance, true);
  } else {
    append_arc(loop, e.center, r, -a0, -sweep, tolerance, true);
  }
}

void append_ellipse_edge(Loop& loop, const HatchEdge& e, double tolerance) {
  if (!finite(e.center) || !finite(e.major_axis) || !std::isfinite(e.ratio) || !std::isfinite(e.start_angle) ||
      !std::isfinite(e.end_angle)) {
    return;
  }
  const Vec2 major = e.major_axis;
  const Vec2 minor{-major.y * e.ratio, major.x * e.ratio};
  const double a0 = deg2rad(std::fmod(e.start_angle, 360.0));
  const double a1 = deg2rad(std::fmod(e.end_angle, 360.0));
  const bool full = std::fabs(e.end_angle - e.start_angle) >= 360.0 - 1e-9;
  const double sweep = full ? 2.0 * kPi : ccw_sweep(a0, a1);
  // The chord error of an ellipse is at most that of its circumscribed
  // circle for the same parameter step.
  const double r = std::max(len(major), len(minor));
  const std::size_t n = arc_segments(r, sweep, tolerance);
  const double sign = e.ccw ? 1.0 : -1.0;
  for (std::size_t i = 0; i <= n; ++i) {
    const double t = sign * (a0 + sweep * double(i) / double(n));
    push_point(loop, add(e.center, add(mul(major, std::cos(t)), mul(minor, std::sin(t)))));
  }
}

// ---- Splines ------------------------------------------------------------

struct Nurbs {
  int degree = 3;
  std::vector<double> knots;
  std::vector<Vec2> points;
  std::vector<double> weights;  // one per point
};

// A clamped uniform knot vector for `n` control points.
std::vector<double> clamped_knots(std::size_t n, int degree) {
  std::vector<double> k;
  const std::size_t spans = n - std::size_t(degree);
  for (int i = 0; i <= degree; ++i) k.push_back(0);
  for (std::size_t i = 1; i < spans; ++i) k.push_back(double(i));
  for (int i = 0; i <= degree; ++i) k.push_back(double(spans));
  return k;
}

Vec2 nurbs_point(const Nurbs& s, double u) {
  const int p = s.degree;
  const std::size_t n = s.points.size();
  // The span: knots[k] <= u < knots[k+1] with p <= k < n.
  std::size_t k;
  if (u >= s.knots[n]) {
    k = n - 1;
  } else {
    const auto it = std::upper_bound(s.knots.begin() + p, s.knots.begin() + std::ptrdiff_t(n) + 1, u);
    k = std::size_t(it - s.knots.begin()) - 1;
    k = std::clamp<std::size_t>(k, std::size_t(p), n - 1);
  }
  // de Boor in homogeneous coordinates.
  double x[kMaxSplineDegree + 1], y[kMaxSplineDegree + 1], w[kMaxSplineDegree + 1];
  for (int j = 0; j <= p; ++j) {
    const std::size_t i = k - std::size_t(p) + std::size_t(j);
    w[j] = s.weights[i];
    x[j] = s.points[i].x * w[j];
    y[j] = s.points[i].y * w[j];
  }
  for (int r = 1; r <= p; ++r) {
    for (int j = p; j >= r; --j) {
      const std::size_t i = k - std::size_t(p) + std::size_t(j);
      const double den = s.knots[i + std::size_t(p) - std::size_t(r) + 1] - s.knots[i];
      const double a = den > 0 ? (u - s.knots[i]) / den : 0.0;
      x[j] = (1 - a) * x[j - 1] + a * x[j];
      y[j] = (1 - a) * y[j - 1] + a * y[j];
      w[j] = (1 - a) * w[j - 1] + a * w[j];
    }
  }
  if (!(std::fabs(w[p]) > 0)) return {std::numeric_limits<double>::quiet_NaN(), 0};
  return {x[p] / w[p], y[p] / w[p]};
}

// Flattens a parametric curve on [t0, t1] by halving each piece until its
// midpoint lies within `tolerance` of the chord (bounded depth).
template <class F>
void flatten_curve(Loop& loop, const F& f, double t0, double t1, std::size_t pieces, double tolerance) {
  struct Item {
    double a, b;
    Vec2 pa, pb;
    int depth;
  };
  pieces = std::clamp<std::size_t>(pieces, 1, kMaxPointsPerCurve);
  const double tol = tolerance > 0 ? tolerance : 1e-9;
  std::size_t budget = kMaxPointsPerCurve * 4;
  Vec2 prev = f(t0);
  push_point(loop, prev);
  for (std::size_t i = 1; i <= pieces; ++i) {
    const double a = t0 + (t1 - t0) * double(i - 1) / double(pieces);
    const double b = t0 + (t1 - t0) * double(i) / double(pieces);
    const Vec2 pb = f(b);
    // Depth-first, left half first, so the points come out in order.
    std::vector<Item> stack{{a, b, prev, pb, 0}};
    while (!stack.empty()) {
      Item it = stack.back();
      stack.pop_back();
      const double m = 0.5 * (it.a + it.b);
      const Vec2 pm = f(m);
      const Vec2 chord = sub(it.pb, it.pa);
      const double cl = len(chord);
      const Vec2 off = sub(pm, it.pa);
      const double dev = cl > 0 ? std::fabs(chord.x * off.y - chord.y * off.x) / cl : len(off);
      if (it.depth < 10 && budget > 0 && dev > tol) {
        --budget;
        stack.push_back({m, it.b, pm, it.pb, it.depth + 1});
        stack.push_back({it.a, m, it.pa, pm, it.depth + 1});
      } else {
        push_point(loop, it.pb);
      }
    }
    prev = pb;
  }
}

// Natural cubic (or end-tangent clamped) interpolation through fit points,
// parameterised by chord length, converted to Bézier spans.
void append_fit_spline(Loop& loop, const SplineEnt& s, double tolerance) {
  std::vector<Vec2> q;
  for (const auto& p : s.fit_points) {
    const Vec2 v{p.x, p.y};
    if (!finite(v)) continue;
    if (!q.empty() && q.back().x == v.x && q.back().y == v.y) continue;
    q.push_back(v);
  }
  if (q.size() > kMaxPointsPerLoop) q.resize(kMaxPointsPerLoop);
  if (q.size() < 2) {
    for (const auto& v : q) push_point(loop, v);
    return;
  }
  const std::size_t n = q.size();
  std::vector<double> h(n - 1);
  for (std::size_t i = 0; i + 1 < n; ++i) h[i] = std::max(len(sub(q[i + 1], q[i])), 1e-12);
  // Derivatives d[i] at the points from the tridiagonal system of C2
  // continuity (natural ends: zero second derivative, or given tangents).
  std::vector<Vec2> d(n);
  std::vector<double> diag(n), upper(n), lower(n);
  std::vector<Vec2> rhs(n);
  auto tangent = [](const std::optional<Vec3>& t) -> std::optional<Vec2> {
    if (!t) return std::nullopt;
    const Vec2 v{t->x, t->y};
    const double l = len(v);
    if (!finite(v) || !(l > 0)) return std::nullopt;
    return mul(v, 1.0 / l);
  };
  const auto t0 = tangent(s.start_tangent);
  const auto t1 = tangent(s.end_tangent);
  for (std::size_t i = 0; i < n; ++i) {
    if (i == 0) {
      if (t0) {
        diag[i] = 1, upper[i] = 0, rhs[i] = *t0;
      } else {
        diag[i] = 2, upper[i] = 1, rhs[i] = mul(sub(q[1], q[0]), 3.0 / h[0]);
      }
    } else if (i == n - 1) {
      if (t1) {
        diag[i] = 1, lower[i] = 0, rhs[i] = *t1;
      } else {
        lower[i] = 1, diag[i] = 2, rhs[i] = mul(sub(q[i], q[i - 1]), 3.0 / h[i - 1]);
      }
    } else {
      lower[i] = 1.0 / h[i - 1];
      diag[i] = 2.0 / h[i - 1] + 2.0 / h[i];
      upper[i] = 1.0 / h[i];
      rhs[i] = add(mul(sub(q[i], q[i - 1]), 3.0 / (h[i - 1] * h[i - 1])),
                   mul(sub(q[i + 1], q[i]), 3.0 / (h[i] * h[i])));
    }
  }
  // Given tangents are used as unit vectors: with a chord-length parameter
  // the curve's speed is close to one.
  // Thomas algorithm.
  for (std::size_t i = 1; i < n; ++i) {
    const double m = lower[i] / diag[i - 1];
    diag[i] -= m * upper[i - 1];
    rhs[i] = sub(rhs[i], mul(rhs[i - 1], m));
  }
  d[n - 1] = mul(rhs[n - 1], 1.0 / diag[n - 1]);
  for (std::size_t i = n - 1; i-- > 0;) d[i] = mul(sub(rhs[i], mul(d[i + 1], upper[i])), 1.0 / diag[i]);
  push_point(loop, q[0]);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const Vec2 b0 = q[i], b3 = q[i + 1];
    const Vec2 b1 = add(b0, mul(d[i], h[i] / 3.0));
    const Vec2 b2 = sub(b3, mul(d[i + 1], h[i] / 3.0));
    auto bez = [&](double t) {
      const double u = 1 - t;
      return add(add(mul(b0, u * u * u), mul(b1, 3 * u * u * t)), add(mul(b2, 3 * u * t * t), mul(b3, t * t * t)));
    };
    flatten_curve(loop, bez, 0.0, 1.0, 2, tolerance);
  }
}

void append_spline(Loop& loop, const SplineEnt& s, double tolerance) {
  Nurbs c;
  c.degree = std::clamp(s.degree, 1, kMaxSplineDegree);
  for (const auto& p : s.control_points) c.points.push_back({p.x, p.y});
  if (c.points.size() > kMaxPointsPerLoop) c.points.resize(kMaxPointsPerLoop);
  if (c.points.size() < 2 || std::any_of(c.points.begin(), c.points.end(), [](Vec2 p) { return !finite(p); })) {
    if (!s.fit_points.empty()) append_fit_spline(loop, s, tolerance);
    return;
  }
  const std::size_t n = c.points.size();
  if (std::size_t(c.degree) >= n) c.degree = int(n) - 1;
  c.weights.assign(n, 1.0);
  if (s.weights.size() == n) {
    bool ok = true;
    for (double w : s.weights) ok = ok && std::isfinite(w) && w > 0;
    if (ok) c.weights = s.weights;
  }
  c.knots = s.knots;
  const std::size_t want = n + std::size_t(c.degree) + 1;
  bool knots_ok = c.knots.size() == want;
  for (std::size_t i = 0; knots_ok && i < c.knots.size(); ++i) {
    knots_ok = std::isfinite(c.knots[i]) && (i == 0 || c.knots[i] >= c.knots[i - 1]);
  }
  if (knots_ok) knots_ok = c.knots[n] > c.knots[std::size_t(c.degree)];
  if (!knots_ok) c.knots = clamped_knots(n, c.degree);
  const double u0 = c.knots[std::size_t(c.degree)], u1 = c.knots[n];
  // Start with a few pieces per span, then refine by the midpoint test.
  const std::size_t pieces = std::min<std::size_t>((n - std::size_t(c.degree)) * 4, kMaxPointsPerCurve);
  flatten_curve(loop, [&](double u) { return nurbs_point(c, u); }, u0, u1, pieces, tolerance);
}

Loop path_loop(const HatchPath& path, double tolerance, bool& cut) {
  Loop loop;
  if (path.is_polyline) {
    const auto& v = path.vertices;
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (!finite(v[i].point)) continue;
      if (loop.empty()) {
        push_point(loop, v[i].point);
        continue;
      }
      // The bulge belongs to the segment that starts at the previous vertex.
      std::size_t prev = i;
      while (prev-- > 0 && !finite(v[prev].point)) {
      }
      append_bulge(loop, loop.back(), v[i].point, v[prev].bulge, tolerance);
    }
    if (!v.empty() && loop.size() >= 2) {
      // The closing segment, with the last vertex's bulge.
      std::size_t last = v.size();
      while (last-- > 0 && !finite(v[last].point)) {
      }
      if (v[last].bulge != 0) append_bulge(loop, loop.back(), loop.front(), v[last].bulge, tolerance);
    }
  } else {
    // Each edge flattened on its own, then chained: writers do not always
    // store the edges head to tail, and a reversed edge would fold the loop.
    std::vector<Loop> parts;
    std::size_t total = 0;
    for (const auto& e : path.edges) {
      Loop part;
      switch (e.type) {
        case HatchEdge::Type::Line:
          push_point(part, e.start);
          push_point(part, e.end);
          break;
        case HatchEdge::Type::Arc:
          append_arc_edge(part, e, tolerance);
          break;
        case HatchEdge::Type::Ellipse:
          append_ellipse_edge(part, e, tolerance);
          break;
        case HatchEdge::Type::Spline:
          append_spline(part, e.spline, tolerance);
          break;
      }
      if (part.empty()) continue;
      total += part.size();
      if (total > kMaxPointsPerLoop) {
        cut = true;
        break;
      }
      parts.push_back(std::move(part));
    }
    auto dist = [](Vec2 a, Vec2 b) { return len(sub(a, b)); };
    if (parts.size() >= 2) {
      // The first edge turns to meet the second one.
      const Loop& next = parts[1];
      const double keep = std::min(dist(parts[0].back(), next.front()), dist(parts[0].back(), next.back()));
      const double flip = std::min(dist(parts[0].front(), next.front()), dist(parts[0].front(), next.back()));
      if (flip < keep) std::reverse(parts[0].begin(), parts[0].end());
    }
    for (auto& part : parts) {
      if (!loop.empty() && dist(loop.back(), part.back()) < dist(loop.back(), part.front())) {
        std::reverse(part.begin(), part.end());
      }
      for (const auto& p : part) push_point(loop, p);
    }
  }
  // Closed: drop the repeated first point.
  while (loop.size() >= 2 && loop.back().x == loop.front().x && loop.back().y == loop.front().y) loop.pop_back();
  return loop;
}

using geom::Box;

bool point_in_loop(const Loop& loop, Vec2 p) {
  bool in = false;
  for (std::size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
    const Vec2 a = loop[i], b = loop[j];
    if ((a.y > p.y) != (b.y > p.y)) {
      const double x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
      if (p.x < x) in = !in;
    }
  }
  return in;
}

// How many of the other loops contain loop `i` (tested at its vertices by
// majority, so a shared boundary point does not decide alone).
std::vector<int> nesting_depths(const std::vector<Loop>& loops, bool& cut) {
  std::vector<Box> boxes(loops.size());
  for (std::size_t i = 0; i < loops.size(); ++i) {
    for (const auto& p : loops[i]) boxes[i].add(p);
  }
  std::vector<int> depth(loops.size(), 0);
  // Containment is quadratic in the number of loops: beyond this many all
  // loops count as outer ones (drawn as with the normal style).
  if (loops.size() > kMaxNestedLoops) {
    cut = true;
    return depth;
  }
  std::size_t work = 0;
  for (std::size_t i = 0; i < loops.size(); ++i) {
    for (std::size_t j = 0; j < loops.size(); ++j) {
      if (i == j || !boxes[j].contains(boxes[i])) continue;
      work += loops[j].size();
      if (work > kMaxContainmentWork) {
        cut = true;
        return depth;
      }
      const std::size_t samples = std::min<std::size_t>(loops[i].size(), 5);
      int inside = 0;
      for (std::size_t s = 0; s < samples; ++s) {
        if (point_in_loop(loops[j], loops[i][s * loops[i].size() / samples])) ++inside;
      }
      if (2 * inside > int(samples)) ++depth[i];
    }
  }
  return depth;
}

}  // namespace

std::vector<Loop> hatch_loops(const HatchEnt& hatch, double tolerance, bool* cut) {
  if (!(tolerance > 0) || !std::isfinite(tolerance)) tolerance = 0.01;
  bool short_cut = false;
  bool& was_cut = cut ? *cut : short_cut;
  was_cut = false;
  std::vector<Loop> loops;
  std::vector<int> flags;
  std::size_t points = 0;
  for (const auto& path : hatch.paths) {
    Loop loop = path_loop(path, tolerance, was_cut);
    // A loop at its point bound was cut short (push_point stops there).
    if (loop.size() >= kMaxPointsPerLoop) was_cut = true;
    if (loop.size() < 3) continue;
    points += loop.size();
    if (points > kMaxPointsPerHatch) {
      was_cut = true;
      break;
    }
    loops.push_back(std::move(loop));
    flags.push_back(path.flags);
  }
  if (hatch.style != 1 && hatch.style != 2) return loops;

  // Style 1 keeps the outer boundary and the first ring of islands, style 2
  // only the outer boundary. Writers mark the outer boundary "external"
  // (bit 1) and the first islands "outermost" (bit 16); without the marks
  // the nesting depth decides.
  constexpr int kExternal = 1, kOutermost = 16;
  const bool marked_external = std::any_of(flags.begin(), flags.end(), [](int f) { return f & kExternal; });
  const bool marked_outermost = std::any_of(flags.begin(), flags.end(), [](int f) { return f & kOutermost; });
  std::vector<int> depth;
  if (!marked_external || (hatch.style == 1 && !marked_outermost)) depth = nesting_depths(loops, was_cut);
  std::vector<Loop> kept;
  for (std::size_t i = 0; i < loops.size(); ++i) {
    bool keep;
    if (hatch.style == 2) {
      keep = marked_external ? (flags[i] & kExternal) != 0 : depth[i] == 0;
    } else if (marked_external && marked_outermost) {
      // Text boxes (bit 8) are the islands around text: kept as holes.
      keep = (flags[i] & (kExternal | kOutermost | 8)) != 0;
    } else {
      keep = depth[i] <= 1;
    }
    if (keep) kept.push_back(std::move(loops[i]));
  }
  return kept;
}

namespace {

struct Edge {
  double s0, s1;  // across the pattern line family (signed distance)
  double t0, t1;  // along it
};

// Applies the dash list to the inside span [a, b] (along-line coordinates
// measured from the pattern line's own origin) and emits the pieces.
// Returns false when `max_segments` was reached.
bool emit_dashes(double a, double b, const std::vector<double>& dashes, double period, Vec2 origin, Vec2 dir,
                 std::size_t max_segments, std::vector<Segment>& out) {
  auto at = [&](double t) { return add(origin, mul(dir, t)); };
  auto emit = [&](double s, double e) {
    if (out.size() >= max_segments) return false;
    out.push_back({at(s), at(e)});
    return true;
  };
  if (dashes.empty()) return emit(a, b);
  // Start at the pattern repetition that contains a.
  double start = std::floor(a / period) * period;
  std::size_t i = 0;
  double pos = start;
  while (pos < b) {
    const double el = dashes[i];
    const double l = std::fabs(el);
    const double end = pos + l;
    if (el > 0) {
      const double s = std::max(pos, a), e = std::min(end, b);
      if (e > s && !emit(s, e)) return false;
    } else if (el == 0) {
      if (pos >= a && pos <= b && !emit(pos, pos)) return false;
    }
    pos = end;
    if (++i == dashes.size()) {
      i = 0;
      start += period;
      pos = start;  // resynchronise so rounding does not drift
    }
  }
  return true;
}

}  // namespace

std::vector<Segment> hatch_pattern_segments(const HatchEnt& hatch, const std::vector<Loop>& loops,
                                            std::size_t max_segments, bool& truncated) {
  truncated = false;
  std::vector<Segment> out;
  if (hatch.solid) return out;
  Box box;
  std::size_t edge_count = 0;
  for (const auto& loop : loops) {
    if (loop.size() < 3) continue;
    for (const auto& p : loop) {
      if (finite(p)) box.add(p);
    }
    edge_count += loop.size();
  }
  if (edge_count == 0 || !(box.max_x >= box.min_x)) return out;
  std::int64_t scan_budget = kMaxScanLines;
  std::int64_t edge_tests = 0;

  for (const auto& pl : hatch.pattern_lines) {
    if (!std::isfinite(pl.angle_deg) || !finite(pl.base) || !finite(pl.offset)) continue;
    const double ang = deg2rad(pl.angle_deg);
    const Vec2 dir{std::cos(ang), std::sin(ang)};
    const Vec2 nrm{-dir.y, dir.x};
    // The dash list: a pattern of only gaps draws nothing; negligible
    // elements make a solid line.
    std::vector<double> dashes;
    double period = 0;
    bool draws = false, bad = false;
    for (double d : pl.dashes) {
      if (!std::isfinite(d)) bad = true;
      dashes.push_back(d);
      period += std::fabs(d);
      draws = draws || d >= 0;
    }
    if (bad) continue;
    if (!dashes.empty() && !draws) continue;
    const double extent = std::max({std::fabs(box.min_x), std::fabs(box.max_x), std::fabs(box.min_y), std::fabs(box.max_y),
                                    std::fabs(box.max_x - box.min_x), std::fabs(box.max_y - box.min_y), len(pl.base)});
    // Too short a period to repeat in double precision: a solid line.
    if (!dashes.empty() && !(period > extent * 1e-9)) dashes.clear();

    const double spacing = dot(pl.offset, nrm);
    const double shift = dot(pl.offset, dir);
    // Along-line and across coordinates relative to the base point.
    auto across = [&](Vec2 p) { return dot(sub(p, pl.base), nrm); };
    auto along = [&](Vec2 p) { return dot(sub(p, pl.base), dir); };

    std::vector<Edge> edges;
    edges.reserve(edge_count);
    double smin = std::numeric_limits<double>::infinity(), smax = -smin;
    for (const auto& loop : loops) {
      if (loop.size() < 3) continue;
      for (std::size_t i = 0; i < loop.size(); ++i) {
        const Vec2 p = loop[i], q = loop[(i + 1) % loop.size()];
        if (!finite(p) || !finite(q)) continue;
        Edge e{across(p), across(q), along(p), along(q)};
        if (e.s0 == e.s1) continue;  // parallel to the lines: never crossed
        smin = std::min({smin, e.s0, e.s1});
        smax = std::max({smax, e.s0, e.s1});
        edges.push_back(e);
      }
    }
    if (edges.empty()) continue;

    // Lines k = kmin..kmax at across-distance k·spacing. A spacing too
    // small for the area (zero, along the lines, or not finite) leaves only
    // the line through the base point.
    std::int64_t kmin = 0, kmax = 0;
    double sp = spacing;
    if (std::isfinite(sp) && std::fabs(sp) > extent * 1e-12) {
      if (sp < 0) sp = -sp;
      const double lo = std::ceil(smin / sp), hi = std::floor(smax / sp);
      if (!(hi >= lo)) continue;
      if (std::fabs(lo) > 1e15 || std::fabs(hi) > 1e15) continue;  // beyond exact line numbers
      if (hi - lo >= double(scan_budget)) {
        truncated = true;
        kmin = std::int64_t(lo);
        kmax = kmin + scan_budget - 1;
      } else {
        kmin = std::int64_t(lo);
        kmax = std::int64_t(hi);
      }
    } else {
      sp = 0;
    }
    scan_budget -= (kmax - kmin + 1);
    // Sweep: edges sorted by their lower across-coordinate enter the active
    // list when the line reaches them and leave when it has passed them.
    std::sort(edges.begin(), edges.end(),
              [](const Edge& x, const Edge& y) { return std::min(x.s0, x.s1) < std::min(y.s0, y.s1); });
    std::vector<const Edge*> active;
    std::vector<double> hits;
    std::size_t next = 0;
    // Each line's origin moves by `offset` per step, so the dashes of line
    // k start k·shift further along than those of line 0.
    const double sign = spacing < 0 ? -1.0 : 1.0;
    for (std::int64_t k = kmin; k <= kmax; ++k) {
      const double s = double(k) * sp;
      while (next < edges.size() && std::min(edges[next].s0, edges[next].s1) <= s) active.push_back(&edges[next++]);
      hits.clear();
      std::size_t w = 0;
      for (std::size_t r = 0; r < active.size(); ++r) {
        const Edge* e = active[r];
        if (std::max(e->s0, e->s1) < s) continue;  // passed: drop
        active[w++] = e;
        // Half-open rule: a vertex on the line counts for one of its edges.
        if ((e->s0 <= s) != (e->s1 <= s)) {
          const double u = (s - e->s0) / (e->s1 - e->s0);
          hits.push_back(e->t0 + (e->t1 - e->t0) * u);
        }
      }
      active.resize(w);
      edge_tests += std::int64_t(w) + 1;
      if (edge_tests > kMaxEdgeTests) {
        truncated = true;
        return out;
      }
      if (hits.size() < 2) continue;
      std::sort(hits.begin(), hits.end());
      // Line number n along the offset: s = n·spacing.
      const double n = sign * double(k);
      const double line_shift = sp > 0 ? n * shift : 0.0;
      const Vec2 origin = add(add(pl.base, mul(nrm, s)), mul(dir, line_shift));
      for (std::size_t i = 0; i + 1 < hits.size(); i += 2) {
        const double a = hits[i] - line_shift, b = hits[i + 1] - line_shift;
        if (!(b > a)) continue;
        if (!emit_dashes(a, b, dashes, period, origin, dir, max_segments, out)) {
          truncated = true;
          return out;
        }
      }
    }
    if (scan_budget <= 0) {
      truncated = true;
      return out;
    }
  }
  return out;
}

}  // namespace velloran::engine::plot
