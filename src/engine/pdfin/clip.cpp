#include "engine/pdfin/clip.h"

#include "engine/budget.h"
#include "engine/pdfin/builder.h"
#include "engine/pdfin/vectors.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace velloran::engine::pdfin {

namespace {

using ClipperLib::cInt;
using ClipperLib::IntPoint;

// Past this, a coordinate is held at the edge of Clipper's range: such
// geometry is absurd already, and Clipper refuses it outright.
constexpr double kMaxGrid = 1e18;


// The upright rectangle that a closed four-sided subpath draws, if it is one.
std::optional<Box> upright_rectangle(const std::vector<SubPath>& path) {
  if (path.size() != 1) return std::nullopt;
  const SubPath& sp = path[0];
  std::vector<Vec2> pts{sp.start};
  for (const auto& s : sp.segments) {
    if (s.curve) return std::nullopt;
    pts.push_back(s.end);
  }
  if (pts.size() == 5 && pts[4].x == pts[0].x && pts[4].y == pts[0].y) pts.pop_back();
  if (pts.size() != 4) return std::nullopt;
  Box b;
  for (Vec2 p : pts) b.add(p);
  for (std::size_t i = 0; i < 4; ++i) {
    const Vec2 a = pts[i], c = pts[(i + 1) % 4];
    if (a.x != c.x && a.y != c.y) return std::nullopt;
    if ((a.x != b.min_x && a.x != b.max_x) || (a.y != b.min_y && a.y != b.max_y)) return std::nullopt;
  }
  return b;
}

Box rings_box(const Rings& rings, const Plane& plane) {
  Box b;
  for (const auto& r : rings)
    for (const auto& p : r) b.add(plane.from_grid(p));
  return b;
}

// A clip of a million edges meeting a stroke of a million pieces is work
// without end: the loops over edges visit the conversion's budget.
thread_local std::uint32_t edge_visits = 0;
void visit_edge() {
  if ((++edge_visits & 0xFFFF) == 0) budget::check();
}

// Even-odd over every ring: right for rings that neither cross nor touch.
bool inside_rings(Vec2 p, const Rings& rings, const Plane& plane) {
  const double px = p.x * plane.per_unit, py = p.y * plane.per_unit;
  bool in = false;
  for (const auto& r : rings) {
    for (std::size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) {
      visit_edge();
      const double ax = double(r[i].X), ay = double(r[i].Y), bx = double(r[j].X), by = double(r[j].Y);
      if ((ay > py) != (by > py) && px < (bx - ax) * (py - ay) / (by - ay) + ax) in = !in;
    }
  }
  return in;
}

struct Edge {
  Vec2 a, b;
  Box box;
};

// Where the segment p..q crosses an edge: the parameters along it, each
// mapped from [0, 1] onto [t0, t1], with the edge crossed.
void crossings(Vec2 p, Vec2 q, const std::vector<Edge>& edges, double t0, double t1,
               std::vector<std::pair<double, const Edge*>>& out) {
  Box sb;
  sb.add(p);
  sb.add(q);
  const Vec2 d = sub(q, p);
  for (const Edge& e : edges) {
    visit_edge();
    if (!sb.intersects(e.box)) continue;
    const Vec2 f = sub(e.b, e.a);
    const double den = cross(d, f);
    if (den == 0) continue;
    const Vec2 ap = sub(e.a, p);
    const double s = cross(ap, f) / den, u = cross(ap, d) / den;
    if (s > 0 && s < 1 && u >= 0 && u <= 1) out.emplace_back(t0 + (t1 - t0) * s, &e);
  }
}

// The cubic's part between parameters t0 and t1, as a cubic of its own.
Segment sub_curve(Vec2 p0, const Segment& s, double t0, double t1, Vec2& start) {
  auto split = [](Vec2 a, Vec2 b, Vec2 c, Vec2 d, double t, Vec2 out[7]) {
    const Vec2 ab = lerp(a, b, t), bc = lerp(b, c, t), cd = lerp(c, d, t);
    const Vec2 abc = lerp(ab, bc, t), bcd = lerp(bc, cd, t), m = lerp(abc, bcd, t);
    out[0] = a, out[1] = ab, out[2] = abc, out[3] = m, out[4] = bcd, out[5] = cd, out[6] = d;
  };
  Vec2 q[7];
  // The right part from t0, then its left part up to t1.
  split(p0, s.c1, s.c2, s.end, t0, q);
  Vec2 r[7];
  const double t = t0 < 1 ? (t1 - t0) / (1 - t0) : 1;
  split(q[3], q[4], q[5], q[6], t, r);
  start = r[0];
  return Segment{true, r[1], r[2], r[3]};
}

}  // namespace

Plane Plane::for_scale(double scale) {
  const double k = std::abs(scale) > 1e-12 && std::isfinite(scale) ? std::abs(scale) : 1.0;
  Plane p;
  p.per_unit = 1e3 / k;
  p.tolerance = 0.005 * k;
  return p;
}

IntPoint Plane::to_grid(Vec2 p) const {
  auto g = [&](double v) {
    const double x = v * per_unit;
    if (!(x == x)) return cInt(0);
    return cInt(std::llround(std::clamp(x, -kMaxGrid, kMaxGrid)));
  };
  return IntPoint(g(p.x), g(p.y));
}

Vec2 Plane::from_grid(IntPoint p) const { return {double(p.X) / per_unit, double(p.Y) / per_unit}; }

Vec2 curve_point(Vec2 p0, const Segment& s, double t) {
  const double u = 1 - t;
  const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
  return {b0 * p0.x + b1 * s.c1.x + b2 * s.c2.x + b3 * s.end.x, b0 * p0.y + b1 * s.c1.y + b2 * s.c2.y + b3 * s.end.y};
}

int curve_pieces(Vec2 p0, const Segment& s, double tolerance) {
  // The largest second difference bounds how far the chords stray.
  const double dx = std::max(std::abs(p0.x - 2 * s.c1.x + s.c2.x), std::abs(s.c1.x - 2 * s.c2.x + s.end.x));
  const double dy = std::max(std::abs(p0.y - 2 * s.c1.y + s.c2.y), std::abs(s.c1.y - 2 * s.c2.y + s.end.y));
  const double dd = std::hypot(dx, dy);
  const double n = std::ceil(std::sqrt(0.75 * dd / std::max(tolerance, 1e-12)));
  if (!(n == n)) return 1;
  return static_cast<int>(std::clamp(n, 1.0, 256.0));
}

Rings flatten(const std::vector<SubPath>& path, const Plane& plane) {
  Rings rings;
  for (const auto& sp : path) {
    if (sp.segments.empty()) continue;
    ClipperLib::Path ring;
    auto put = [&](Vec2 p) {
      const IntPoint g = plane.to_grid(p);
      if (ring.empty() || !(ring.back() == g)) ring.push_back(g);
    };
    Vec2 cur = sp.start;
    put(cur);
    for (const auto& s : sp.segments) {
      if (s.curve) {
        const int n = curve_pieces(cur, s, plane.tolerance);
        for (int i = 1; i <= n; ++i) put(curve_point(cur, s, double(i) / n));
      } else {
        put(s.end);
      }
      cur = s.end;
    }
    if (ring.size() > 1 && ring.back() == ring.front()) ring.pop_back();
    if (ring.size() >= 3) rings.push_back(std::move(ring));
  }
  return rings;
}

double area(const Rings& rings) {
  double a = 0;
  for (const auto& r : rings) a += 2 * ClipperLib::Area(r);
  return a;
}

Rings resolve(const Rings& rings, bool even_odd) {
  const auto rule = even_odd ? ClipperLib::pftEvenOdd : ClipperLib::pftNonZero;
  ClipperLib::Clipper c;
  c.StrictlySimple(true);
  c.AddPaths(rings, ClipperLib::ptSubject, true);
  Rings out;
  c.Execute(ClipperLib::ctUnion, out, rule, rule);
  return out;
}

// ---- the clip region --------------------------------------------------------

Rings ClipRegion::rings() const {
  if (shaped_) return rings_;
  if (box_.empty()) return {};
  return {{plane_.to_grid({box_.min_x, box_.min_y}), plane_.to_grid({box_.max_x, box_.min_y}),
           plane_.to_grid({box_.max_x, box_.max_y}), plane_.to_grid({box_.min_x, box_.max_y})}};
}

std::shared_ptr<const ClipRegion> ClipRegion::narrowed(const std::vector<SubPath>& path, bool even_odd) const {
  auto out = std::make_shared<ClipRegion>(*this);
  if (!shaped_) {
    if (auto rect = upright_rectangle(path)) {
      out->box_ = box_.intersect(*rect);
      return out;
    }
  }
  ClipperLib::Clipper c;
  c.StrictlySimple(true);
  c.AddPaths(rings(), ClipperLib::ptSubject, true);
  c.AddPaths(flatten(path, plane_), ClipperLib::ptClip, true);
  Rings result;
  c.Execute(ClipperLib::ctIntersection, result, ClipperLib::pftNonZero,
            even_odd ? ClipperLib::pftEvenOdd : ClipperLib::pftNonZero);
  out->shaped_ = true;
  out->rings_ = std::move(result);
  out->box_ = rings_box(out->rings_, plane_);
  return out;
}

bool ClipRegion::contains(Vec2 p) const {
  if (box_.empty() || p.x < box_.min_x || p.x > box_.max_x || p.y < box_.min_y || p.y > box_.max_y) return false;
  return !shaped_ || inside_rings(p, rings_, plane_);
}

bool ClipRegion::holds(const Box& b) const { return !shaped_ && box_.contains(b); }

// ---- strokes cut at the clip's edge -----------------------------------------

std::vector<SubPath> cut(const std::vector<SubPath>& path, const ClipRegion& clip, const Plane& plane) {
  std::vector<SubPath> out;
  if (clip.empty()) return out;
  std::vector<Edge> edges;
  auto add_edge = [&](Vec2 a, Vec2 b) {
    Edge e{a, b, {}};
    e.box.add(a);
    e.box.add(b);
    edges.push_back(e);
  };
  if (clip.rectangular()) {
    // The box's own sides, not their grid points: a cut lands exactly on them.
    const Box& b = clip.box();
    const Vec2 c[4] = {{b.min_x, b.min_y}, {b.max_x, b.min_y}, {b.max_x, b.max_y}, {b.min_x, b.max_y}};
    for (int i = 0; i < 4; ++i) add_edge(c[i], c[(i + 1) % 4]);
  } else {
    for (const auto& r : clip.rings())
      for (std::size_t i = 0; i < r.size(); ++i) add_edge(plane.from_grid(r[i]), plane.from_grid(r[(i + 1) % r.size()]));
  }
  std::vector<std::pair<double, const Edge*>> hits;
  std::vector<double> ts;
  for (const SubPath& sp : path) {
    if (sp.segments.empty()) continue;
    std::vector<Segment> segs = sp.segments;
    const Vec2 last = segs.back().end;
    if (sp.closed && (last.x != sp.start.x || last.y != sp.start.y)) segs.push_back(Segment{false, {}, {}, sp.start});
    Box box;
    box.add(sp.start);
    for (const auto& s : segs) {
      if (s.curve) {
        box.add(s.c1);
        box.add(s.c2);
      }
      box.add(s.end);
    }
    if (!box.intersects(clip.box())) continue;
    // Pieces between crossings, each kept when its middle is inside.
    std::vector<SubPath> pieces;
    bool whole = true, first_kept = false, kept = false;
    Vec2 cur = sp.start;
    for (std::size_t k = 0; k < segs.size(); ++k) {
      const Segment& s = segs[k];
      ts.clear();
      hits.clear();
      if (s.curve) {
        const int n = curve_pieces(cur, s, plane.tolerance);
        Vec2 a = cur;
        for (int i = 1; i <= n; ++i) {
          const Vec2 b = curve_point(cur, s, double(i) / n);
          crossings(a, b, edges, double(i - 1) / n, double(i) / n, hits);
          a = b;
        }
        // Each crossing found on a chord is moved onto the curve itself:
        // the side of the edge's line changes between the chord's ends.
        for (auto [t, e] : hits) {
          const Vec2 f = sub(e->b, e->a);
          auto side = [&](double u) { return cross(f, sub(curve_point(cur, s, u), e->a)); };
          const double step = 1.0 / n;
          double lo = std::max(0.0, std::floor(t / step) * step), hi = std::min(1.0, lo + step);
          const bool lo_sign = side(lo) > 0;
          if ((side(hi) > 0) != lo_sign) {
            for (int k = 0; k < 48; ++k) {
              const double mid = (lo + hi) / 2;
              ((side(mid) > 0) == lo_sign ? lo : hi) = mid;
            }
            t = (lo + hi) / 2;
          }
          ts.push_back(t);
        }
      } else {
        crossings(cur, s.end, edges, 0, 1, hits);
        for (const auto& h : hits) ts.push_back(h.first);
      }
      std::sort(ts.begin(), ts.end());
      {
        // Crossings a hair from either end cut off nothing a drawing can
        // show: the segment ends on the edge there. Crossings a hair apart
        // (a corner of the clip, two edges met at once) are one.
        auto at = [&](double t) { return s.curve ? curve_point(cur, s, t) : lerp(cur, s.end, t); };
        const double hair = plane.tolerance * 0.1;
        auto apart = [&](Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y) > hair; };
        std::vector<double> kept_ts;
        for (double t : ts) {
          const Vec2 p = at(t);
          if (!apart(p, cur) || !apart(p, s.end)) continue;
          if (!kept_ts.empty() && !apart(p, at(kept_ts.back()))) continue;
          kept_ts.push_back(t);
        }
        ts.swap(kept_ts);
      }
      ts.insert(ts.begin(), 0.0);
      ts.push_back(1.0);
      for (std::size_t i = 0; i + 1 < ts.size(); ++i) {
        const double t0 = ts[i], t1 = ts[i + 1];
        if (t1 - t0 <= 1e-12) continue;
        const double tm = (t0 + t1) / 2;
        const bool inside = clip.contains(s.curve ? curve_point(cur, s, tm) : lerp(cur, s.end, tm));
        if (k == 0 && i == 0) first_kept = inside;
        if (!inside) {
          whole = false;
          kept = false;
          continue;
        }
        Vec2 from = cur;
        Segment piece = s;
        if (t0 > 0 || t1 < 1) {
          if (s.curve) {
            piece = sub_curve(cur, s, t0, t1, from);
          } else {
            from = lerp(cur, s.end, t0);
            piece = Segment{false, {}, {}, t1 >= 1 ? s.end : lerp(cur, s.end, t1)};
          }
        }
        // A piece right after a kept one continues it.
        if (kept) {
          pieces.back().segments.push_back(piece);
        } else {
          SubPath p;
          p.start = from;
          p.segments.push_back(piece);
          pieces.push_back(std::move(p));
        }
        kept = true;
      }
      cur = s.end;
    }
    if (whole) {
      out.push_back(sp);
      continue;
    }
    // A closed outline cut somewhere along it: its last piece runs on into
    // its first.
    const bool closed = sp.closed || (last.x == sp.start.x && last.y == sp.start.y);
    if (closed && first_kept && kept && pieces.size() > 1) {
      SubPath& tail = pieces.back();
      const SubPath& head = pieces.front();
      const Vec2 end = tail.segments.back().end;
      if (end.x == head.start.x && end.y == head.start.y) {
        tail.segments.insert(tail.segments.end(), head.segments.begin(), head.segments.end());
        pieces.erase(pieces.begin());
      }
    }
    for (auto& p : pieces) out.push_back(std::move(p));
  }
  return out;
}

}  // namespace velloran::engine::pdfin
