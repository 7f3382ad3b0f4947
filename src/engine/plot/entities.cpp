// Entities to primitives: layer visibility, BYLAYER / BYBLOCK properties
// through nested block references, the object coordinate system, and each
// entity type's geometry in the layout's units.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "engine/geom/geom.h"
#include "engine/messages.h"
#include "engine/plot/hatch.h"
#include "engine/budget.h"
#include "engine/plot/scene.h"
#include "engine/plot/text_layout.h"

namespace velloran::engine::plot {

namespace {

using geom::kPi;
constexpr double kDeg = geom::kDegToRad;
// Hostile drawings: nesting, array sizes and the total work are bounded so
// that no file can make the plot run away.
constexpr int kMaxDepth = 16;
constexpr std::size_t kMaxHatchSegments = 50'000;

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

bool is_zero_layer(std::string_view name) { return name == "0"; }

using geom::iequals;

// What a block reference passes down to the entities of its block.
struct Inherited {
  std::string_view layer = "0";  // the reference's effective layer (for layer-0 entities)
  Color color{7, {}};            // resolved; 7 at the top (BYBLOCK outside a block)
  int lineweight = kLineweightDefault;
  const Linetype* linetype = nullptr;  // null: continuous
};

struct Context {
  Affine m;       // entity coordinates to the layout
  int depth = 0;  // block nesting (0: the layout's own entities)
  Inherited inherited;
  double dash_factor = 1;                            // linetype lengths (drawing units) to layout units
  const std::vector<std::string>* frozen = nullptr;  // viewport-frozen layers
};

// The properties an entity plots with.
struct Resolved {
  std::string_view layer;
  Color color;
  int lineweight = 0;
  const Linetype* linetype = nullptr;
  Pen pen;
  DashPattern dashes;
};

class Collector {
 public:
  Collector(const Drawing& d, const PlotOptions& o, Device& dev, SceneSink& sink, CollectCache& cache)
      : d_(d), options_(o), device_(dev), sink_(sink), images_(cache.images), limits_(cache.limits), style_(o.monochrome ? PlotStyle::Monochrome : plot_style_from_name(o.plot_style)) {}

  CollectResult layout(const Block& block, bool paper) {
    Context ctx;
    for (const auto& e : block.entities) {
      if (const auto* vp = std::get_if<ViewportEnt>(&e.geometry)) {
        if (paper) viewport(e, *vp, ctx);
        continue;
      }
      entity(e, ctx);
    }
    hand_over();
    return {drawn_, exhausted_, std::move(left_out_)};
  }

  // One entity as it would stand among a layout's own.
  CollectResult one(const Entity& e) {
    Context ctx;
    entity(e, ctx);
    hand_over();
    return {drawn_, exhausted_, std::move(left_out_)};
  }

 private:
  // ------------------------------------------------------------ properties

  // Layer state of a name: hidden for plotting, frozen (which also hides
  // every entity of a block referenced on it).
  void layer_state(std::string_view name, const Context& ctx, bool& hidden, bool& frozen) const {
    const Layer* l = d_.layer(name);
    frozen = l && l->frozen;
    if (ctx.frozen) {
      for (const auto& f : *ctx.frozen) {
        if (iequals(f, name)) frozen = true;
      }
    }
    hidden = frozen || iequals(name, "DEFPOINTS") || (l && (l->off || !l->plot || l->color.aci < 0));
  }

  std::string_view effective_layer(const EntityProps& props, const Context& ctx) const {
    if (ctx.depth > 0 && is_zero_layer(props.layer)) return ctx.inherited.layer;
    const Layer* l = d_.layer(props.layer);
    return l ? std::string_view(l->name) : std::string_view(props.layer);
  }

  Color resolve_color(const Color& c, const Layer* layer, const Context& ctx) const {
    if (c.rgb) return c;
    if (c.aci == Color::kByBlock) return ctx.inherited.color;
    if (c.aci == Color::kByLayer || c.aci < 0 || c.aci > 256) {
      if (!layer) return Color{7, {}};
      Color lc = layer->color;
      lc.aci = std::abs(lc.aci);
      if (lc.aci == 0 || lc.aci > 255) lc.aci = 7;
      return lc;
    }
    return c;
  }

  int resolve_lineweight(int lw, const Layer* layer, const Context& ctx) const {
    if (lw == kLineweightByBlock)
      lw = ctx.inherited.lineweight;
    else if (lw == kLineweightByLayer)
      lw = layer ? layer->lineweight : kLineweightDefault;
    if (lw == kLineweightByLayer || lw == kLineweightByBlock) lw = kLineweightDefault;
    if (lw == kLineweightDefault || lw < 0) lw = d_.header.lwdefault;
    return std::clamp(lw, 0, 211);
  }

  const Linetype* resolve_linetype(const std::string& name, const Layer* layer, const Context& ctx) const {
    if (iequals(name, "BYBLOCK")) return ctx.inherited.linetype;
    const std::string* n = &name;
    if (iequals(name, "BYLAYER") || name.empty()) {
      if (!layer) return nullptr;
      n = &layer->linetype;
    }
    if (iequals(*n, "CONTINUOUS") || iequals(*n, "BYLAYER") || iequals(*n, "BYBLOCK")) return nullptr;
    const Linetype* lt = d_.linetype(*n);
    if (!lt || lt->elements.empty()) return nullptr;
    return lt;
  }

  Resolved resolve(const EntityProps& props, const Context& ctx) const {
    Resolved r;
    r.layer = effective_layer(props, ctx);
    const Layer* layer = d_.layer(r.layer);
    r.color = resolve_color(props.color, layer, ctx);
    r.lineweight = resolve_lineweight(props.lineweight, layer, ctx);
    r.linetype = resolve_linetype(props.linetype, layer, ctx);
    r.pen.color = plot_color(style_, r.color.aci, r.color.rgb);
    r.pen.width = options_.lineweights ? lineweight_points(r.lineweight) : 0;
    r.pen.cap = LineCap::Round;
    if (r.linetype) {
      double k = d_.header.ltscale * props.linetype_scale * ctx.dash_factor;
      if (!(k > 0) || !std::isfinite(k)) k = 1;
      double total = 0;
      bool usable = true;
      for (double v : r.linetype->elements) {
        if (!std::isfinite(v)) usable = false;
        total += std::fabs(v) * k;
      }
      if (usable && total > 0 && std::isfinite(total)) {
        r.dashes.elements.reserve(r.linetype->elements.size());
        for (double v : r.linetype->elements) r.dashes.elements.push_back(v * k);
        r.dashes.length = total;
        // A pattern without any dash or dot draws nothing, which no CAD
        // program does: such linetypes plot continuous.
        bool any_mark = false;
        for (double v : r.dashes.elements) any_mark = any_mark || v >= 0;
        if (!any_mark) r.dashes = {};
      }
    }
    return r;
  }

  // ------------------------------------------------------------ emitting

  bool room() const {
    if (items_ < limits_.items && commands_ < limits_.commands && visits_ < limits_.visits) return true;
    exhausted_ = true;
    return false;
  }

  Item& add_item() {
    ++items_;
    return buf_.emplace_back();
  }

  // Checked items go to the sink.
  void hand_over() {
    if (buf_.empty()) return;
    sink_.take(buf_);
    buf_.clear();
  }

  void stroke(Path&& path, const Resolved& r, bool dashed = true) {
    if (path.size() < 2 || !room()) return;
    commands_ += path.size();
    Item& it = add_item();
    it.kind = Item::Kind::Stroke;
    it.path = std::move(path);
    it.pen = r.pen;
    if (dashed) it.dashes = r.dashes;
    it.layer = r.layer;
    ++drawn_;
  }

  void fill(Path&& path, const Rgb& color, FillRule rule, std::string_view layer) {
    if (path.size() < 3 || !room()) return;
    commands_ += path.size();
    Item& it = add_item();
    it.kind = Item::Kind::Fill;
    it.path = std::move(path);
    it.color = color;
    it.rule = rule;
    it.layer = layer;
    ++drawn_;
  }

  // Coordinates beyond this are no drawing's: they come from a damaged
  // file and would only squeeze everything else into a dot.
  static constexpr double kFar = 1e15;
  static bool sane(double v) { return std::isfinite(v) && std::fabs(v) < kFar; }

  static bool path_finite(const Path& p) {
    for (const auto& c : p) {
      for (const auto& q : c.p) {
        if (!sane(q.x) || !sane(q.y)) return false;
      }
    }
    return true;
  }

  // ------------------------------------------------------------ entities

  void entity(const Entity& e, const Context& ctx) { draw(e.props, e.geometry, ctx); }

  // `props` must outlive the plot (layer names are kept as views).
  void draw(const EntityProps& props, const Geometry& geometry, const Context& ctx) {
    if (!room()) return;
    if (++visits_ % 1024 == 0) budget::check();
    if (props.invisible) return;
    std::string_view layer_name = effective_layer(props, ctx);
    bool hidden = false, frozen = false;
    layer_state(layer_name, ctx, hidden, frozen);
    if (frozen) return;
    if (hidden) {
      // A block reference on an off layer still shows what its block has
      // on other layers; only its layer-0 and own parts disappear.
      const bool is_reference =
          std::holds_alternative<InsertEnt>(geometry) || std::holds_alternative<BlockRefEnt>(geometry);
      if (!is_reference) return;
    }
    if (!finite(props.extrusion)) return;
    Resolved r = resolve(props, ctx);
    const EntityProps& e = props;
    std::size_t before = buf_.size();
    std::visit(Overloaded{
                   [&](const LineEnt& g) { line(g, r, ctx); },
                   [&](const PointEnt& g) { point(g, r, ctx); },
                   [&](const CircleEnt& g) { circle(e, g, r, ctx); },
                   [&](const ArcEnt& g) { arc(e, g, r, ctx); },
                   [&](const EllipseEnt& g) { ellipse(e, g, r, ctx); },
                   [&](const LwPolylineEnt& g) {
                     poly2d(g.vertices, g.closed, g.constant_width, 0, g.elevation, g.linetype_generation, e, r, ctx);
                   },
                   [&](const PolylineEnt& g) { polyline(e, g, r, ctx); },
                   [&](const MLineEnt& g) { mline(e, g, ctx); },
                   [&](const SplineEnt& g) { spline(g, r, ctx); },
                   [&](const TextEnt& g) { text(e, g, r, ctx); },
                   [&](const AttribEnt& g) {
                     if (!g.is_definition) {
                       if (!g.invisible) text(e, g.text, r, ctx);
                       return;
                     }
                     // An attribute definition shows its tag, invisible or
                     // not, but only where it is defined: its references
                     // show attributes instead.
                     if (ctx.depth > 0) return;
                     if (g.tag.empty()) {
                       text(e, g.text, r, ctx);
                     } else {
                       TextEnt tag = g.text;
                       tag.text = g.tag;
                       text(e, tag, r, ctx);
                     }
                   },
                   [&](const MTextEnt& g) { mtext(e, g, r, ctx); },
                   [&](const InsertEnt& g) { insert(e, g, r, ctx); },
                   [&](const BlockRefEnt& g) { block_ref(g, r, ctx); },
                   [&](const LeaderEnt& g) { leader(g, r, ctx); },
                   [&](const MLeaderEnt& g) { mleader(e, g, r, ctx); },
                   [&](const HatchEnt& g) { hatch(e, g, r, ctx); },
                   [&](const SolidEnt& g) { solid(e, g, r, ctx); },
                   [&](const WipeoutEnt& g) { wipeout(g, r, ctx); },
                   [&](const ImageEnt& g) { image(g, r, ctx); },
                   [&](const XLineEnt& g) { xline(g, r, ctx); },
                   [&](const ViewportEnt&) {},
               },
               geometry);
    // An entity whose coordinates are not numbers leaves nothing behind.
    // (What a reference draws was checked entity by entity.)
    const bool is_reference =
        std::holds_alternative<InsertEnt>(geometry) || std::holds_alternative<BlockRefEnt>(geometry);
    for (std::size_t i = is_reference ? buf_.size() : before; i < buf_.size(); ++i) {
      const Item& it = buf_[i];
      bool ok = path_finite(it.path) &&
                (!it.run || (sane(it.run->transform.e) && sane(it.run->transform.f) &&
                             std::isfinite(it.run->transform.a) && std::isfinite(it.run->transform.d) &&
                             std::isfinite(it.run->transform.b) && std::isfinite(it.run->transform.c))) &&
                sane(it.placement.e) && sane(it.placement.f) && sane(it.placement.a) && sane(it.placement.b) &&
                sane(it.placement.c) && sane(it.placement.d) && sane(it.base.x) && sane(it.base.y) &&
                std::isfinite(it.direction.x) && std::isfinite(it.direction.y);
      if (!ok) {
        left_out_.add(ReportSection::not_drawn, kReportOutOfRange, msg::REPORT_OUT_OF_RANGE);
        std::size_t removed_drawn = 0;
        for (std::size_t j = before; j < buf_.size(); ++j) {
          auto k = buf_[j].kind;
          if (k != Item::Kind::PushClip && k != Item::Kind::PopClip) ++removed_drawn;
        }
        buf_.resize(before);
        drawn_ -= std::min(drawn_, removed_drawn);
        break;
      }
    }
    if (!is_reference) hand_over();
  }

  void line(const LineEnt& g, const Resolved& r, const Context& ctx) {
    Path p;
    p.push_back({PathCommand::Op::Move, {ctx.m.to_point(g.start)}});
    p.push_back({PathCommand::Op::Line, {ctx.m.to_point(g.end)}});
    stroke(std::move(p), r);
  }

  // The size of point shapes: $PDSIZE in drawing units, or (zero or
  // negative) a percentage of the drawing's height (5 % for zero), taken
  // from the stored extents or limits since the plotted extents are not
  // known yet.
  double point_size() const {
    const Header& h = d_.header;
    if (h.pdsize > 0 && std::isfinite(h.pdsize)) return h.pdsize;
    double percent = h.pdsize < 0 && std::isfinite(h.pdsize) ? -h.pdsize : 5;
    double height = 0;
    if (h.extmin && h.extmax && finite(*h.extmin) && finite(*h.extmax)) height = h.extmax->y - h.extmin->y;
    if (!(height > 0)) height = h.limmax.y - h.limmin.y;
    if (!(height > 0) || !std::isfinite(height)) return 0;
    return height * percent / 100;
  }

  // POINT: a dot, or the $PDMODE figure (+, x, a tick) with an optional
  // circle (+32) and square (+64) around it.
  void point(const PointEnt& g, const Resolved& r, const Context& ctx) {
    if (!finite(g.position)) return;
    const int mode = d_.header.pdmode;
    const int figure = mode & 7;
    const bool circled = (mode & 32) != 0, squared = (mode & 64) != 0;
    const double size = (figure > 1 || circled || squared) ? point_size() : 0;
    const Vec3& c = g.position;
    Path p;
    auto seg = [&](double x0, double y0, double x1, double y1) {
      p.push_back({PathCommand::Op::Move, {ctx.m.to_point(Vec3{c.x + x0, c.y + y0, c.z})}});
      p.push_back({PathCommand::Op::Line, {ctx.m.to_point(Vec3{c.x + x1, c.y + y1, c.z})}});
    };
    const double h = size / 2;
    if (figure == 0 || ((figure > 1) && !(size > 0))) {
      seg(0, 0, 0, 0);
    } else if (figure == 2) {
      seg(-h, 0, h, 0), seg(0, -h, 0, h);
    } else if (figure == 3) {
      seg(-h, -h, h, h), seg(-h, h, h, -h);
    } else if (figure == 4) {
      seg(0, 0, 0, h);
    }
    if (size > 0 && circled) {
      Affine m = ctx.m * Affine::translate(0, 0, c.z);
      append_arc(p, m, c.x, c.y, h, 0, 2 * kPi, true);
      p.push_back({PathCommand::Op::Close, {}});
    }
    if (size > 0 && squared) {
      p.push_back({PathCommand::Op::Move, {ctx.m.to_point(Vec3{c.x - h, c.y - h, c.z})}});
      p.push_back({PathCommand::Op::Line, {ctx.m.to_point(Vec3{c.x + h, c.y - h, c.z})}});
      p.push_back({PathCommand::Op::Line, {ctx.m.to_point(Vec3{c.x + h, c.y + h, c.z})}});
      p.push_back({PathCommand::Op::Line, {ctx.m.to_point(Vec3{c.x - h, c.y + h, c.z})}});
      p.push_back({PathCommand::Op::Close, {}});
    }
    stroke(std::move(p), r, false);
  }

  void circle(const EntityProps& e, const CircleEnt& g, const Resolved& r, const Context& ctx) {
    if (!(g.radius > 0) || !std::isfinite(g.radius)) return;
    Path p;
    p.reserve(6);
    // The z of an OCS centre is the elevation along the normal.
    append_arc(p, ctx.m * ocs_to_wcs(e.extrusion) * Affine::translate(0, 0, g.center.z), g.center.x, g.center.y,
               g.radius, 0, 2 * kPi, true);
    p.push_back({PathCommand::Op::Close, {}});
    stroke(std::move(p), r);
  }

  void arc(const EntityProps& e, const ArcEnt& g, const Resolved& r, const Context& ctx) {
    if (!(g.radius > 0) || !std::isfinite(g.radius) || !std::isfinite(g.start_deg) || !std::isfinite(g.end_deg)) return;
    double a0 = std::fmod(g.start_deg, 360.0), a1 = std::fmod(g.end_deg, 360.0);
    if (a1 <= a0) a1 += 360;
    Path p;
    Affine m = ctx.m * ocs_to_wcs(e.extrusion) * Affine::translate(0, 0, g.center.z);
    append_arc(p, m, g.center.x, g.center.y, g.radius, a0 * kDeg, a1 * kDeg, true);
    stroke(std::move(p), r);
  }

  void ellipse(const EntityProps& e, const EllipseEnt& g, const Resolved& r, const Context& ctx) {
    const Vec3& u = g.major_axis;
    double len = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
    if (!(len > 0) || !std::isfinite(len) || !(g.ratio > 0) || !std::isfinite(g.ratio)) return;
    Vec3 n = e.extrusion;
    double nl = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (!(nl > 0)) n = {0, 0, 1}, nl = 1;
    n = {n.x / nl, n.y / nl, n.z / nl};
    Vec3 v{n.y * u.z - n.z * u.y, n.z * u.x - n.x * u.z, n.x * u.y - n.y * u.x};
    v = {v.x * g.ratio, v.y * g.ratio, v.z * g.ratio};
    double t0 = g.start_param, t1 = g.end_param;
    if (!std::isfinite(t0) || !std::isfinite(t1)) return;
    bool full = std::fabs(std::fabs(t1 - t0) - 2 * kPi) < 1e-9 || (t1 == t0);
    t0 = std::fmod(t0, 2 * kPi);
    t1 = std::fmod(t1, 2 * kPi);
    if (full)
      t1 = t0 + 2 * kPi;
    else if (t1 <= t0)
      t1 += 2 * kPi;
    Path p;
    append_ellipse(p, ctx.m, g.center, u, v, t0, t1, true);
    if (full) p.push_back({PathCommand::Op::Close, {}});
    stroke(std::move(p), r);
  }

  // 2D polylines: bulges become arcs; segments with width become filled
  // outlines (one nonzero path for the whole polyline, with bevel joins).
  void poly2d(const std::vector<PolyVertex>& vs, bool closed, double constant_width, double default_width,
              double elevation, bool generation, const EntityProps& e, const Resolved& r, const Context& ctx) {
    std::size_t n = vs.size();
    if (n < 1) return;
    for (const auto& v : vs) {
      if (!finite(v.point) || !std::isfinite(v.bulge) || !std::isfinite(v.start_width) || !std::isfinite(v.end_width))
        return;
    }
    Affine m = ctx.m * ocs_to_wcs(e.extrusion) * Affine::translate(0, 0, std::isfinite(elevation) ? elevation : 0);
    if (n == 1) {
      Path p;
      Point q = m.to_point(vs[0].point.x, vs[0].point.y);
      p.push_back({PathCommand::Op::Move, {q}});
      p.push_back({PathCommand::Op::Line, {q}});
      stroke(std::move(p), r, false);
      return;
    }
    bool any_vertex_width = false;
    for (const auto& v : vs) any_vertex_width = any_vertex_width || v.start_width != 0 || v.end_width != 0;
    double uniform = any_vertex_width ? 0 : (constant_width > 0 ? constant_width : default_width);
    std::size_t segs = closed ? n : n - 1;
    // Per-vertex restart of the pattern unless the polyline asks for a
    // continuous pattern.
    bool split = !r.dashes.empty() && !generation;
    Path lines;
    Path area;
    bool pen_down = false;
    // Bevel joins between wide segments fill the wedge their outlines leave
    // open on the outer side of each turn.
    std::optional<WideEnds> prev, first;
    for (std::size_t i = 0; i < segs; ++i) {
      const PolyVertex& a = vs[i];
      const PolyVertex& b = vs[(i + 1) % n];
      double w0 = any_vertex_width ? a.start_width : uniform;
      double w1 = any_vertex_width ? a.end_width : uniform;
      if (w0 < 0) w0 = 0;
      if (w1 < 0) w1 = 0;
      if (w0 > 0 || w1 > 0) {
        std::optional<WideEnds> ends = wide_segment(area, m, a.point, b.point, a.bulge, w0, w1);
        if (ends && prev) join(area, m, a.point, *prev, *ends);
        if (ends && i == 0) first = ends;
        prev = ends;
        if (ends && closed && i + 1 == segs && first) join(area, m, b.point, *ends, *first);
        pen_down = false;
        continue;
      }
      prev.reset();
      if (!pen_down || split) {
        lines.push_back({PathCommand::Op::Move, {m.to_point(a.point.x, a.point.y)}});
        pen_down = true;
      }
      append_bulge(lines, m, a.point, b.point, a.bulge);
    }
    bool all_thin = area.empty();
    if (closed && all_thin && !split && !lines.empty()) lines.push_back({PathCommand::Op::Close, {}});
    if (!area.empty()) fill(std::move(area), r.pen.color, FillRule::NonZero, r.layer);
    if (!lines.empty()) stroke(std::move(lines), r);
  }

  struct WideEnds {
    Vec2 start_left, start_right, end_left, end_right;
  };

  // Appends a closed polygon, counter-clockwise in the OCS so that the
  // nonzero rule unites overlapping pieces.
  static void ccw_polygon(Path& area, const Affine& m, std::vector<Vec2> poly) {
    double area2 = 0;
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const Vec2& a = poly[i];
      const Vec2& b = poly[(i + 1) % poly.size()];
      area2 += a.x * b.y - b.x * a.y;
    }
    if (area2 == 0) return;
    if (area2 < 0) std::reverse(poly.begin(), poly.end());
    area.push_back({PathCommand::Op::Move, {m.to_point(poly[0].x, poly[0].y)}});
    for (std::size_t i = 1; i < poly.size(); ++i)
      area.push_back({PathCommand::Op::Line, {m.to_point(poly[i].x, poly[i].y)}});
    area.push_back({PathCommand::Op::Close, {}});
  }

  static void join(Path& area, const Affine& m, const Vec2& vertex, const WideEnds& before, const WideEnds& after) {
    ccw_polygon(area, m, {vertex, before.end_left, after.start_left});
    ccw_polygon(area, m, {vertex, before.end_right, after.start_right});
  }

  // The outline of one wide segment.
  std::optional<WideEnds> wide_segment(Path& area, const Affine& m, const Vec2& p0, const Vec2& p1, double bulge,
                                       double w0, double w1) {
    double dx = p1.x - p0.x, dy = p1.y - p0.y;
    double chord = std::hypot(dx, dy);
    if (chord == 0) return std::nullopt;
    std::vector<Vec2> left, right;
    auto push = [&](double x, double y, double nx, double ny, double w) {
      left.push_back({x + nx * w / 2, y + ny * w / 2});
      right.push_back({x - nx * w / 2, y - ny * w / 2});
    };
    if (bulge == 0 || std::fabs(bulge) > 1e6) {
      double nx = -dy / chord, ny = dx / chord;
      push(p0.x, p0.y, nx, ny, w0);
      push(p1.x, p1.y, nx, ny, w1);
    } else {
      double theta = 4 * std::atan(bulge);
      double rad = chord * (1 + bulge * bulge) / (4 * std::fabs(bulge));
      double nx = -dy / chord, ny = dx / chord;
      double d = (1 - bulge * bulge) / (4 * bulge) * chord;
      double cx = (p0.x + p1.x) / 2 + nx * d, cy = (p0.y + p1.y) / 2 + ny * d;
      double a0 = std::atan2(p0.y - cy, p0.x - cx);
      int steps = std::clamp(static_cast<int>(std::ceil(std::fabs(theta) / (kPi / 36))), 2, 144);
      for (int k = 0; k <= steps; ++k) {
        double t = static_cast<double>(k) / steps;
        double a = a0 + theta * t;
        double x = cx + rad * std::cos(a), y = cy + rad * std::sin(a);
        // The left normal of the direction of travel.
        double tx = -std::sin(a) * (theta > 0 ? 1 : -1), ty = std::cos(a) * (theta > 0 ? 1 : -1);
        push(x, y, -ty, tx, w0 + (w1 - w0) * t);
      }
    }
    WideEnds ends{left.front(), right.front(), left.back(), right.back()};
    std::vector<Vec2> poly = std::move(left);
    poly.insert(poly.end(), right.rbegin(), right.rend());
    ccw_polygon(area, m, std::move(poly));
    return ends;
  }

  void polyline(const EntityProps& e, const PolylineEnt& g, const Resolved& r, const Context& ctx) {
    switch (g.kind) {
      case PolylineEnt::Kind::Polyline2D: {
        double dw = g.default_start_width > 0 ? g.default_start_width : g.default_end_width;
        poly2d(g.vertices, g.closed, 0, dw, g.elevation, g.linetype_generation, e, r, ctx);
        return;
      }
      case PolylineEnt::Kind::Polyline3D: {
        if (g.points.empty()) return;
        Path p;
        p.push_back({PathCommand::Op::Move, {ctx.m.to_point(g.points[0])}});
        for (std::size_t i = 1; i < g.points.size(); ++i)
          p.push_back({PathCommand::Op::Line, {ctx.m.to_point(g.points[i])}});
        if (g.closed) p.push_back({PathCommand::Op::Close, {}});
        if (g.points.size() == 1) p.push_back(p[0]), p[1].op = PathCommand::Op::Line;
        stroke(std::move(p), r);
        return;
      }
      case PolylineEnt::Kind::PolygonMesh: {
        long mm = g.mesh_m, nn = g.mesh_n;
        if (mm < 1 || nn < 1 || static_cast<std::size_t>(mm) * static_cast<std::size_t>(nn) > g.points.size()) return;
        Path p;
        auto at = [&](long i, long j) { return ctx.m.to_point(g.points[static_cast<std::size_t>(i * nn + j)]); };
        for (long i = 0; i < mm; ++i) {  // lines along N
          p.push_back({PathCommand::Op::Move, {at(i, 0)}});
          for (long j = 1; j < nn; ++j) p.push_back({PathCommand::Op::Line, {at(i, j)}});
          if (g.closed_n) p.push_back({PathCommand::Op::Line, {at(i, 0)}});
        }
        for (long j = 0; j < nn; ++j) {  // lines along M
          p.push_back({PathCommand::Op::Move, {at(0, j)}});
          for (long i = 1; i < mm; ++i) p.push_back({PathCommand::Op::Line, {at(i, j)}});
          if (g.closed) p.push_back({PathCommand::Op::Line, {at(0, j)}});
        }
        stroke(std::move(p), r);
        return;
      }
      case PolylineEnt::Kind::PolyfaceMesh: {
        Path p;
        long count = static_cast<long>(g.points.size());
        for (const auto& face : g.faces) {
          std::size_t k = face.size();
          for (std::size_t i = 0; i < k; ++i) {
            int a = face[i], b = face[(i + 1) % k];
            if (a <= 0) continue;  // an invisible edge starts at a negative index
            long ia = a - 1, ib = std::abs(b) - 1;
            if (ia >= count || ib < 0 || ib >= count) continue;
            p.push_back({PathCommand::Op::Move, {ctx.m.to_point(g.points[static_cast<std::size_t>(ia)])}});
            p.push_back({PathCommand::Op::Line, {ctx.m.to_point(g.points[static_cast<std::size_t>(ib)])}});
          }
        }
        stroke(std::move(p), r);
        return;
      }
    }
  }

  void spline(const SplineEnt& g, const Resolved& r, const Context& ctx) {
    Path p;
    if (!append_spline(p, ctx.m, g)) return;
    stroke(std::move(p), r);
  }

  // ------------------------------------------------------------ text

  double measure(const LaidOutRun& run) {
    TextRun t;
    t.text = run.text;
    t.font = run.font;
    t.big_font = run.big_font;
    t.family = run.family;
    t.bold = run.bold;
    t.italic = run.italic;
    t.height = run.height;
    t.vertical = run.vertical;
    double a = device_.text_advance(t);
    return std::isfinite(a) && a > 0 ? a : 0;
  }

  // Glyph frame: width factor and oblique angle on top of `frame`.
  static Matrix glyph_matrix(double width_factor, double oblique_deg) {
    double wf = width_factor > 0 && std::isfinite(width_factor) ? width_factor : 1;
    double ob = std::isfinite(oblique_deg) ? std::clamp(oblique_deg, -85.0, 85.0) : 0;
    return Matrix{wf, 0, std::tan(ob * kDeg), 1, 0, 0};
  }

  void push_run(const LaidOutRun& run, const Matrix& frame_to_layout, double x, double y, double advance,
                const Rgb& color, double pen_width, std::string_view layer) {
    if (run.text.empty() || !room()) return;
    Item& it = add_item();
    it.kind = Item::Kind::Text;
    it.run = std::make_unique<TextRun>();
    it.run->text = run.text;
    it.run->font = run.font;
    it.run->big_font = run.big_font;
    it.run->family = run.family;
    it.run->bold = run.bold;
    it.run->italic = run.italic;
    it.run->underline = run.underline;
    it.run->overline = run.overline;
    it.run->strike = run.strike;
    it.run->height = run.height;
    it.run->color = color;
    it.run->vertical = run.vertical;
    it.run->pen_width = pen_width;
    Matrix local = glyph_matrix(run.width_factor, run.oblique_deg).then(Matrix{1, 0, 0, 1, x, y});
    it.run->transform = local.then(frame_to_layout);
    it.advance = advance;
    it.layer = layer;
    ++drawn_;
  }

  LaidOutRun base_run(const std::string& style_name, double height, double width_factor, double oblique) const {
    LaidOutRun base;
    const TextStyle* st = d_.text_style(style_name);
    if (!st) st = d_.text_style("STANDARD");
    if (st) {
      base.font = st->font_file;
      base.big_font = st->big_font_file;
      base.family = st->family;
      base.bold = st->bold;
      base.italic = st->italic;
      base.vertical = st->vertical;
    } else {
      base.font = "txt";
    }
    if (!(height > 0) || !std::isfinite(height)) {
      height = st && st->fixed_height > 0 ? st->fixed_height : d_.header.textsize;
      if (!(height > 0)) height = 2.5;
    }
    base.height = height;
    base.width_factor = width_factor > 0 && std::isfinite(width_factor) ? width_factor
                        : st && st->width_factor > 0                    ? st->width_factor
                                                                        : 1;
    base.oblique_deg = std::isfinite(oblique) ? oblique : 0;
    return base;
  }

  void text(const EntityProps& e, const TextEnt& t, const Resolved& r, const Context& ctx) {
    if (t.text.empty() || !finite(t.insert)) return;
    LaidOutRun base = base_run(t.style, t.height, t.width_factor, t.oblique_deg);
    std::vector<LaidOutRun> runs = text_runs(t.text, base);
    if (runs.empty()) return;
    std::vector<double> adv(runs.size());
    double natural = 0;  // width at the runs' own width factors
    for (std::size_t i = 0; i < runs.size(); ++i) {
      adv[i] = measure(runs[i]) * (runs[i].tracking > 0 ? runs[i].tracking : 1);
      natural += adv[i] * (runs[i].width_factor > 0 ? runs[i].width_factor : 1);
    }
    double h = base.height;
    Vec2 p1{t.insert.x, t.insert.y};
    Vec2 p2 = t.align_point ? Vec2{t.align_point->x, t.align_point->y} : p1;
    bool justified = t.halign != 0 || t.valign != 0;
    Vec2 anchor = justified && t.align_point ? p2 : p1;
    double rot = std::isfinite(t.rotation_deg) ? t.rotation_deg * kDeg : 0;
    double scale_x = 1;  // aligned and fit stretch the text between the points
    double scale_y = 1;
    double x0 = 0, y0 = 0;
    int valign = t.valign;
    double width = natural;
    if ((t.halign == 3 || t.halign == 5) && t.align_point) {
      double len = std::hypot(p2.x - p1.x, p2.y - p1.y);
      if (len > 0 && natural > 0) {
        rot = std::atan2(p2.y - p1.y, p2.x - p1.x);
        anchor = p1;
        scale_x = len / natural;
        if (t.halign == 3) scale_y = scale_x;  // aligned: the height follows
        width = len;
      }
      valign = 0;
    }
    switch (t.halign) {
      case 1:
        x0 = -width / 2;
        break;
      case 2:
        x0 = -width;
        break;
      case 4:
        x0 = -width / 2, y0 = -h * scale_y / 2;
        break;
      default:
        break;
    }
    if (t.halign != 4) {
      switch (valign) {
        case 1:
          y0 = h * scale_y * 0.3;
          break;  // bottom: the descender line
        case 2:
          y0 = -h * scale_y / 2;
          break;
        case 3:
          y0 = -h * scale_y;
          break;
        default:
          break;
      }
    }
    Affine ocs = ctx.m * ocs_to_wcs(e.extrusion) * Affine::translate(anchor.x, anchor.y, t.insert.z) *
                 Affine::rotate_z(rot) * Affine::scale(t.mirror_x ? -1 : 1, t.mirror_y ? -1 : 1);
    Matrix frame = Matrix{1, 0, 0, 1, x0, y0}.then(to_matrix(ocs));
    double x = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      LaidOutRun run = runs[i];
      run.width_factor = (run.width_factor > 0 ? run.width_factor : 1) * scale_x / scale_y;
      double a = adv[i] * run.width_factor;
      // Stretching the height keeps the glyph frame uniform in the text
      // height; the run's height carries it.
      run.height *= scale_y;
      push_run(run, frame, x, runs[i].y * scale_y, adv[i] * scale_y, r.pen.color, r.pen.width, r.layer);
      x += a * scale_y;
    }
  }

  Color resolve_inline(const std::optional<Color>& c, const Resolved& r, const Context& ctx) const {
    if (!c) return r.color;
    const Layer* layer = d_.layer(r.layer);
    return resolve_color(*c, layer, ctx);
  }

  void mtext_frame(const EntityProps& e, const MTextEnt& g, const Resolved& r, const Context& ctx,
                   const std::string& style, const Vec3& insert, Vec3 xdir, bool has_x) {
    if (g.contents.empty() || !finite(insert)) return;
    Vec3 n = e.extrusion;
    if (!has_x || !(std::fabs(xdir.x) + std::fabs(xdir.y) + std::fabs(xdir.z) > 0) || !finite(xdir)) {
      double rot = std::isfinite(g.rotation_deg) ? g.rotation_deg * kDeg : 0;
      xdir = ocs_to_wcs(n).apply_vector(Vec3{std::cos(rot), std::sin(rot), 0});
    }
    double xl = std::sqrt(xdir.x * xdir.x + xdir.y * xdir.y + xdir.z * xdir.z);
    xdir = {xdir.x / xl, xdir.y / xl, xdir.z / xl};
    double nl = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    n = nl > 0 ? Vec3{n.x / nl, n.y / nl, n.z / nl} : Vec3{0, 0, 1};
    Vec3 ydir{n.y * xdir.z - n.z * xdir.y, n.z * xdir.x - n.x * xdir.z, n.x * xdir.y - n.y * xdir.x};
    Affine frame3 = ctx.m * Affine::from_axes(xdir, ydir, n, insert);
    Matrix frame = to_matrix(frame3);
    const TextStyle* st = d_.text_style(style);
    double default_height = d_.header.textsize > 0 ? d_.header.textsize : 2.5;
    // One text may be megabytes long: its layout and its runs are
    // cancellation points of their own.
    TextLayout lay = layout_mtext(g, st, default_height, [this](const LaidOutRun& run) {
      tick();
      return measure(run);
    });
    if (g.bg_flags & 1) {
      double margin = (std::max(g.bg_scale, 1.0) - 1) * g.char_height / 2;
      Path p;
      double x0 = lay.min_x - margin, x1 = lay.max_x + margin, y0 = lay.min_y - margin, y1 = lay.max_y + margin;
      p.push_back({PathCommand::Op::Move, {frame3.to_point(x0, y0)}});
      p.push_back({PathCommand::Op::Line, {frame3.to_point(x1, y0)}});
      p.push_back({PathCommand::Op::Line, {frame3.to_point(x1, y1)}});
      p.push_back({PathCommand::Op::Line, {frame3.to_point(x0, y1)}});
      p.push_back({PathCommand::Op::Close, {}});
      // Bit 2: the background is the paper's colour.
      Rgb bg = (g.bg_flags & 2) ? Rgb{255, 255, 255} : [&] {
        Color c = resolve_color(g.bg_color, d_.layer(r.layer), ctx);
        return style_ == PlotStyle::Monochrome && (c.aci == 7 || c.rgb == 0xFFFFFF) ? Rgb{255, 255, 255}
                                                                                    : plot_color(style_, c.aci, c.rgb);
      }();
      fill(std::move(p), bg, FillRule::NonZero, r.layer);
    }
    for (const auto& run : lay.runs) {
      tick();
      Color c = resolve_inline(run.color, r, ctx);
      double a = measure(run) * (run.tracking > 0 ? run.tracking : 1);
      push_run(run, frame, run.x, run.y, a, plot_color(style_, c.aci, c.rgb), r.pen.width, r.layer);
    }
    if (!lay.lines.empty()) {
      for (const auto& l : lay.lines) {
        Resolved lr = r;
        Color c = resolve_inline(l.color, r, ctx);
        lr.pen.color = plot_color(style_, c.aci, c.rgb);
        lr.dashes = {};
        Path p;
        p.push_back({PathCommand::Op::Move, {frame3.to_point(l.start.x, l.start.y)}});
        p.push_back({PathCommand::Op::Line, {frame3.to_point(l.end.x, l.end.y)}});
        stroke(std::move(p), lr, false);
      }
    }
  }

  void mtext(const EntityProps& e, const MTextEnt& g, const Resolved& r, const Context& ctx) {
    mtext_frame(e, g, r, ctx, g.style, g.insert, g.x_direction, g.has_x_direction);
  }

  // ------------------------------------------------------------ blocks

  static Inherited pass_down(const Resolved& r) {
    Inherited in;
    in.layer = r.layer;
    in.color = r.color;
    in.lineweight = r.lineweight;
    in.linetype = r.linetype;
    return in;
  }

  void draw_block(const Block& block, const Affine& m, const Resolved& r, const Context& ctx) {
    // Nested past the bound, or inside itself: no CAD program draws it.
    if (ctx.depth >= kMaxDepth || std::find(stack_.begin(), stack_.end(), &block) != stack_.end()) {
      left_out_.add(ReportSection::not_drawn, kReportBlockTooDeep, msg::REPORT_BLOCK_TOO_DEEP);
      return;
    }
    if (block.flags & 4) {  // an external reference not bound into the drawing
      if (xrefs_seen_.insert(&block).second) {
        left_out_.add(ReportSection::not_drawn, kReportExternalReference, msg::REPORT_EXTERNAL_REFERENCE);
      }
      return;
    }
    Context inner = ctx;
    inner.m = m;
    inner.depth = ctx.depth + 1;
    inner.inherited = pass_down(r);
    stack_.push_back(&block);
    for (const auto& child : block.entities) {
      if (!room()) break;
      if (std::holds_alternative<ViewportEnt>(child.geometry)) continue;
      entity(child, inner);
    }
    stack_.pop_back();
  }

  static bool usable_scale(double s) {
    return std::isfinite(s) && s != 0 && std::fabs(s) < 1e12 && std::fabs(s) > 1e-12;
  }

  void insert(const EntityProps& e, const InsertEnt& g, const Resolved& r, const Context& ctx) {
    const Block* block = d_.block(g.block);
    if (!finite(g.insert) || !finite(g.scale) || !std::isfinite(g.rotation_deg)) return;
    if (!usable_scale(g.scale.x) || !usable_scale(g.scale.y) || !usable_scale(g.scale.z)) return;
    // 64 bits: long is 32 on Windows, where a million by a million wraps.
    const std::int64_t cols = std::max(1, g.columns), rows = std::max(1, g.rows);
    // Arrays of arrays multiply: their whole expansion is counted before
    // any of it is drawn, so that a chain of small arrays that would visit
    // 10^12 entities ends the plot at once rather than after the bound.
    if (block) {
      const std::uint64_t expansion = times(static_cast<std::uint64_t>(cols * rows), weight(*block, 0));
      if (expansion > limits_.visits) {
        // More than a whole plot's work on its own: no drawing means it.
        left_out_.add(ReportSection::not_drawn, kReportArrayTooLarge, msg::REPORT_ARRAY_TOO_LARGE);
        return;
      }
      if (expansion > limits_.visits - visits_) {
        exhausted_ = true;
        return;
      }
    }
    if (block) {
      Affine outer = ctx.m * ocs_to_wcs(e.extrusion) * Affine::translate(g.insert.x, g.insert.y, g.insert.z) *
                     Affine::rotate_z(g.rotation_deg * kDeg);
      Affine inner = Affine::scale(g.scale.x, g.scale.y, g.scale.z) *
                     Affine::translate(-block->base_point.x, -block->base_point.y, -block->base_point.z);
      double cs = std::isfinite(g.column_spacing) ? g.column_spacing : 0;
      double rs = std::isfinite(g.row_spacing) ? g.row_spacing : 0;
      for (std::int64_t row = 0; row < rows; ++row) {
        for (std::int64_t col = 0; col < cols; ++col) {
          if (!room()) return;
          draw_block(*block, outer * Affine::translate(col * cs, row * rs) * inner, r, ctx);
        }
      }
    }
    // Attributes are stored in the reference's own space, not the block's.
    if (!g.attribs.empty() && ctx.depth < kMaxDepth) {
      Context actx = ctx;
      actx.depth = ctx.depth + 1;
      actx.inherited = pass_down(r);
      for (std::size_t i = 0; i < g.attribs.size(); ++i) {
        const AttribEnt& a = g.attribs[i];
        if (a.invisible || a.is_definition) continue;
        Geometry one = a;
        // An attribute without properties of its own takes the reference's.
        draw(i < g.attrib_props.size() ? g.attrib_props[i] : e, one, actx);
      }
    }
  }

  // A cancellation point inside one entity's work.
  void tick() {
    if (++ticks_ % 1024 == 0) budget::check();
  }

  // Saturating product, for counts that may pass every bound.
  static std::uint64_t times(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
    return a * b;
  }

  // Entities visited in drawing `block` once, its references expanded:
  // counted once per block, saturating past the bound on visits. Counts
  // every entity, drawn or not, as draw() does.
  std::uint64_t weight(const Block& block, int depth) {
    if (auto it = weights_.find(&block); it != weights_.end()) return it->second;
    if (depth >= kMaxDepth || (block.flags & 4)) return 1;
    weights_[&block] = 1;  // a cycle counts as itself
    const std::uint64_t cap = static_cast<std::uint64_t>(limits_.visits) + 1;
    std::uint64_t total = 0;
    for (const Entity& e : block.entities) {
      std::uint64_t w = 1;
      if (const auto* ins = std::get_if<InsertEnt>(&e.geometry)) {
        if (const Block* inner = d_.block(ins->block)) {
          const std::uint64_t copies = static_cast<std::uint64_t>(std::max(1, ins->columns)) *
                                       static_cast<std::uint64_t>(std::max(1, ins->rows));
          w += times(copies, weight(*inner, depth + 1)) + ins->attribs.size();
        }
      } else if (const auto* ref = std::get_if<BlockRefEnt>(&e.geometry)) {
        if (const Block* inner = ref->block.empty() ? nullptr : d_.block(ref->block)) w += weight(*inner, depth + 1);
      }
      total = std::min(cap, total + std::min(cap, w));
      if (total >= cap) break;
    }
    weights_[&block] = total;
    return total;
  }

  void block_ref(const BlockRefEnt& g, const Resolved& r, const Context& ctx) {
    if (g.block.empty()) return;
    const Block* block = d_.block(g.block);
    if (!block || !finite(g.insert) || !finite(g.scale) || !std::isfinite(g.rotation_deg)) return;
    if (!usable_scale(g.scale.x) || !usable_scale(g.scale.y) || !usable_scale(g.scale.z)) return;
    Affine m = ctx.m * Affine::translate(g.insert.x, g.insert.y, g.insert.z) * Affine::rotate_z(g.rotation_deg * kDeg) *
               Affine::scale(g.scale.x, g.scale.y, g.scale.z);
    // Dimension blocks hold their geometry in world coordinates already.
    if (g.kind != "DIMENSION") {
      m = m * Affine::translate(-block->base_point.x, -block->base_point.y, -block->base_point.z);
    }
    draw_block(*block, m, r, ctx);
  }

  // ------------------------------------------------------------ annotation

  double arrow_size(double own, const std::string& dim_style) const {
    if (own > 0 && std::isfinite(own)) return own;
    auto it = d_.dim_styles.find(table_key(dim_style.empty() ? "STANDARD" : dim_style));
    if (it != d_.dim_styles.end()) {
      double s = it->second.arrow_size * (it->second.scale > 0 ? it->second.scale : 1);
      if (s > 0 && std::isfinite(s)) return s;
    }
    return 2.5;
  }

  // A closed filled arrowhead: tip at `tip`, pointing away from `from`.
  void arrowhead(const Vec3& tip, const Vec3& from, double size, const Resolved& r, const Context& ctx) {
    double dx = tip.x - from.x, dy = tip.y - from.y, dz = tip.z - from.z;
    double len = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!(len > 0) || !(size > 0)) return;
    dx /= len, dy /= len, dz /= len;
    // The arrow lies in the plane of the leader's first segment (plan view).
    double px = -dy, py = dx;
    double half = size / 6;
    Vec3 b{tip.x - dx * size, tip.y - dy * size, tip.z - dz * size};
    Path p;
    p.push_back({PathCommand::Op::Move, {ctx.m.to_point(tip)}});
    p.push_back({PathCommand::Op::Line, {ctx.m.to_point(Vec3{b.x + px * half, b.y + py * half, b.z})}});
    p.push_back({PathCommand::Op::Line, {ctx.m.to_point(Vec3{b.x - px * half, b.y - py * half, b.z})}});
    p.push_back({PathCommand::Op::Close, {}});
    fill(std::move(p), r.pen.color, FillRule::NonZero, r.layer);
  }

  void leader(const LeaderEnt& g, const Resolved& r, const Context& ctx) {
    if (g.vertices.size() < 2) return;
    Path p;
    if (g.spline_path && g.vertices.size() > 2) {
      SplineEnt s;
      s.fit_points = g.vertices;
      if (!append_spline(p, ctx.m, s)) return;
    } else {
      p.push_back({PathCommand::Op::Move, {ctx.m.to_point(g.vertices[0])}});
      for (std::size_t i = 1; i < g.vertices.size(); ++i)
        p.push_back({PathCommand::Op::Line, {ctx.m.to_point(g.vertices[i])}});
    }
    stroke(std::move(p), r);
    if (g.arrowhead) arrowhead(g.vertices[0], g.vertices[1], arrow_size(g.arrow_size, g.dim_style), r, ctx);
  }

  void mleader(const EntityProps& e, const MLeaderEnt& g, const Resolved& r, const Context& ctx) {
    double size = arrow_size(g.arrow_size, "");
    for (const auto& line : g.leader_lines) {
      if (line.size() < 2) continue;
      Path p;
      p.push_back({PathCommand::Op::Move, {ctx.m.to_point(line[0])}});
      for (std::size_t i = 1; i < line.size(); ++i) p.push_back({PathCommand::Op::Line, {ctx.m.to_point(line[i])}});
      stroke(std::move(p), r);
      if (g.has_arrowheads) arrowhead(line[0], line[1], size, r, ctx);
    }
    if (!g.text.empty()) {
      MTextEnt mt;
      mt.contents = g.text;
      mt.insert = g.text_position;
      mt.char_height = g.text_height;
      mt.rect_width = g.text_width;
      mt.attachment = g.text_attachment;
      mt.rotation_deg = g.text_rotation_deg;
      mt.style = g.text_style;
      Resolved tr = r;
      // BYBLOCK text takes the multileader's own colour.
      tr.color = g.text_color.aci == Color::kByBlock && !g.text_color.rgb
                     ? r.color
                     : resolve_color(g.text_color, d_.layer(r.layer), ctx);
      tr.pen.color = plot_color(style_, tr.color.aci, tr.color.rgb);
      mtext_frame(e, mt, tr, ctx, g.text_style, g.text_position, Vec3{}, false);
    }
  }

  // ------------------------------------------------------------ areas

  void hatch(const EntityProps& e, const HatchEnt& g, const Resolved& r, const Context& ctx) {
    // A tolerance relative to the boundary's size keeps arcs smooth at any
    // drawing scale.
    Box b;
    for (const auto& path : g.paths) {
      for (const auto& v : path.vertices) b.add(Point{v.point.x, v.point.y});
      for (const auto& ed : path.edges) {
        b.add(Point{ed.start.x, ed.start.y});
        b.add(Point{ed.end.x, ed.end.y});
        double rr = std::max(ed.radius, std::hypot(ed.major_axis.x, ed.major_axis.y));
        if (ed.type != HatchEdge::Type::Line && std::isfinite(rr)) {
          b.add(Point{ed.center.x - rr, ed.center.y - rr});
          b.add(Point{ed.center.x + rr, ed.center.y + rr});
        }
        for (const auto& c : ed.spline.control_points) b.add(Point{c.x, c.y});
        for (const auto& c : ed.spline.fit_points) b.add(Point{c.x, c.y});
      }
    }
    if (b.empty() || !std::isfinite(b.max_x - b.min_x) || !std::isfinite(b.max_y - b.min_y)) return;
    double size = std::max(b.max_x - b.min_x, b.max_y - b.min_y);
    double tol = std::max(size * 1e-4, 1e-9);
    bool cut = false;
    std::vector<Loop> loops = hatch_loops(g, tol, &cut);
    if (cut) {
      // A boundary cut short would fill the wrong area: the hatch is left
      // out and said.
      left_out_.add(ReportSection::not_drawn, kReportHatchTooComplex, msg::REPORT_HATCH_TOO_COMPLEX);
      return;
    }
    if (loops.empty()) return;
    Affine m = ctx.m * ocs_to_wcs(e.extrusion) * Affine::translate(0, 0, std::isfinite(g.elevation) ? g.elevation : 0);
    auto loop_path = [&] {
      Path p;
      for (const auto& loop : loops) {
        if (loop.size() < 3) continue;
        p.push_back({PathCommand::Op::Move, {m.to_point(loop[0].x, loop[0].y)}});
        for (std::size_t i = 1; i < loop.size(); ++i)
          p.push_back({PathCommand::Op::Line, {m.to_point(loop[i].x, loop[i].y)}});
        p.push_back({PathCommand::Op::Close, {}});
      }
      return p;
    };
    if (g.solid || g.gradient) {
      Rgb c = r.pen.color;
      if (g.gradient) {
        // Devices have no gradients: the first colour stands for the fill.
        Color gc = resolve_color(g.gradient_color1, d_.layer(r.layer), ctx);
        c = plot_color(style_, gc.aci, gc.rgb);
      }
      fill(loop_path(), c, FillRule::EvenOdd, r.layer);
      return;
    }
    bool truncated = false;
    std::vector<Segment> segs = hatch_pattern_segments(g, loops, kMaxHatchSegments, truncated);
    if (truncated) {
      // A pattern too dense to draw line by line prints as a solid area on
      // paper anyway: it is filled in the pattern's colour, and said.
      left_out_.add(ReportSection::note, kReportDenseHatch, msg::REPORT_DENSE_HATCH);
      fill(loop_path(), r.pen.color, FillRule::EvenOdd, r.layer);
      return;
    }
    if (segs.empty()) return;
    Path p;
    p.reserve(segs.size() * 2);
    for (const auto& s : segs) {
      p.push_back({PathCommand::Op::Move, {m.to_point(s.a.x, s.a.y)}});
      p.push_back({PathCommand::Op::Line, {m.to_point(s.b.x, s.b.y)}});
    }
    Resolved hr = r;
    hr.dashes = {};  // pattern dashes are in the segments already
    stroke(std::move(p), hr, false);
  }

  // A multiline: each element of its style along the vertices, offset along
  // each vertex's miter and broken where the element says, then the fill
  // between the outer elements, the caps and the miters as the style asks.
  void mline(const EntityProps& e, const MLineEnt& g, const Context& ctx) {
    const std::size_t n = g.vertices.size();
    if (n < 2) return;
    std::size_t count = g.vertices[0].elements.size();
    for (const auto& v : g.vertices) {
      if (!finite(v.point) || !finite(v.miter) || !finite(v.direction)) return;
      count = std::min(count, v.elements.size());
      for (const auto& el : v.elements)
        for (double x : el)
          if (!std::isfinite(x)) return;
    }
    if (count == 0) return;
    const auto found = d_.mline_styles.find(table_key(g.style));
    const MLineStyle* style = found != d_.mline_styles.end() ? &found->second : nullptr;
    const bool closed = g.flags & 2;
    auto offset = [&](std::size_t i, std::size_t j) {
      const auto& el = g.vertices[i].elements[j];
      return el.empty() ? 0.0 : el[0];
    };
    auto at = [&](std::size_t i, std::size_t j, double along = 0) {
      const auto& v = g.vertices[i];
      const double k = offset(i, j);
      return Vec3{v.point.x + v.miter.x * k + v.direction.x * along, v.point.y + v.miter.y * k + v.direction.y * along,
                  v.point.z + v.miter.z * k + v.direction.z * along};
    };
    // Each element's look: its own colour and linetype where the style
    // gives one, the multiline's otherwise.
    auto look = [&](std::size_t j) {
      EntityProps p = e;
      if (style && j < style->elements.size()) {
        const auto& el = style->elements[j];
        if (el.color.rgb || (el.color.aci > 0 && el.color.aci < 256)) p.color = el.color;
        if (!el.linetype.empty() && !iequals(el.linetype, "BYLAYER") && !iequals(el.linetype, "BYBLOCK"))
          p.linetype = el.linetype;
      }
      return resolve(p, ctx);
    };
    const std::size_t segments = closed ? n : n - 1;
    for (std::size_t j = 0; j < count; ++j) {
      Path p;
      bool joined = false;  // the path ends where this segment starts
      for (std::size_t i = 0; i < segments; ++i) {
        const std::size_t i1 = (i + 1) % n;
        const Vec3 a = at(i, j), b = at(i1, j);
        const auto& el = g.vertices[i].elements[j];
        // Breaks: distances along the segment where the element starts and
        // stops; one (or none) draws it whole.
        if (el.size() <= 2) {
          if (!joined) p.push_back({PathCommand::Op::Move, {ctx.m.to_point(a)}});
          p.push_back({PathCommand::Op::Line, {ctx.m.to_point(b)}});
          joined = true;
          continue;
        }
        joined = false;
        const double length = std::hypot(b.x - a.x, b.y - a.y, b.z - a.z);
        for (std::size_t k = 1; k < el.size(); k += 2) {
          const double from = std::clamp(el[k], 0.0, length);
          const double to = k + 1 < el.size() ? std::clamp(el[k + 1], 0.0, length) : length;
          if (to <= from) continue;
          p.push_back({PathCommand::Op::Move, {ctx.m.to_point(at(i, j, from))}});
          p.push_back({PathCommand::Op::Line, {ctx.m.to_point(at(i, j, to))}});
        }
      }
      if (p.size() >= 2) stroke(std::move(p), look(j));
    }
    // The outer elements: least and greatest offset.
    std::size_t lo = 0, hi = 0;
    for (std::size_t j = 1; j < count; ++j) {
      if (offset(0, j) < offset(0, lo)) lo = j;
      if (offset(0, j) > offset(0, hi)) hi = j;
    }
    if (!style) return;
    const Resolved outline = resolve(e, ctx);
    if ((style->flags & MLineStyle::kFill) && lo != hi) {
      EntityProps fp = e;
      if (style->fill_color.rgb || (style->fill_color.aci > 0 && style->fill_color.aci < 256)) fp.color = style->fill_color;
      Path area;
      for (std::size_t i = 0; i < n; ++i)
        area.push_back({i == 0 ? PathCommand::Op::Move : PathCommand::Op::Line, {ctx.m.to_point(at(i, hi))}});
      for (std::size_t i = n; i-- > 0;) area.push_back({PathCommand::Op::Line, {ctx.m.to_point(at(i, lo))}});
      area.push_back({PathCommand::Op::Close, {}});
      fill(std::move(area), resolve(fp, ctx).pen.color, FillRule::NonZero, outline.layer);
    }
    if (lo == hi) return;
    auto cap = [&](std::size_t i, bool square, bool round, double outward) {
      const Vec3 a = at(i, hi), b = at(i, lo);
      if (square) {
        Path p;
        p.push_back({PathCommand::Op::Move, {ctx.m.to_point(a)}});
        p.push_back({PathCommand::Op::Line, {ctx.m.to_point(b)}});
        stroke(std::move(p), outline);
      }
      if (round) {
        // A half circle on the side the line leaves by.
        const Vec3& d = g.vertices[i].direction;
        const double rx = b.y - a.y, ry = -(b.x - a.x);  // right of a -> b
        const double bulge = (rx * d.x + ry * d.y) * outward > 0 ? 1.0 : -1.0;
        Path p;
        p.push_back({PathCommand::Op::Move, {ctx.m.to_point(a)}});
        append_bulge(p, ctx.m, Vec2{a.x, a.y}, Vec2{b.x, b.y}, bulge);
        stroke(std::move(p), outline);
      }
    };
    if (!closed && !(g.flags & 4))
      cap(0, style->flags & MLineStyle::kStartSquare, style->flags & MLineStyle::kStartRound, -1);
    if (!closed && !(g.flags & 8))
      cap(n - 1, style->flags & MLineStyle::kEndSquare, style->flags & MLineStyle::kEndRound, 1);
    if (style->flags & MLineStyle::kMiters) {
      for (std::size_t i = closed ? 0 : 1; i < (closed ? n : n - 1); ++i) {
        Path p;
        p.push_back({PathCommand::Op::Move, {ctx.m.to_point(at(i, hi))}});
        p.push_back({PathCommand::Op::Line, {ctx.m.to_point(at(i, lo))}});
        stroke(std::move(p), outline);
      }
    }
  }

  void solid(const EntityProps& e, const SolidEnt& g, const Resolved& r, const Context& ctx) {
    for (const auto& c : g.corners) {
      if (!finite(c)) return;
    }
    if (g.kind == SolidEnt::Kind::Face3D) {
      Path p;
      for (int i = 0; i < 4; ++i) {
        if (g.invisible_edges & (1 << i)) continue;
        p.push_back({PathCommand::Op::Move, {ctx.m.to_point(g.corners[i])}});
        p.push_back({PathCommand::Op::Line, {ctx.m.to_point(g.corners[(i + 1) % 4])}});
      }
      stroke(std::move(p), r);
      return;
    }
    Affine m = ctx.m * ocs_to_wcs(e.extrusion);
    Path p;
    // Corners are stored in "Z" order: the outline runs 1 2 4 3.
    p.push_back({PathCommand::Op::Move, {m.to_point(g.corners[0])}});
    p.push_back({PathCommand::Op::Line, {m.to_point(g.corners[1])}});
    p.push_back({PathCommand::Op::Line, {m.to_point(g.corners[3])}});
    p.push_back({PathCommand::Op::Line, {m.to_point(g.corners[2])}});
    p.push_back({PathCommand::Op::Close, {}});
    fill(std::move(p), r.pen.color, FillRule::NonZero, r.layer);
  }

  void wipeout(const WipeoutEnt& g, const Resolved& r, const Context& ctx) {
    std::vector<Vec2> pts = g.boundary;
    if (pts.size() == 2) pts = {pts[0], {pts[1].x, pts[0].y}, pts[1], {pts[0].x, pts[1].y}};
    if (pts.size() < 3) return;
    Path p;
    p.push_back({PathCommand::Op::Move, {ctx.m.to_point(pts[0].x, pts[0].y)}});
    for (std::size_t i = 1; i < pts.size(); ++i)
      p.push_back({PathCommand::Op::Line, {ctx.m.to_point(pts[i].x, pts[i].y)}});
    p.push_back({PathCommand::Op::Close, {}});
    Path frame = p;
    // The mask is the paper's colour, whatever the plot style.
    fill(std::move(p), Rgb{255, 255, 255}, FillRule::EvenOdd, r.layer);
    if (g.frame) stroke(std::move(frame), r, false);
  }

  void image(const ImageEnt& g, const Resolved& r, const Context& ctx) {
    if (!finite(g.insert) || !finite(g.u_vector) || !finite(g.v_vector) || !finite(g.size_pixels)) return;
    Vec3 u{g.u_vector.x * g.size_pixels.x, g.u_vector.y * g.size_pixels.x, g.u_vector.z * g.size_pixels.x};
    Vec3 v{g.v_vector.x * g.size_pixels.y, g.v_vector.y * g.size_pixels.y, g.v_vector.z * g.size_pixels.y};
    Point o = ctx.m.to_point(g.insert);
    Vec3 mu = ctx.m.apply_vector(u), mv = ctx.m.apply_vector(v);
    if (std::fabs(mu.x * mv.y - mu.y * mv.x) == 0) return;
    std::shared_ptr<const Image> raster;
    if (!g.file_path.empty()) {
      auto it = images_.find(g.file_path);
      if (it == images_.end()) {
        const io::ReadRule rule{options_.drawing_folder, options_.confine, options_.font_folders};
        it = images_.emplace(g.file_path, load_image(g.file_path, rule)).first;
      }
      const LoadedImage& loaded = it->second;
      raster = loaded.image;
      // Each file told once, however often it is placed.
      if (!raster && missing_images_.insert(g.file_path).second) {
        switch (loaded.status) {
          case LoadedImage::Status::ok:
          case LoadedImage::Status::missing:
            left_out_.add(ReportSection::not_drawn, kReportMissingImage, msg::REPORT_MISSING_IMAGE);
            break;
          case LoadedImage::Status::too_large:
            left_out_.add(ReportSection::not_drawn, kReportImageTooLarge, msg::REPORT_IMAGE_TOO_LARGE);
            break;
          case LoadedImage::Status::refused: {
            const std::string text = std::string(msg::REPORT_REFUSED) + loaded.refused;
            left_out_.add(ReportSection::note, std::string(kReportRefused) + ":" + loaded.refused, text);
            break;
          }
        }
      }
    }
    // The clipping boundary is in pixels: origin at the centre of the
    // top-left pixel, rows counting downwards; two points are a rectangle.
    Path clip;
    std::vector<Vec2> pixels = g.clip;
    if (pixels.size() == 2) {
      pixels = {pixels[0], {pixels[1].x, pixels[0].y}, pixels[1], {pixels[0].x, pixels[1].y}};
    }
    if (pixels.size() >= 3) {
      const Vec3 pu = ctx.m.apply_vector(g.u_vector), pv = ctx.m.apply_vector(g.v_vector);
      for (const auto& px : pixels) {
        if (!finite(px)) {
          clip.clear();
          break;
        }
        double fu = px.x + 0.5, fv = g.size_pixels.y - (px.y + 0.5);
        Point q{o.x + pu.x * fu + pv.x * fv, o.y + pu.y * fu + pv.y * fv};
        clip.push_back({clip.empty() ? PathCommand::Op::Move : PathCommand::Op::Line, {q}});
      }
      if (!clip.empty()) clip.push_back({PathCommand::Op::Close, {}});
    }
    if (raster && room()) {
      if (!clip.empty()) {
        Item& push = add_item();
        push.kind = Item::Kind::PushClip;
        push.path = clip;
      }
      Item& item = add_item();
      item.kind = Item::Kind::Image;
      item.image = raster;
      item.placement = Matrix{mu.x, mu.y, mv.x, mv.y, o.x, o.y};
      item.layer = r.layer;
      ++drawn_;
      if (!clip.empty()) add_item().kind = Item::Kind::PopClip;
      return;
    }
    // Without its raster the image shows as its frame.
    if (!clip.empty()) {
      stroke(std::move(clip), r, false);
      return;
    }
    Path p;
    p.push_back({PathCommand::Op::Move, {o}});
    p.push_back({PathCommand::Op::Line, {{o.x + mu.x, o.y + mu.y}}});
    p.push_back({PathCommand::Op::Line, {{o.x + mu.x + mv.x, o.y + mu.y + mv.y}}});
    p.push_back({PathCommand::Op::Line, {{o.x + mv.x, o.y + mv.y}}});
    p.push_back({PathCommand::Op::Close, {}});
    stroke(std::move(p), r, false);
  }

  void xline(const XLineEnt& g, const Resolved& r, const Context& ctx) {
    if (!finite(g.base) || !finite(g.direction) || !room()) return;
    Vec3 d = ctx.m.apply_vector(g.direction);
    if (d.x == 0 && d.y == 0) return;
    Item& it = add_item();
    it.kind = Item::Kind::Infinite;
    it.base = ctx.m.to_point(g.base);
    it.direction = {d.x, d.y};
    it.ray = g.ray;
    it.pen = r.pen;
    it.dashes = r.dashes;
    it.layer = r.layer;
    ++drawn_;
  }

  // ------------------------------------------------------------ viewports

  void viewport(const Entity& e, const ViewportEnt& vp, const Context& ctx) {
    if (vp.id == 1) return;  // the paper itself
    if (!finite(vp.center) || !(vp.width > 0) || !(vp.height > 0) || !std::isfinite(vp.width) ||
        !std::isfinite(vp.height))
      return;
    std::string_view layer_name = effective_layer(e.props, ctx);
    bool hidden = false, frozen = false;
    layer_state(layer_name, ctx, hidden, frozen);
    if (frozen) return;
    Path clip;
    double x0 = vp.center.x - vp.width / 2, x1 = vp.center.x + vp.width / 2;
    double y0 = vp.center.y - vp.height / 2, y1 = vp.center.y + vp.height / 2;
    if (vp.clip_boundary.size() >= 3) {
      clip.push_back({PathCommand::Op::Move, {{vp.clip_boundary[0].x, vp.clip_boundary[0].y}}});
      for (std::size_t i = 1; i < vp.clip_boundary.size(); ++i)
        clip.push_back({PathCommand::Op::Line, {{vp.clip_boundary[i].x, vp.clip_boundary[i].y}}});
    } else {
      clip.push_back({PathCommand::Op::Move, {{x0, y0}}});
      clip.push_back({PathCommand::Op::Line, {{x1, y0}}});
      clip.push_back({PathCommand::Op::Line, {{x1, y1}}});
      clip.push_back({PathCommand::Op::Line, {{x0, y1}}});
    }
    clip.push_back({PathCommand::Op::Close, {}});
    const Block* model = d_.model_space();
    if (!vp.off && model && vp.view_height > 0 && std::isfinite(vp.view_height) && finite(vp.view_target) &&
        finite(vp.view_center) && finite(vp.view_direction) && std::isfinite(vp.twist_deg)) {
      double scale = vp.height / vp.view_height;
      // Model space to the display coordinates of the view: the view
      // direction's plane, origin at the target, axes turned by the twist
      // angle (so the picture turns the other way); the stored view centre
      // is in those coordinates. Then to paper space around the viewport's
      // centre.
      Vec3 dir = vp.view_direction;
      if (dir.x == 0 && dir.y == 0 && dir.z == 0) dir = {0, 0, 1};
      Vec3 ax, ay;
      arbitrary_axes(dir, ax, ay);
      Affine to_view;
      to_view.m[0][0] = ax.x, to_view.m[0][1] = ax.y, to_view.m[0][2] = ax.z;
      to_view.m[1][0] = ay.x, to_view.m[1][1] = ay.y, to_view.m[1][2] = ay.z;
      to_view.m[2][0] = 0, to_view.m[2][1] = 0, to_view.m[2][2] = 0;
      Affine m = Affine::translate(vp.center.x, vp.center.y) * Affine::scale(scale, scale, 1) *
                 Affine::translate(-vp.view_center.x, -vp.view_center.y) * Affine::rotate_z(-vp.twist_deg * kDeg) *
                 to_view * Affine::translate(-vp.view_target.x, -vp.view_target.y, -vp.view_target.z);
      if (m.finite() && room()) {
        Context inner;
        inner.m = m;
        inner.frozen = &vp.frozen_layers;
        // With $PSLTSCALE the dashes of a viewport's view keep their paper
        // size whatever the view's scale.
        inner.dash_factor = d_.header.psltscale ? 1.0 : scale;
        Item& push = add_item();
        push.kind = Item::Kind::PushClip;
        push.path = clip;
        for (const auto& me : model->entities) {
          if (!room()) break;
          if (std::holds_alternative<ViewportEnt>(me.geometry)) continue;
          entity(me, inner);
        }
        add_item().kind = Item::Kind::PopClip;
      }
    }
    if (!hidden && !e.props.invisible) {
      Resolved r = resolve(e.props, ctx);
      Path border = clip;
      stroke(std::move(border), r);
    }
  }

  const Drawing& d_;
  const PlotOptions& options_;
  Device& device_;
  SceneSink& sink_;
  std::map<std::string, LoadedImage, std::less<>>& images_;
  const CollectLimits limits_;
  PlotStyle style_;
  std::vector<const Block*> stack_;
  std::vector<Item> buf_;  // the current entity's items, until checked
  std::size_t drawn_ = 0;
  std::size_t items_ = 0;
  std::size_t commands_ = 0;
  std::size_t visits_ = 0;
  mutable bool exhausted_ = false;
  Report left_out_;
  std::set<const Block*> xrefs_seen_;
  std::set<std::string, std::less<>> missing_images_;
  std::map<const Block*, std::uint64_t> weights_;
  std::uint64_t ticks_ = 0;
};

}  // namespace

CollectResult collect_layout(const Drawing& drawing, const PlotOptions& options, Device& device, SceneSink& sink,
                             CollectCache& cache) {
  const Block* block = nullptr;
  bool paper = false;
  const std::string& key = drawing.active_layout_block;
  if (!key.empty() && !iequals(key, "*MODEL_SPACE")) {
    block = drawing.block(key);
    paper = block != nullptr;
  }
  if (!block) block = drawing.model_space();
  if (!block) return {};
  return collect_space(drawing, options, device, sink, cache, *block, paper);
}

CollectResult collect_space(const Drawing& drawing, const PlotOptions& options, Device& device, SceneSink& sink,
                            CollectCache& cache, const Block& space, bool paper_space) {
  Collector c(drawing, options, device, sink, cache);
  CollectResult result = c.layout(space, paper_space);
  result.paper_space = paper_space;
  return result;
}

void collect_layout(const Drawing& drawing, const PlotOptions& options, Device& device, Scene& scene) {
  struct Append final : SceneSink {
    std::vector<Item>* out;
    void take(std::vector<Item>& items) override {
      for (auto& it : items) out->push_back(std::move(it));
    }
  } append;
  append.out = &scene.items;
  CollectCache cache;
  CollectResult r = collect_layout(drawing, options, device, append, cache);
  scene.drawn += r.drawn;
}

Box item_bounds(const Item& it) {
  Box b;
  switch (it.kind) {
    case Item::Kind::Stroke:
    case Item::Kind::Fill:
      b = path_bounds(it.path);
      break;
    case Item::Kind::Text: {
      if (!it.run) return b;
      const Matrix& m = it.run->transform;
      double h = it.run->height;
      double a = it.advance;
      for (Point p : {Point{0, 0}, Point{a, 0}, Point{a, h}, Point{0, h}}) b.add(m.apply(p));
      break;
    }
    case Item::Kind::Image:
      for (Point p : {Point{0, 0}, Point{1, 0}, Point{1, 1}, Point{0, 1}}) b.add(it.placement.apply(p));
      break;
    case Item::Kind::PushClip:
    case Item::Kind::PopClip:
    case Item::Kind::Infinite:
      break;
  }
  return b;
}

void ExtentsMeter::add(const Item& it) {
  switch (it.kind) {
    case Item::Kind::PushClip:
      clips_.push_back(clips_.empty() ? path_bounds(it.path) : path_bounds(it.path).intersect(clips_.back()));
      return;
    case Item::Kind::PopClip:
      if (!clips_.empty()) clips_.pop_back();
      return;
    case Item::Kind::Infinite:
      return;
    default:
      break;
  }
  Box b = item_bounds(it);
  if (!clips_.empty()) b = b.intersect(clips_.back());
  all_.add(b);
}

Box entity_extents(const Drawing& drawing, const Entity& entity, Device& device, CollectCache& cache) {
  struct Meter final : SceneSink {
    ExtentsMeter meter;
    void take(std::vector<Item>& items) override {
      for (const auto& it : items) meter.add(it);
    }
  } sink;
  const PlotOptions options;
  Collector c(drawing, options, device, sink, cache);
  c.one(entity);
  return sink.meter.box();
}

Box scene_extents(const Scene& scene) {
  ExtentsMeter meter;
  for (const auto& it : scene.items) meter.add(it);
  return meter.box();
}

}  // namespace velloran::engine::plot
