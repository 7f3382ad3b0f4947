// Affine maps, the object coordinate system, and curves as cubic Béziers.
#include <algorithm>
#include <cmath>

#include "engine/geom/geom.h"
#include "engine/budget.h"
#include "engine/plot/plot_internal.h"

namespace velloran::engine::plot {

namespace {
using geom::kPi;

Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 normalized(const Vec3& v) {
  double len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (!(len > 0) || !std::isfinite(len)) return {0, 0, 1};
  return {v.x / len, v.y / len, v.z / len};
}
}  // namespace

bool finite(double v) { return std::isfinite(v); }
bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool finite(const Vec2& v) { return std::isfinite(v.x) && std::isfinite(v.y); }

bool Affine::finite() const {
  for (const auto& row : m) {
    for (double v : row) {
      if (!std::isfinite(v)) return false;
    }
  }
  return true;
}

Affine Affine::translate(double x, double y, double z) {
  Affine a;
  a.m[0][3] = x;
  a.m[1][3] = y;
  a.m[2][3] = z;
  return a;
}
Affine Affine::scale(double sx, double sy, double sz) {
  Affine a;
  a.m[0][0] = sx;
  a.m[1][1] = sy;
  a.m[2][2] = sz;
  return a;
}
Affine Affine::rotate_z(double radians) {
  Affine a;
  double c = std::cos(radians), s = std::sin(radians);
  a.m[0][0] = c;
  a.m[0][1] = -s;
  a.m[1][0] = s;
  a.m[1][1] = c;
  return a;
}
Affine Affine::from_axes(const Vec3& ax, const Vec3& ay, const Vec3& az, const Vec3& origin) {
  Affine a;
  a.m[0][0] = ax.x, a.m[1][0] = ax.y, a.m[2][0] = ax.z;
  a.m[0][1] = ay.x, a.m[1][1] = ay.y, a.m[2][1] = ay.z;
  a.m[0][2] = az.x, a.m[1][2] = az.y, a.m[2][2] = az.z;
  a.m[0][3] = origin.x, a.m[1][3] = origin.y, a.m[2][3] = origin.z;
  return a;
}

Affine operator*(const Affine& a, const Affine& b) {
  Affine r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) {
      double v = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
      if (j == 3) v += a.m[i][3];
      r.m[i][j] = v;
    }
  }
  return r;
}

void arbitrary_axes(const Vec3& normal, Vec3& ax, Vec3& ay) {
  Vec3 n = normalized(normal);
  constexpr double kLimit = 1.0 / 64.0;
  if (std::fabs(n.x) < kLimit && std::fabs(n.y) < kLimit) {
    ax = normalized(cross(Vec3{0, 1, 0}, n));
  } else {
    ax = normalized(cross(Vec3{0, 0, 1}, n));
  }
  ay = normalized(cross(n, ax));
}

Affine ocs_to_wcs(const Vec3& extrusion) {
  if (extrusion.x == 0 && extrusion.y == 0 && extrusion.z > 0) return Affine{};
  Vec3 ax, ay;
  arbitrary_axes(extrusion, ax, ay);
  return Affine::from_axes(ax, ay, normalized(extrusion), Vec3{});
}

Matrix to_matrix(const Affine& a) { return Matrix{a.m[0][0], a.m[1][0], a.m[0][1], a.m[1][1], a.m[0][3], a.m[1][3]}; }

void append_arc(Path& path, const Affine& m, double cx, double cy, double r, double a0, double a1, bool move) {
  double sweep = a1 - a0;
  int n = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (kPi / 2) - 1e-9)));
  n = std::min(n, 64);
  double step = sweep / n;
  double k = 4.0 / 3.0 * std::tan(step / 4);
  double a = a0;
  double c = std::cos(a), s = std::sin(a);
  if (move) path.push_back({PathCommand::Op::Move, {m.to_point(cx + r * c, cy + r * s)}});
  for (int i = 0; i < n; ++i) {
    double b = a0 + step * (i + 1);
    double c2 = std::cos(b), s2 = std::sin(b);
    PathCommand cmd{PathCommand::Op::Cubic, {}};
    cmd.p[0] = m.to_point(cx + r * (c - k * s), cy + r * (s + k * c));
    cmd.p[1] = m.to_point(cx + r * (c2 + k * s2), cy + r * (s2 - k * c2));
    cmd.p[2] = m.to_point(cx + r * c2, cy + r * s2);
    path.push_back(cmd);
    c = c2, s = s2, a = b;
  }
}

void append_ellipse(Path& path, const Affine& m, const Vec3& c, const Vec3& u, const Vec3& v, double t0, double t1,
                    bool move) {
  // The unit circle's arc mapped by the ellipse's axes: Béziers are affine
  // invariant, so the result is exact to the usual quarter-arc accuracy.
  Affine frame = m * Affine::from_axes(u, v, Vec3{0, 0, 1}, c);
  append_arc(path, frame, 0, 0, 1, t0, t1, move);
}

void append_bulge(Path& path, const Affine& m, const Vec2& p0, const Vec2& p1, double bulge) {
  double dx = p1.x - p0.x, dy = p1.y - p0.y;
  double chord = std::hypot(dx, dy);
  if (bulge == 0 || !std::isfinite(bulge) || chord == 0 || std::fabs(bulge) > 1e6) {
    path.push_back({PathCommand::Op::Line, {m.to_point(p1.x, p1.y)}});
    return;
  }
  double theta = 4 * std::atan(bulge);  // included angle, signed (ccw positive)
  double r = chord * (1 + bulge * bulge) / (4 * std::fabs(bulge));
  // The centre lies on the chord's left normal (right for clockwise arcs,
  // and across the chord for arcs beyond a half circle).
  double nx = -dy / chord, ny = dx / chord;
  double d = (1 - bulge * bulge) / (4 * bulge) * chord;
  double cx = (p0.x + p1.x) / 2 + nx * d;
  double cy = (p0.y + p1.y) / 2 + ny * d;
  double a0 = std::atan2(p0.y - cy, p0.x - cx);
  append_arc(path, m, cx, cy, r, a0, a0 + theta, false);
  // End exactly on the vertex.
  path.back().p[2] = m.to_point(p1.x, p1.y);
}

namespace {

// De Boor evaluation of a (possibly rational) B-spline at u.
Vec3 de_boor(int p, const std::vector<double>& k, const std::vector<Vec3>& cp, const std::vector<double>& w, int span,
             double u) {
  double px[16], py[16], pz[16], pw[16];
  for (int j = 0; j <= p; ++j) {
    int i = span - p + j;
    double wi = w.empty() ? 1.0 : w[i];
    px[j] = cp[i].x * wi, py[j] = cp[i].y * wi, pz[j] = cp[i].z * wi, pw[j] = wi;
  }
  for (int r = 1; r <= p; ++r) {
    for (int j = p; j >= r; --j) {
      int i = span - p + j;
      double den = k[i + p - r + 1] - k[i];
      double a = den == 0 ? 0 : (u - k[i]) / den;
      px[j] = (1 - a) * px[j - 1] + a * px[j];
      py[j] = (1 - a) * py[j - 1] + a * py[j];
      pz[j] = (1 - a) * pz[j - 1] + a * pz[j];
      pw[j] = (1 - a) * pw[j - 1] + a * pw[j];
    }
  }
  double ww = pw[p] == 0 ? 1 : pw[p];
  return {px[p] / ww, py[p] / ww, pz[p] / ww};
}

bool append_fit_spline(Path& path, const Affine& m, const SplineEnt& s) {
  const auto& f = s.fit_points;
  std::size_t n = f.size();
  if (n < 2) return false;
  for (const auto& p : f) {
    if (!finite(p)) return false;
  }
  path.push_back({PathCommand::Op::Move, {m.to_point(f[0])}});
  if (n == 2 && !s.start_tangent && !s.end_tangent) {
    path.push_back({PathCommand::Op::Line, {m.to_point(f[1])}});
    return true;
  }
  bool closed = s.closed || s.periodic;
  std::size_t count = closed ? n : n - 1;
  auto pt = [&](long i) -> Vec3 {
    if (closed)
      return f[static_cast<std::size_t>((i % static_cast<long>(n) + static_cast<long>(n)) % static_cast<long>(n))];
    return f[static_cast<std::size_t>(std::clamp<long>(i, 0, static_cast<long>(n) - 1))];
  };
  auto sub = [](const Vec3& a, const Vec3& b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; };
  auto len = [](const Vec3& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); };
  // Tangent at fit point i (Catmull-Rom, chord-scaled), or the given end
  // tangent direction.
  auto tangent = [&](long i) -> Vec3 {
    if (!closed && i == 0) {
      Vec3 chord = sub(pt(1), pt(0));
      if (s.start_tangent && len(*s.start_tangent) > 0) {
        Vec3 t = normalized(*s.start_tangent);
        double l = len(chord);
        return {t.x * l, t.y * l, t.z * l};
      }
      return chord;
    }
    if (!closed && i == static_cast<long>(n) - 1) {
      Vec3 chord = sub(pt(i), pt(i - 1));
      if (s.end_tangent && len(*s.end_tangent) > 0) {
        Vec3 t = normalized(*s.end_tangent);
        double l = len(chord);
        return {t.x * l, t.y * l, t.z * l};
      }
      return chord;
    }
    Vec3 d = sub(pt(i + 1), pt(i - 1));
    return {d.x / 2, d.y / 2, d.z / 2};
  };
  for (std::size_t i = 0; i < count; ++i) {
    Vec3 a = pt(static_cast<long>(i)), b = pt(static_cast<long>(i) + 1);
    Vec3 ta = tangent(static_cast<long>(i)), tb = tangent(static_cast<long>(i) + 1);
    PathCommand c{PathCommand::Op::Cubic, {}};
    c.p[0] = m.to_point(Vec3{a.x + ta.x / 3, a.y + ta.y / 3, a.z + ta.z / 3});
    c.p[1] = m.to_point(Vec3{b.x - tb.x / 3, b.y - tb.y / 3, b.z - tb.z / 3});
    c.p[2] = m.to_point(b);
    path.push_back(c);
  }
  return true;
}

// A clamped, non-rational spline of degree 2 or 3 is a chain of Bézier
// pieces: raising each interior knot to full multiplicity gives their
// control points exactly, so the output is one cubic per knot span instead
// of a sampled polyline. The pieces are taken off one at a time, each from
// the p + 1 control points of its span (Piegl and Tiller's decomposition),
// so the work is linear in the number of control points. False when the
// spline is not of that kind.
bool append_bezier_pieces(Path& path, const Affine& m, int degree, const std::vector<double>& k,
                          const std::vector<Vec3>& cp, const std::vector<double>& w) {
  if (degree < 2) return false;
  for (std::size_t i = 1; i < w.size(); ++i) {
    if (w[i] != w[0]) return false;  // rational: sampled instead
  }
  const std::size_t p = static_cast<std::size_t>(degree);
  const std::size_t n = cp.size();
  if (n <= p) return false;
  for (std::size_t i = 1; i <= p; ++i) {
    if (k[i] != k[0] || k[n + i] != k[n]) return false;
  }
  if (!(k[n] > k[0]) || !(k[p + 1] > k[p])) return false;
  const std::size_t last = n + p;  // the last knot's index
  auto mix = [](const Vec3& a, const Vec3& b, double t) {
    return Vec3{(1 - t) * a.x + t * b.x, (1 - t) * a.y + t * b.y, (1 - t) * a.z + t * b.z};
  };
  auto emit = [&](const std::vector<Vec3>& q) {
    PathCommand c{PathCommand::Op::Cubic, {}};
    if (p == 3) {
      c.p[0] = m.to_point(q[1]);
      c.p[1] = m.to_point(q[2]);
      c.p[2] = m.to_point(q[3]);
    } else {
      // A quadratic piece raised to a cubic.
      c.p[0] = m.to_point(mix(q[0], q[1], 2.0 / 3.0));
      c.p[1] = m.to_point(mix(q[2], q[1], 2.0 / 3.0));
      c.p[2] = m.to_point(q[2]);
    }
    path.push_back(c);
  };
  const std::size_t start = path.size();
  path.push_back({PathCommand::Op::Move, {m.to_point(cp[0])}});
  std::vector<Vec3> q(cp.begin(), cp.begin() + static_cast<long>(p) + 1), next(p + 1);
  std::vector<double> alphas(p);
  std::size_t a = p, b = p + 1;
  while (b < last) {
    const std::size_t first = b;
    while (b < last && k[b + 1] == k[b]) ++b;
    const std::size_t mult = b - first + 1;
    if (mult > p && b < last) {
      path.resize(start);  // a break in the curve
      return false;
    }
    if (mult < p) {
      const double numer = k[b] - k[a];
      for (std::size_t j = p; j > mult; --j) alphas[j - mult - 1] = numer / (k[a + j] - k[a]);
      const std::size_t r = p - mult;
      for (std::size_t j = 1; j <= r; ++j) {
        const std::size_t save = r - j, s = mult + j;
        for (std::size_t i = p; i >= s; --i) q[i] = mix(q[i - 1], q[i], alphas[i - s]);
        if (b < last) next[save] = q[p];
      }
    }
    emit(q);
    if (b < last) {
      for (std::size_t i = p - mult; i <= p; ++i) next[i] = cp[b - p + i];
      q.swap(next);
      a = b;
      ++b;
    }
    if ((path.size() - start) % 4096 == 0) budget::check();
  }
  return true;
}

}  // namespace

bool append_spline(Path& path, const Affine& m, const SplineEnt& s) {
  const auto& cp = s.control_points;
  int p = s.degree;
  std::size_t n = cp.size();
  if (n < 2 || p < 1 || p > 15) return append_fit_spline(path, m, s);
  for (const auto& c : cp) {
    if (!finite(c)) return false;
  }
  std::vector<double> w = s.weights;
  if (!w.empty() && w.size() != n) w.clear();
  for (double& wi : w) {
    if (!(wi > 0) || !std::isfinite(wi)) wi = 1;
  }
  if (static_cast<std::size_t>(p) >= n) p = static_cast<int>(n) - 1;
  std::vector<double> k = s.knots;
  bool knots_ok = k.size() == n + p + 1;
  for (std::size_t i = 0; knots_ok && i < k.size(); ++i) {
    if (!std::isfinite(k[i]) || (i > 0 && k[i] < k[i - 1])) knots_ok = false;
  }
  if (!knots_ok) {
    // A clamped uniform knot vector: the usual reading of splines stored
    // without usable knots.
    k.assign(n + p + 1, 0);
    for (std::size_t i = 0; i < k.size(); ++i) {
      if (i <= static_cast<std::size_t>(p))
        k[i] = 0;
      else if (i >= n)
        k[i] = static_cast<double>(n - p);
      else
        k[i] = static_cast<double>(i - p);
    }
  }
  if (p <= 3 && append_bezier_pieces(path, m, p, k, cp, w)) return true;
  if (p == 1) {
    path.push_back({PathCommand::Op::Move, {m.to_point(cp[0])}});
    for (std::size_t i = 1; i < n; ++i) path.push_back({PathCommand::Op::Line, {m.to_point(cp[i])}});
    return true;
  }
  // Sample each non-empty knot span; bounded in total.
  std::size_t spans = 0;
  for (std::size_t i = p; i < n; ++i) {
    if (k[i + 1] > k[i]) ++spans;
  }
  if (spans == 0) return false;
  int per_span = static_cast<int>(std::clamp<std::size_t>(4096 / spans, 2, 16));
  bool first = true;
  for (std::size_t i = p; i < n; ++i) {
    if (!(k[i + 1] > k[i])) continue;
    for (int j = first ? 0 : 1; j <= per_span; ++j) {
      double u = k[i] + (k[i + 1] - k[i]) * j / per_span;
      Vec3 q = de_boor(p, k, cp, w, static_cast<int>(i), u);
      path.push_back({first ? PathCommand::Op::Move : PathCommand::Op::Line, {m.to_point(q)}});
      first = false;
    }
  }
  return true;
}

namespace {
// Extremes of one coordinate of a cubic on (0, 1).
void cubic_extremes(double p0, double p1, double p2, double p3, double out[2], int& count) {
  count = 0;
  double a = -p0 + 3 * p1 - 3 * p2 + p3;
  double b = 2 * (p0 - 2 * p1 + p2);
  double c = p1 - p0;
  auto push = [&](double t) {
    if (t > 0 && t < 1) out[count++] = t;
  };
  if (std::fabs(a) < 1e-12) {
    if (std::fabs(b) > 1e-12) push(-c / b);
    return;
  }
  double disc = b * b - 4 * a * c;
  if (disc < 0) return;
  double sq = std::sqrt(disc);
  push((-b + sq) / (2 * a));
  push((-b - sq) / (2 * a));
}
Point cubic_at(const Point& p0, const Point& p1, const Point& p2, const Point& p3, double t) {
  double u = 1 - t;
  double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
  return {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
}
}  // namespace

Box path_bounds(const Path& path) {
  Box box;
  Point cur;
  for (const auto& c : path) {
    switch (c.op) {
      case PathCommand::Op::Move:
      case PathCommand::Op::Line:
        box.add(c.p[0]);
        cur = c.p[0];
        break;
      case PathCommand::Op::Cubic: {
        box.add(c.p[2]);
        double ts[2];
        int count = 0;
        cubic_extremes(cur.x, c.p[0].x, c.p[1].x, c.p[2].x, ts, count);
        for (int i = 0; i < count; ++i) box.add(cubic_at(cur, c.p[0], c.p[1], c.p[2], ts[i]));
        cubic_extremes(cur.y, c.p[0].y, c.p[1].y, c.p[2].y, ts, count);
        for (int i = 0; i < count; ++i) box.add(cubic_at(cur, c.p[0], c.p[1], c.p[2], ts[i]));
        cur = c.p[2];
        break;
      }
      case PathCommand::Op::Close:
        break;
    }
  }
  return box;
}

Path transform_path(const Path& path, const Matrix& m) {
  Path out = path;
  for (auto& c : out) {
    for (auto& p : c.p) p = m.apply(p);
  }
  return out;
}

Path flatten(const Path& path, double tolerance) {
  Path out;
  out.reserve(path.size());
  Point cur, start;
  for (const auto& c : path) {
    switch (c.op) {
      case PathCommand::Op::Move:
        cur = start = c.p[0];
        out.push_back(c);
        break;
      case PathCommand::Op::Line:
        cur = c.p[0];
        out.push_back(c);
        break;
      case PathCommand::Op::Cubic: {
        double dx = std::max(std::fabs(cur.x - 2 * c.p[0].x + c.p[1].x), std::fabs(c.p[0].x - 2 * c.p[1].x + c.p[2].x));
        double dy = std::max(std::fabs(cur.y - 2 * c.p[0].y + c.p[1].y), std::fabs(c.p[0].y - 2 * c.p[1].y + c.p[2].y));
        double d = std::hypot(dx, dy);
        int n = static_cast<int>(std::ceil(std::sqrt(0.75 * d / std::max(tolerance, 1e-9))));
        n = std::clamp(n, 1, 256);
        for (int i = 1; i <= n; ++i) {
          out.push_back({PathCommand::Op::Line, {cubic_at(cur, c.p[0], c.p[1], c.p[2], static_cast<double>(i) / n)}});
        }
        cur = c.p[2];
        break;
      }
      case PathCommand::Op::Close:
        out.push_back({PathCommand::Op::Line, {start}});
        cur = start;
        break;
    }
  }
  return out;
}

}  // namespace velloran::engine::plot
