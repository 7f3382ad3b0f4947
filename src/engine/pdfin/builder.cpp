#include "engine/pdfin/builder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "engine/fonts/font_table.h"
#include "engine/model/aci_palette.h"
#include "engine/model/utf8.h"
#include "engine/pdfin/report_kinds.h"
#include "engine/pdfin/vectors.h"

namespace velloran::engine::pdfin {

namespace {

using geom::kPi;

Vec3 v3(Vec2 p) { return {p.x, p.y, 0}; }

struct ArcFit {
  Vec2 center;
  double radius = 0;
  double sweep = 0;  // radians, positive counter-clockwise
};

// A cubic that follows a circle within a small fraction of its radius.
std::optional<ArcFit> fit_arc(Vec2 p0, const Segment& s) {
  const Vec2 pm = curve_point(p0, s, 0.5), p3 = s.end;
  const double ax = p0.x, ay = p0.y, bx = pm.x, by = pm.y, cx = p3.x, cy = p3.y;
  const double d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
  const double chord = len(sub(p3, p0)) + len(sub(pm, p0));
  if (std::abs(d) < 1e-12 * std::max(1.0, chord * chord)) return std::nullopt;
  const double a2 = ax * ax + ay * ay, b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
  const Vec2 center{(a2 * (by - cy) + b2 * (cy - ay) + c2 * (ay - by)) / d,
                    (a2 * (cx - bx) + b2 * (ax - cx) + c2 * (bx - ax)) / d};
  const double r = len(sub(p0, center));
  if (!(r > 1e-9) || r > 1e7) return std::nullopt;
  const double tol = std::max(1e-3 * r, 1e-7);
  for (double t : {0.1, 0.25, 0.75, 0.9}) {
    if (std::abs(len(sub(curve_point(p0, s, t), center)) - r) > tol) return std::nullopt;
  }
  // The control points lie on the tangents: the curve does not double back.
  const Vec2 r0 = sub(p0, center), rm = sub(pm, center), r3 = sub(p3, center);
  const bool ccw = cross(r0, rm) > 0;
  double a0 = std::atan2(r0.y, r0.x), a3 = std::atan2(r3.y, r3.x);
  double sweep = a3 - a0;
  if (ccw) {
    while (sweep <= 0) sweep += 2 * kPi;
  } else {
    while (sweep >= 0) sweep -= 2 * kPi;
  }
  // A full turn in one cubic cannot follow a circle; such a fit is spurious.
  if (std::abs(sweep) > kPi * 1.01) return std::nullopt;
  return ArcFit{center, r, sweep};
}

bool same_circle(const ArcFit& a, const ArcFit& b) {
  const double tol = std::max(1e-3 * a.radius, 1e-7) * 2;
  return std::abs(a.radius - b.radius) <= tol && len(sub(a.center, b.center)) <= tol;
}

// Han characters (with their radicals, punctuation and full-width forms),
// kana and hangul.
bool has_cjk(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = decode_utf8(text, i);
    if ((c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
        (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF))
      return true;
  }
  return false;
}

double deg(double rad) {
  double d = rad * 180.0 / kPi;
  while (d < 0) d += 360;
  while (d >= 360) d -= 360;
  return d;
}

constexpr int kLineweights[] = {0,  5,  9,  13, 15, 18,  20,  25,  30,  35,  40,  50,
                                53, 60, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};

}  // namespace

Box path_box(const std::vector<SubPath>& path) {
  Box b;
  for (const auto& sp : path) {
    b.add(sp.start);
    for (const auto& s : sp.segments) {
      if (s.curve) {
        b.add(s.c1);
        b.add(s.c2);
      }
      b.add(s.end);
    }
  }
  return b;
}

int nearest_lineweight(double width_mm) {
  const double h = width_mm * 100.0;
  int best = 0;
  double best_d = 1e300;
  for (int w : kLineweights) {
    const double dd = std::abs(w - h);
    if (dd < best_d) {
      best_d = dd;
      best = w;
    }
  }
  return best;
}

Color color_of(std::uint32_t rgb) {
  rgb &= 0xFFFFFF;
  Color c;
  if (rgb == 0) {
    c.aci = 7;
    return c;
  }
  if (rgb != 0xFFFFFF) {
    if (int aci = aci_exact(rgb); aci != 0) {
      c.aci = aci;
      return c;
    }
  }
  c.aci = aci_nearest(rgb);
  c.rgb = rgb;
  return c;
}

std::string clean_layer_name(const std::string& name) {
  std::string out;
  for (char ch : name) {
    const unsigned char u = static_cast<unsigned char>(ch);
    if (u < 0x20 || std::string_view("<>/\\\":;?*|=`").find(ch) != std::string_view::npos) out += '_';
    else out += ch;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (out.size() > 255) out.resize(255);
  return out.empty() ? std::string("0") : out;
}

std::string Builder::layer_for(ObjectKind kind, const std::string& oc_layer) {
  std::string name = "0";
  switch (options_.layer_mode) {
    case LayerMode::Current: break;
    case LayerMode::PdfLayers:
      if (!oc_layer.empty()) name = clean_layer_name(oc_layer);
      break;
    case LayerMode::ObjectLayers:
      name = kind == ObjectKind::Geometry ? "PDF_Geometry"
             : kind == ObjectKind::Fill   ? "PDF_Solid Fills"
             : kind == ObjectKind::Image  ? "PDF_Images"
                                          : "PDF_Text";
      break;
  }
  if (std::find(layers_.begin(), layers_.end(), name) == layers_.end()) layers_.push_back(name);
  return name;
}

EntityProps Builder::props(ObjectKind kind, const std::string& oc_layer, std::uint32_t rgb) {
  EntityProps p;
  p.layer = layer_for(kind, oc_layer);
  p.color = color_of(rgb);
  return p;
}

void Builder::add(EntityProps props, Geometry geometry) {
  std::visit(
      [this](const auto& g) {
        using T = std::decay_t<decltype(g)>;
        if constexpr (std::is_same_v<T, LineEnt>) {
          extents_.add({g.start.x, g.start.y});
          extents_.add({g.end.x, g.end.y});
        } else if constexpr (std::is_same_v<T, CircleEnt> || std::is_same_v<T, ArcEnt>) {
          extents_.add({g.center.x - g.radius, g.center.y - g.radius});
          extents_.add({g.center.x + g.radius, g.center.y + g.radius});
        } else if constexpr (std::is_same_v<T, LwPolylineEnt>) {
          for (const auto& v : g.vertices) extents_.add(v.point);
        } else if constexpr (std::is_same_v<T, SplineEnt>) {
          for (const auto& v : g.control_points) extents_.add({v.x, v.y});
        } else if constexpr (std::is_same_v<T, HatchEnt>) {
          for (const auto& path : g.paths)
            for (const auto& v : path.vertices) extents_.add(v.point);
        } else if constexpr (std::is_same_v<T, WipeoutEnt>) {
          for (const auto& v : g.boundary) extents_.add(v);
        } else if constexpr (std::is_same_v<T, TextEnt>) {
          extents_.add({g.insert.x, g.insert.y});
        } else if constexpr (std::is_same_v<T, ImageEnt>) {
          extents_.add({g.insert.x, g.insert.y});
          extents_.add({g.insert.x + g.u_vector.x * g.size_pixels.x + g.v_vector.x * g.size_pixels.y,
                        g.insert.y + g.u_vector.y * g.size_pixels.x + g.v_vector.y * g.size_pixels.y});
        }
      },
      geometry);
  entities_.push_back(Entity{std::move(props), std::move(geometry)});
}

std::string Builder::linetype_for(const std::vector<double>& dash_mm) {
  // An odd count repeats once more with dashes and gaps swapped.
  std::vector<double> raw;
  for (double v : dash_mm) raw.push_back(std::round(std::abs(v) * 1e4) / 1e4);
  if (raw.size() % 2 == 1) {
    const std::size_t n = raw.size();
    for (std::size_t i = 0; i < n; ++i) raw.push_back(raw[i]);
  }
  std::vector<double> elements;
  for (std::size_t i = 0; i < raw.size(); ++i) elements.push_back(i % 2 == 0 ? raw[i] : -raw[i]);
  for (const auto& [name, lt] : linetypes_) {
    if (lt.elements == elements) return name;
  }
  const std::string name = "PDF_DASH_" + std::to_string(linetypes_.size() + 1);
  Linetype lt;
  lt.name = name;
  std::string desc;
  for (double e : elements) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%.3g", desc.empty() ? "" : ",", e);
    desc += buf;
  }
  lt.description = "PDF dash " + desc;
  lt.elements = elements;
  for (double e : elements) lt.total_length += std::abs(e);
  linetypes_[name] = lt;
  return name;
}

void Builder::stroke(const std::vector<SubPath>& path, const StrokeStyle& style, const std::string& oc_layer,
                     ObjectKind kind) {
  // Strokes of SHX text that a comment holds become that comment's TEXT.
  if (!comments_.empty()) {
    if (auto rest = comments_.take(path, oc_layer, style.rgb)) {
      if (!rest->empty()) stroke(*rest, style, oc_layer, kind);
      return;
    }
  }
  EntityProps p = props(kind, oc_layer, style.rgb);
  p.lineweight = nearest_lineweight(style.width_mm);
  bool any_dash = false;
  for (double v : style.dash_mm) any_dash = any_dash || v > 1e-9;
  if (any_dash) p.linetype = linetype_for(style.dash_mm);
  flush_run();
  // The sweep of a subpath made only of arcs of one circle.
  auto arcs = [](const SubPath& sp, std::optional<ArcFit>& circle) -> std::optional<double> {
    double sweep = 0;
    Vec2 cur = sp.start;
    for (const auto& s : sp.segments) {
      if (!s.curve) return std::nullopt;
      auto fit = fit_arc(cur, s);
      if (!fit || (circle && !same_circle(*circle, *fit)) || (sweep != 0 && (sweep > 0) != (fit->sweep > 0)))
        return std::nullopt;
      if (!circle) circle = fit;
      sweep += fit->sweep;
      cur = s.end;
    }
    if (sp.segments.empty()) return std::nullopt;
    return sweep;
  };
  for (std::size_t i = 0; i < path.size();) {
    // Subpaths that each draw arcs of one circle, end to start, through one
    // full turn: a circle drawn in pieces.
    std::optional<ArcFit> circle;
    double total = 0;
    std::size_t j = i;
    Vec2 at = path[i].start;
    // Ends meet within what the page's rounding of numbers leaves.
    auto tol = [&] { return circle ? std::max(1e-3 * circle->radius, 1e-7) : 0.0; };
    while (j < path.size() && std::abs(total) < 2 * kPi - 1e-3) {
      if (j > i && len(sub(path[j].start, at)) > tol()) break;
      const auto sweep = arcs(path[j], circle);
      if (!sweep || (total != 0 && (total > 0) != (*sweep > 0))) break;
      total += *sweep;
      at = path[j].segments.back().end;
      ++j;
    }
    if (j - i >= 2 && circle && std::abs(std::abs(total) - 2 * kPi) < 1e-3 && len(sub(at, path[i].start)) <= tol()) {
      add(p, CircleEnt{v3(circle->center), circle->radius});
      i = j;
      continue;
    }
    stroke_subpath(path[i], p);
    ++i;
  }
}

void Builder::stroke_subpath(const SubPath& sp, const EntityProps& p) {
  std::vector<Segment> segs = sp.segments;
  if (segs.empty()) return;
  const double eps = 1e-9 * std::max(1.0, std::abs(sp.start.x) + std::abs(sp.start.y));
  if (sp.closed && len(sub(segs.back().end, sp.start)) > eps) segs.push_back(Segment{false, {}, {}, sp.start});
  const bool closed = sp.closed || len(sub(segs.back().end, sp.start)) <= eps;

  // Curves that all follow one circle through a full turn: a circle.
  {
    std::optional<ArcFit> first;
    double total = 0;
    bool ok = true;
    int curves = 0;
    Vec2 cur = sp.start;
    for (const auto& s : segs) {
      if (!s.curve) {
        if (len(sub(s.end, cur)) > eps) ok = false;
      } else {
        auto fit = fit_arc(cur, s);
        if (!fit || (first && !same_circle(*first, *fit))) ok = false;
        if (fit && !first) first = fit;
        if (fit) total += fit->sweep;
        ++curves;
      }
      cur = s.end;
      if (!ok) break;
    }
    if (ok && curves >= 2 && first && std::abs(std::abs(total) - 2 * kPi) < 1e-3) {
      add(p, CircleEnt{v3(first->center), first->radius});
      return;
    }
  }

  const bool all_lines = std::none_of(segs.begin(), segs.end(), [](const Segment& s) { return s.curve; });
  if (all_lines) {
    if (segs.size() == 1) {
      if (len(sub(segs[0].end, sp.start)) <= eps) return;
      add(p, LineEnt{v3(sp.start), v3(segs[0].end)});
      return;
    }
    LwPolylineEnt pl;
    pl.vertices.push_back(PolyVertex{sp.start});
    for (const auto& s : segs) pl.vertices.push_back(PolyVertex{s.end});
    if (closed) {
      pl.vertices.pop_back();
      pl.closed = true;
    }
    if (pl.vertices.size() == 2 && !pl.closed) {
      add(p, LineEnt{v3(pl.vertices[0].point), v3(pl.vertices[1].point)});
      return;
    }
    add(p, std::move(pl));
    return;
  }

  // Mixed: runs of lines as polylines, circular curves as arcs, other
  // curves as one exact cubic spline per run.
  std::vector<Vec2> run;
  SplineEnt spline;
  auto flush_run = [&] {
    if (run.size() == 2) {
      add(p, LineEnt{v3(run[0]), v3(run[1])});
    } else if (run.size() > 2) {
      LwPolylineEnt pl;
      for (Vec2 v : run) pl.vertices.push_back(PolyVertex{v});
      add(p, std::move(pl));
    }
    run.clear();
  };
  auto flush_spline = [&] {
    if (spline.control_points.size() >= 4) {
      const int n = static_cast<int>((spline.control_points.size() - 1) / 3);
      spline.knots = {0, 0, 0, 0};
      for (int i = 1; i < n; ++i) spline.knots.insert(spline.knots.end(), {double(i), double(i), double(i)});
      spline.knots.insert(spline.knots.end(), {double(n), double(n), double(n), double(n)});
      spline.degree = 3;
      add(p, std::move(spline));
    }
    spline = SplineEnt{};
  };
  Vec2 cur = sp.start;
  std::optional<ArcFit> arc;
  Vec2 arc_start;
  auto flush_arc = [&] {
    if (!arc) return;
    const Vec2 a = sub(arc_start, arc->center);
    const double a0 = std::atan2(a.y, a.x), a1 = a0 + arc->sweep;
    ArcEnt e{v3(arc->center), arc->radius, 0, 0};
    if (arc->sweep > 0) {
      e.start_deg = deg(a0);
      e.end_deg = deg(a1);
    } else {
      e.start_deg = deg(a1);
      e.end_deg = deg(a0);
    }
    add(p, e);
    arc.reset();
  };
  for (const auto& s : segs) {
    if (!s.curve) {
      flush_spline();
      flush_arc();
      if (run.empty()) run.push_back(cur);
      run.push_back(s.end);
    } else {
      flush_run();
      auto fit = fit_arc(cur, s);
      if (fit) {
        flush_spline();
        if (arc && same_circle(*arc, *fit) && (arc->sweep > 0) == (fit->sweep > 0) &&
            std::abs(arc->sweep + fit->sweep) < 2 * kPi - 1e-6) {
          arc->sweep += fit->sweep;
        } else {
          flush_arc();
          arc = fit;
          arc_start = cur;
        }
      } else {
        flush_arc();
        if (spline.control_points.empty()) spline.control_points.push_back(v3(cur));
        spline.control_points.push_back(v3(s.c1));
        spline.control_points.push_back(v3(s.c2));
        spline.control_points.push_back(v3(s.end));
      }
    }
    cur = s.end;
  }
  flush_run();
  flush_spline();
  flush_arc();
}

namespace {

using GridKey = std::pair<long long, long long>;

bool near_area(double a, double b) { return std::abs(a - b) <= 1e-9 * std::max({std::abs(a), std::abs(b), 1.0}) + 4; }

double abs_area(const Rings& rings) {
  double a = 0;
  for (const auto& r : rings) a += std::abs(2 * ClipperLib::Area(r));
  return a;
}

ClipperLib::IntRect grid_box(const ClipperLib::Path& r) {
  ClipperLib::IntRect b{r[0].X, r[0].Y, r[0].X, r[0].Y};
  for (const auto& p : r) {
    b.left = std::min(b.left, p.X), b.right = std::max(b.right, p.X);
    b.top = std::min(b.top, p.Y), b.bottom = std::max(b.bottom, p.Y);
  }
  return b;
}

// A ring that turns one way only, once round.
bool convex(const ClipperLib::Path& r) {
  const std::size_t n = r.size();
  if (n < 3) return false;
  double turning = 0;
  int sense = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto &a = r[i], &b = r[(i + 1) % n], &c = r[(i + 2) % n];
    const double ux = double(b.X - a.X), uy = double(b.Y - a.Y), vx = double(c.X - b.X), vy = double(c.Y - b.Y);
    const double z = ux * vy - uy * vx;
    if (z != 0) {
      const int s = z > 0 ? 1 : -1;
      if (sense != 0 && s != sense) return false;
      sense = s;
    }
    turning += std::atan2(z, ux * vx + uy * vy);
  }
  return sense != 0 && std::abs(std::abs(turning) - 2 * kPi) < 1e-6;
}

}  // namespace

void Builder::fill(const std::vector<SubPath>& path, bool even_odd, std::uint32_t rgb, const std::string& oc_layer,
                   ObjectKind kind, const ClipRegion* clip) {
  // Each subpath as a boundary loop with its arcs as bulges, and the same
  // loop on the grid.
  struct Loop {
    std::vector<PolyVertex> vertices;
    ClipperLib::Path ring;
    bool straight = true;
  };
  std::vector<Loop> loops;
  GridPoints exact;
  for (const auto& sp : path) {
    if (sp.segments.empty()) continue;
    Loop loop;
    Vec2 cur = sp.start;
    loop.vertices.push_back(PolyVertex{cur});
    for (const auto& s : sp.segments) {
      if (!s.curve) {
        if (len(sub(s.end, cur)) > 1e-12) loop.vertices.push_back(PolyVertex{s.end});
      } else if (auto fit = fit_arc(cur, s)) {
        loop.vertices.back().bulge = std::tan(fit->sweep / 4);
        loop.vertices.push_back(PolyVertex{s.end});
        loop.straight = false;
      } else {
        for (int i = 1; i <= 16; ++i) loop.vertices.push_back(PolyVertex{curve_point(cur, s, i / 16.0)});
        loop.straight = false;
      }
      cur = s.end;
    }
    // A loop that returns to its start ends there: the boundary closes
    // itself, with the last bulge on the vertex before the start.
    if (loop.vertices.size() > 1 && len(sub(loop.vertices.back().point, loop.vertices.front().point)) <= 1e-9)
      loop.vertices.pop_back();
    if (loop.vertices.size() < 2 || (loop.vertices.size() == 2 && loop.vertices[0].bulge == 0 &&
                                     loop.vertices[1].bulge == 0))
      continue;
    Rings ring = flatten({sp}, plane_);
    if (ring.empty()) continue;
    loop.ring = std::move(ring.front());
    for (const auto& v : loop.vertices) {
      const auto g = plane_.to_grid(v.point);
      exact.emplace(GridKey{g.X, g.Y}, v.point);
    }
    loops.push_back(std::move(loop));
  }
  if (loops.empty()) return;
  Rings flat;
  for (const auto& l : loops) flat.push_back(l.ring);

  // The path's own loops draw the fill when they neither cross nor touch and
  // both rules cover the same: then nested loops are holes, as in a hatch.
  // Otherwise the fill is what its rule covers.
  const bool small = std::all_of(loops.begin(), loops.end(), [](const Loop& l) {
    return l.straight && l.vertices.size() >= 3 && l.vertices.size() <= 4;
  });
  Rings cover;
  bool as_drawn = false;
  if (small && flat.size() > 1) {
    // Triangles and quads are united with their run anyway: what their
    // rule covers is all that is needed.
    cover = resolve(flat, even_odd);
  } else if (flat.size() == 1 && convex(flat[0])) {
    // One convex loop (a rectangle, a triangle, a disc) covers the same
    // under both rules: no need to resolve it.
    cover = flat;
    if (ClipperLib::Area(cover[0]) < 0) std::reverse(cover[0].begin(), cover[0].end());
    as_drawn = true;
  } else {
    const Rings odd = resolve(flat, true);
    cover = even_odd ? odd : resolve(flat, false);
    as_drawn = odd.size() == flat.size() && near_area(abs_area(odd), abs_area(flat)) &&
               near_area(area(cover), area(odd));
  }
  Rings visible = cover;
  if (clip) {
    ClipperLib::Clipper c;
    c.StrictlySimple(true);
    c.AddPaths(cover, ClipperLib::ptSubject, true);
    c.AddPaths(clip->rings(), ClipperLib::ptClip, true);
    Rings cut_rings;
    c.Execute(ClipperLib::ctIntersection, cut_rings, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    if (cut_rings.empty()) return;
    if (!near_area(area(cut_rings), area(cover))) {
      visible = std::move(cut_rings);
      as_drawn = false;
    }
  }
  // Loops that enclose nothing (degenerate slivers) fill nothing.
  if (visible.empty()) return;
  EntityProps p = props(kind, oc_layer, rgb);
  const bool white = (rgb & 0xFFFFFF) == 0xFFFFFF;
  if (small) {
    // Triangles and quads join the run of their look; the run is written
    // as the polygons that its fills cover together.
    if (run_ && (run_->rgb != rgb || run_->props.layer != p.layer)) flush_run();
    if (!run_) run_ = Run{p, rgb, {}, {}, {}};
    ClipperLib::IntRect box = grid_box(visible.front());
    for (const auto& r : visible) {
      const auto b = grid_box(r);
      box = {std::min(box.left, b.left), std::min(box.top, b.top), std::max(box.right, b.right),
             std::max(box.bottom, b.bottom)};
    }
    run_->fills.push_back(std::move(visible));
    run_->boxes.push_back(box);
    run_->exact.insert(exact.begin(), exact.end());
    return;
  }
  flush_run();
  if (!as_drawn) {
    // Rings that are a loop of the path as it stands keep that loop's arcs.
    add_cover(visible, p, white, exact, [&](const ClipperLib::Path& r) -> const std::vector<PolyVertex>* {
      const double a = std::abs(ClipperLib::Area(r));
      const auto b = grid_box(r);
      for (const auto& l : loops) {
        const auto lb = grid_box(l.ring);
        if (near_area(std::abs(ClipperLib::Area(l.ring)), a) && lb.left == b.left && lb.right == b.right &&
            lb.top == b.top && lb.bottom == b.bottom)
          return &l.vertices;
      }
      return nullptr;
    });
    return;
  }
  if (white && loops.size() == 1) {
    add_cover(visible, p, white, exact);
    return;
  }
  HatchEnt h;
  h.pattern_name = "SOLID";
  h.solid = true;
  h.style = 0;
  for (auto& loop : loops) {
    HatchPath hp;
    hp.is_polyline = true;
    hp.flags = h.paths.empty() ? 3 : 2;
    hp.closed = true;
    hp.vertices = std::move(loop.vertices);
    h.paths.push_back(std::move(hp));
  }
  add(std::move(p), std::move(h));
}

void Builder::flush_run() {
  if (!run_) return;
  Run run = std::move(*run_);
  run_.reset();
  // Fills that meet (their boxes touch or overlap) are one polygon; fills
  // apart, such as the two arrowheads of a dimension, stay apart.
  const std::size_t n = run.fills.size();
  std::vector<std::size_t> parent(n);
  for (std::size_t i = 0; i < n; ++i) parent[i] = i;
  auto root = [&](std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](auto a, auto b) { return run.boxes[a].left < run.boxes[b].left; });
  for (std::size_t a = 0; a < n; ++a) {
    const auto& A = run.boxes[order[a]];
    for (std::size_t b = a + 1; b < n && run.boxes[order[b]].left <= A.right; ++b) {
      const auto& B = run.boxes[order[b]];
      if (B.top <= A.bottom && B.bottom >= A.top) parent[root(order[b])] = root(order[a]);
    }
  }
  // Each group in the order of its first fill.
  std::map<std::size_t, std::pair<Rings, int>> groups;  // rings, fills
  std::vector<std::size_t> first;
  for (std::size_t i = 0; i < n; ++i) {
    auto [it, fresh] = groups.try_emplace(root(i));
    if (fresh) first.push_back(root(i));
    it->second.first.insert(it->second.first.end(), run.fills[i].begin(), run.fills[i].end());
    ++it->second.second;
  }
  const bool white = (run.rgb & 0xFFFFFF) == 0xFFFFFF;
  for (std::size_t g : first) {
    // A fill alone is resolved already.
    const auto& [rings, fills] = groups[g];
    add_cover(fills == 1 ? rings : resolve(rings, false), run.props, white, run.exact);
  }
}

void Builder::add_cover(const Rings& rings, const EntityProps& props, bool white, const GridPoints& exact,
                        const std::function<const std::vector<PolyVertex>*(const ClipperLib::Path&)>& loop_of) {
  auto point = [&](const ClipperLib::IntPoint& g) {
    auto it = exact.find({g.X, g.Y});
    return it != exact.end() ? it->second : plane_.from_grid(g);
  };
  if (rings.empty()) return;
  const bool holes = std::any_of(rings.begin(), rings.end(), [](const auto& r) { return ClipperLib::Area(r) < 0; });
  if (white && !holes) {
    // The page's own colour: WIPEOUTs, which take CAD's background.
    for (const auto& r : rings) {
      WipeoutEnt w;
      for (const auto& g : r) w.boundary.push_back(point(g));
      add(props, std::move(w));
    }
    return;
  }
  HatchEnt h;
  h.pattern_name = "SOLID";
  h.solid = true;
  for (const auto& r : rings) {
    HatchPath hp;
    hp.is_polyline = true;
    hp.flags = ClipperLib::Area(r) > 0 ? 3 : 2;  // outer, or a hole
    hp.closed = true;
    if (const auto* loop = loop_of ? loop_of(r) : nullptr) {
      hp.vertices = *loop;
    } else {
      for (const auto& g : r) hp.vertices.push_back(PolyVertex{point(g)});
    }
    h.paths.push_back(std::move(hp));
  }
  add(props, std::move(h));
}

void Builder::glyph(const PlacedGlyph& g, const FontStyle& style) {
  flush_run();
  // A glyph without text (no Unicode known, often a space missing from a
  // subset font's own map) leaves the pen where it was: its width shows as
  // a gap, and a gap about a space wide becomes a space.
  if (g.text.empty()) return;
  const double size = len(g.y_axis);
  const double xlen = len(g.x_axis);
  if (!(size > 1e-9) || !(xlen > 1e-12)) return;
  const Vec2 dir{g.x_axis.x / xlen, g.x_axis.y / xlen};
  if (line_) {
    TextLine& L = *line_;
    const Vec2 off = sub(g.origin, L.pen);
    const double gap = dot(off, L.dir);
    const double drift = std::abs(cross(L.dir, sub(g.origin, L.first.origin)));
    const bool same = L.first.font_key == g.font_key && L.first.rgb == g.rgb && L.first.oc_layer == g.oc_layer &&
                      std::abs(L.size - size) <= 0.01 * size && dot(L.dir, dir) > 0.9999 &&
                      std::abs(len(L.first.x_axis) - xlen) <= 0.01 * xlen;
    if (same && drift <= 0.05 * size && gap >= -0.3 * size && gap <= 1.0 * size) {
      if (gap > 0.15 * size && !L.text.empty() && L.text.back() != ' ' && (g.text.empty() || g.text[0] != ' '))
        L.text += ' ';
      mark_glyph(L, g);
      L.text += g.text;
      L.pen = {g.origin.x + dir.x * g.advance, g.origin.y + dir.y * g.advance};
      return;
    }
    flush_line();
  }
  TextLine L;
  L.first = g;
  L.style = style;
  L.dir = dir;
  L.size = size;
  mark_glyph(L, g);
  L.text = g.text;
  L.pen = {g.origin.x + dir.x * g.advance, g.origin.y + dir.y * g.advance};
  L.hidden = g.outside_clip;
  line_ = std::move(L);
}

void Builder::mark_glyph(TextLine& L, const PlacedGlyph& g) {
  if (g.text.find_first_not_of(' ') == std::string::npos) return;
  const double start = dot(sub(g.origin, L.first.origin), L.dir);
  L.marks.push_back(GlyphMark{L.text.size(), g.origin, start, start + g.advance});
}

void Builder::flush_line() {
  if (!line_) return;
  TextLine L = std::move(*line_);
  line_.reset();
  if (L.hidden) return;
  // Leading blanks move the insertion point; trailing blanks are dropped.
  std::string text = L.text;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (text.find_first_not_of(' ') == std::string::npos) return;
  const PlacedGlyph& g = L.first;
  const std::string style_name = clean_layer_name(g.font_key);
  auto [style, added] = styles_.try_emplace(style_name);
  if (added) {
    TextStyle& ts = style->second;
    ts.name = style_name;
    ts.font_file = L.style.font_file;
    ts.family = L.style.family;
    ts.bold = L.style.bold;
    ts.italic = L.style.italic;
  }
  // A font the table does not know stands for Chinese text when it sets
  // some: its style takes the common Chinese face, which has Latin letters
  // too.
  if (L.style.stand_in && has_cjk(text)) {
    const fonts::PdfFontChoice cjk = fonts::cjk_pdf_font();
    style->second.family = cjk.family;
    style->second.font_file = cjk.file;
  }
  TextEnt t;
  t.text = text;
  t.insert = v3(g.origin);
  t.height = L.size * g.cap_height;
  t.rotation_deg = deg(std::atan2(L.dir.y, L.dir.x));
  if (t.rotation_deg > 359.9999) t.rotation_deg = 0;
  t.width_factor = len(g.x_axis) / L.size;
  if (std::abs(t.width_factor - 1) < 1e-6) t.width_factor = 1;
  // A slanted y axis is an oblique angle.
  const double angle_xy = std::atan2(cross(g.x_axis, g.y_axis), dot(g.x_axis, g.y_axis)) * 180.0 / kPi;
  if (std::abs(angle_xy - 90) > 0.01 && std::abs(angle_xy - 90) < 80) t.oblique_deg = 90 - angle_xy;
  if (angle_xy < 0) t.mirror_y = true;
  t.style = style_name;
  if (L.marks.size() > 1) {
    // Kept until the page is known, for the lines drawn between glyphs.
    TextRun run;
    run.text = t.text;
    run.insert = g.origin;
    run.dir = L.dir;
    // Up across the baseline, as the glyphs stand (down for mirrored text).
    const Vec2 y = g.y_axis;
    const double along = dot(y, L.dir);
    const Vec2 across{y.x - along * L.dir.x, y.y - along * L.dir.y};
    const double across_len = len(across);
    run.up = across_len > 0 ? Vec2{across.x / across_len, across.y / across_len} : Vec2{-L.dir.y, L.dir.x};
    run.height = t.height;
    run.em = L.size;
    run.marks = std::move(L.marks);
    text_runs_.push_back(std::move(run));
  }
  add(props(ObjectKind::Text, g.oc_layer, g.rgb), std::move(t));
}

void Builder::image(const std::shared_ptr<const DecodedImage>& decoded, const Matrix& m, const std::string& oc_layer) {
  if (!decoded || decoded->width <= 0 || decoded->height <= 0 || decoded->bytes.empty()) {
    note_skipped(report_, Skipped::Image);
    return;
  }
  flush_run();
  const DecodedImage& image = *decoded;
  auto [file, first] = image_files_.try_emplace(decoded);
  if (first) {
    file->second = options_.image_stem + "_" + std::to_string(images_.size() + 1) + image.extension;
    images_.push_back(ImportedImage{file->second, image.bytes});
  }
  const std::string& name = file->second;
  ImageEnt e;
  const Vec2 o = m.apply(Vec2{0, 0});
  const Vec2 u = m.apply_linear(Vec2{1, 0}), v = m.apply_linear(Vec2{0, 1});
  e.insert = v3(o);
  e.u_vector = {u.x / image.width, u.y / image.width, 0};
  e.v_vector = {v.x / image.height, v.y / image.height, 0};
  e.size_pixels = {double(image.width), double(image.height)};
  e.file_path = name;
  add(props(ObjectKind::Image, oc_layer, 0), std::move(e));
}

ImportedPage Builder::finish(const Box& page_box) {
  flush_run();
  flush_line();
  split_text_runs(entities_, text_runs_);
  if (comments_.matched() > 0) {
    // SHX text in CAD's own default shape fonts, Chinese in its big font.
    const std::string style = "PDF_SHX";
    styles_[style] = TextStyle{.name = style, .font_file = "txt.shx", .big_font_file = "gbcbig.shx"};
    for (auto& placed : comments_.texts(style))
      add(props(ObjectKind::Text, placed.oc_layer, placed.rgb), std::move(placed.text));
  }
  ImportedPage page;
  Drawing& d = page.drawing;
  d.header.acadver = "AC1027";
  d.header.insunits = 4;
  d.header.measurement = 1;
  d.header.codepage = "ANSI_1252";
  d.header.lwdisplay = true;
  if (!extents_.empty()) {
    d.header.extmin = Vec3{extents_.min_x, extents_.min_y, 0};
    d.header.extmax = Vec3{extents_.max_x, extents_.max_y, 0};
  }
  if (!page_box.empty()) {
    d.header.limmin = {page_box.min_x, page_box.min_y};
    d.header.limmax = {page_box.max_x, page_box.max_y};
  }
  auto add_layer = [&](const std::string& name) {
    Layer l;
    l.name = name;
    l.color = Color{7, {}};
    l.linetype = "CONTINUOUS";
    for (const auto& off : off_layers_) {
      if (options_.layer_mode == LayerMode::PdfLayers && clean_layer_name(off) == name && name != "0") l.off = true;
    }
    d.layers[table_key(name)] = l;
  };
  add_layer("0");
  for (const auto& name : layers_) add_layer(name);
  d.linetypes[table_key("CONTINUOUS")] = Linetype{"CONTINUOUS", "Solid line", {}, 0};
  for (const auto& [name, lt] : linetypes_) d.linetypes[table_key(name)] = lt;
  d.text_styles[table_key("STANDARD")] = TextStyle{.name = "Standard", .font_file = "txt"};
  for (const auto& [name, ts] : styles_) d.text_styles[table_key(name)] = ts;
  d.dim_styles[table_key("STANDARD")] = DimStyle{.name = "Standard"};
  Block model{.name = "*Model_Space"};
  model.entities = std::move(entities_);
  d.blocks[table_key("*Model_Space")] = std::move(model);
  d.blocks[table_key("*Paper_Space")] = Block{.name = "*Paper_Space"};
  Layout ml;
  ml.name = "Model";
  ml.block_record = "*Model_Space";
  ml.tab_order = 0;
  if (!page_box.empty()) {
    ml.limits_min = {page_box.min_x, page_box.min_y};
    ml.limits_max = {page_box.max_x, page_box.max_y};
  }
  if (!extents_.empty()) {
    ml.extents_min = {extents_.min_x, extents_.min_y, 0};
    ml.extents_max = {extents_.max_x, extents_.max_y, 0};
  }
  d.layouts.push_back(ml);
  Layout pl;
  pl.name = "Layout1";
  pl.block_record = "*Paper_Space";
  pl.tab_order = 1;
  d.layouts.push_back(pl);
  d.active_layout_block = "*MODEL_SPACE";
  page.images = std::move(images_);
  return page;
}

}  // namespace velloran::engine::pdfin
