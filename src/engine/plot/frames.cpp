// Finding title-block frames: one pass over the space for references and
// rectangles on frame layers, each block looked into once (its frames and
// its extents cached). Further passes only where that is not enough: one
// for what frames of no sheet's shape hold, and, when no frame is named,
// two for sheet-shaped rectangles and what they hold. Boxes are compared
// through a grid and corners through sorted lines, never pair by pair, so a
// space of a million entities and thousands of rectangles costs a few
// passes over its entities.
#include "engine/plot/frames.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>

#include "engine/geom/geom.h"
#include "engine/messages.h"
#include "engine/plot/scene.h"

namespace velloran::engine::plot {

const std::vector<std::string> kDefaultFrameBlocks{"图框", "TK", "TITLE", "FRAME", "BORDER"};
const std::vector<std::string> kDefaultFrameLayers{"图框", "TK", "FRAME", "BORDER"};

namespace {

using geom::lower_ascii;

// As deep as the plot follows block references, and no larger arrays.
constexpr int kMaxDepth = 16;
constexpr std::int64_t kMaxArray = 10000;
// How far a frame may be from a sheet's size at its scale, and a
// rectangle's sides from a sheet's proportions (drawn sheets are exact; the
// standard's lengthened sizes are rounded to the millimetre).
constexpr double kSizeTolerance = 0.005;
constexpr double kShapeTolerance = 0.005;
// Coordinates that count as equal, relative to their size: drawings
// stored in single precision by some programs still match.
constexpr double kRelativeTolerance = 1e-7;
// Coordinates beyond this come from a damaged file (as the plot judges).
constexpr double kFar = 1e15;

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// The index of an entity kind in Geometry, for a switch over kinds.
template <class T, std::size_t I = 0>
constexpr std::size_t variant_index() {
  if constexpr (std::is_same_v<std::variant_alternative_t<I, Geometry>, T>) {
    return I;
  } else {
    return variant_index<T, I + 1>();
  }
}

// ---------------------------------------------------------------- names

std::string trimmed(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

class NameMatcher {
 public:
  NameMatcher(const std::vector<std::string>& defaults, const std::vector<std::string>& extra) {
    for (const auto* list : {&defaults, &extra}) {
      for (const auto& n : *list) {
        std::string t = lower_ascii(trimmed(n));
        if (!t.empty()) needles_.push_back(std::move(t));
      }
    }
  }
  bool operator()(std::string_view name) const {
    const std::string low = lower_ascii(name);
    for (const auto& n : needles_) {
      if (low.find(n) != std::string::npos) return true;
    }
    return false;
  }

 private:
  std::vector<std::string> needles_;
};

std::vector<std::string> names_of(const std::vector<std::string>& defaults, const std::vector<std::string>& extra) {
  std::vector<std::string> out = defaults;
  for (const auto& n : extra) {
    std::string t = trimmed(n);
    if (t.empty()) continue;
    if (std::none_of(out.begin(), out.end(), [&](const std::string& o) { return geom::iequals(o, t); }))
      out.push_back(std::move(t));
  }
  return out;
}

// ---------------------------------------------------------------- sheets

struct Sheet {
  const char* name;
  double short_mm, long_mm;
};
// The basic sheets, then the lengthened ones of GB/T 14689 (the short side
// of a basic sheet times n, as its tables round them).
constexpr Sheet kSheets[] = {
    {"A0", 841, 1189},    {"A1", 594, 841},     {"A2", 420, 594},     {"A3", 297, 420},     {"A4", 210, 297},
    {"A3×3", 420, 891},   {"A3×4", 420, 1189},  {"A4×3", 297, 630},   {"A4×4", 297, 841},   {"A4×5", 297, 1051},
    {"A0×2", 1189, 1682}, {"A0×3", 1189, 2523}, {"A1×3", 841, 1783},  {"A1×4", 841, 2378},  {"A2×3", 594, 1261},
    {"A2×4", 594, 1682},  {"A2×5", 594, 2102},  {"A3×5", 420, 1486},  {"A3×6", 420, 1783},  {"A3×7", 420, 2080},
    {"A4×6", 297, 1261},  {"A4×7", 297, 1471},  {"A4×8", 297, 1682},  {"A4×9", 297, 1892},
};

// The round scale nearest `units_per_mm` (1, 1.5, 2, 2.5, 3, 4, 5, 6, 7.5
// and 8 times a power of ten: 1:100, 1:250, 2:1, ...), or 0 when none is
// within the size tolerance. `rank` tells how common the scale is (lower
// is more common): the A sheets are alike, so an A4 at 1:10 is also an A2
// at 1:5, and the more common scale decides.
double round_scale(double units_per_mm, int& rank) {
  rank = 0;
  if (!(units_per_mm > 0) || !std::isfinite(units_per_mm)) return 0;
  const double e = std::floor(std::log10(units_per_mm));
  if (e < -4 || e > 6) return 0;
  const double p = std::pow(10.0, e);
  // In order of use: the 1-2-5 series first.
  static constexpr double kMantissas[] = {1, 2, 5, 2.5, 1.5, 3, 4, 6, 7.5, 8, 10};
  double best = 0, best_dev = 1e300;
  for (int i = 0; i < static_cast<int>(std::size(kMantissas)); ++i) {
    const double m = kMantissas[i];
    const double dev = std::fabs(units_per_mm - m * p) / (m * p);
    if (dev < best_dev) best = m * p, best_dev = dev, rank = m == 10 ? 0 : i;
  }
  return best_dev <= kSizeTolerance ? best : 0;
}

// Sides in the proportions of a standard sheet, at any scale.
bool sheet_shaped(const Box& b) {
  const double w = b.max_x - b.min_x, h = b.max_y - b.min_y;
  if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return false;
  const double ratio = std::max(w, h) / std::min(w, h);
  for (const Sheet& s : kSheets) {
    const double r = s.long_mm / s.short_mm;
    if (std::fabs(ratio - r) <= kShapeTolerance * r) return true;
  }
  return false;
}

// ---------------------------------------------------------------- boxes

double width(const Box& b) { return b.max_x - b.min_x; }
double height(const Box& b) { return b.max_y - b.min_y; }
Point center(const Box& b) { return {(b.min_x + b.max_x) / 2, (b.min_y + b.max_y) / 2}; }

bool usable(const Box& b) {
  return !b.empty() && std::isfinite(b.min_x) && std::isfinite(b.max_x) && std::isfinite(b.min_y) &&
         std::isfinite(b.max_y) && width(b) > 0 && height(b) > 0;
}

double magnitude(const Box& b) {
  return std::max({std::fabs(b.min_x), std::fabs(b.max_x), std::fabs(b.min_y), std::fabs(b.max_y)});
}

// `outer` holds `inner`, borders that coincide included.
bool holds(const Box& outer, const Box& inner) {
  const double tol = 1e-5 * std::max(width(outer), height(outer)) + kRelativeTolerance * magnitude(outer);
  return inner.min_x >= outer.min_x - tol && inner.max_x <= outer.max_x + tol && inner.min_y >= outer.min_y - tol &&
         inner.max_y <= outer.max_y + tol;
}

// Strictly inside, off the border: what lies on a frame's border is the
// frame itself.
bool strictly_inside(const Box& b, const Point& p) {
  const double tol = 1e-6 * std::max(width(b), height(b));
  return p.x > b.min_x + tol && p.x < b.max_x - tol && p.y > b.min_y + tol && p.y < b.max_y - tol;
}

// The box of `b`'s image under `m` (exact for quarter turns, the bounding
// box of the turned rectangle otherwise).
Box map_box(const Box& b, const Affine& m) {
  Box out;
  for (Point p : {Point{b.min_x, b.min_y}, Point{b.max_x, b.min_y}, Point{b.max_x, b.max_y}, Point{b.min_x, b.max_y}})
    out.add(m.to_point(p.x, p.y));
  return out;
}

// The plan part of `m` keeps the axes (quarter turns, mirrors, scales).
bool keeps_axes(const Affine& m) {
  const double s = std::max({std::fabs(m.m[0][0]), std::fabs(m.m[0][1]), std::fabs(m.m[1][0]), std::fabs(m.m[1][1])});
  const double eps = 1e-9 * s;
  return (std::fabs(m.m[0][1]) <= eps && std::fabs(m.m[1][0]) <= eps) ||
         (std::fabs(m.m[0][0]) <= eps && std::fabs(m.m[1][1]) <= eps);
}

// Boxes bucketed on a uniform grid over a domain: which of them hold a
// point, without looking at every box.
class BoxGrid {
 public:
  BoxGrid(const Box& domain, std::size_t expected) : domain_(domain) {
    n_ = static_cast<int>(std::clamp(std::ceil(std::sqrt(static_cast<double>(expected))), 1.0, 256.0));
    cw_ = width(domain) > 0 ? width(domain) / n_ : 1;
    ch_ = height(domain) > 0 ? height(domain) / n_ : 1;
    cells_.resize(static_cast<std::size_t>(n_) * static_cast<std::size_t>(n_));
  }
  void add(int id, const Box& b) {
    const int x0 = cx(b.min_x), x1 = cx(b.max_x), y0 = cy(b.min_y), y1 = cy(b.max_y);
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) cells_[static_cast<std::size_t>(y) * n_ + x].push_back(id);
    }
  }
  // Calls f(id) for each box added to the point's cell (a superset of those
  // that hold it).
  template <class F>
  void near(const Point& p, F&& f) const {
    if (domain_.empty() || p.x < domain_.min_x || p.x > domain_.max_x || p.y < domain_.min_y || p.y > domain_.max_y)
      return;
    for (int id : cells_[static_cast<std::size_t>(cy(p.y)) * n_ + cx(p.x)]) f(id);
  }

 private:
  int cx(double x) const { return std::clamp(static_cast<int>(std::floor((x - domain_.min_x) / cw_)), 0, n_ - 1); }
  int cy(double y) const { return std::clamp(static_cast<int>(std::floor((y - domain_.min_y) / ch_)), 0, n_ - 1); }

  Box domain_;
  int n_ = 1;
  double cw_ = 1, ch_ = 1;
  std::vector<std::vector<int>> cells_;
};

// For each box, the larger box that holds it, or -1 for the outermost ones.
// Ties (equal boxes) go to the lower `rank`, then the earlier box.
std::vector<int> containers(const std::vector<Box>& boxes, const std::vector<int>& rank) {
  const std::size_t n = boxes.size();
  std::vector<int> order(n);
  Box domain;
  for (std::size_t i = 0; i < n; ++i) {
    order[i] = static_cast<int>(i);
    domain.add(boxes[i]);
  }
  auto area = [&](int i) { return width(boxes[i]) * height(boxes[i]); };
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    if (area(a) != area(b)) return area(a) > area(b);
    return rank[a] < rank[b];
  });
  BoxGrid grid(domain, n);
  std::vector<int> out(n, -1);
  for (int i : order) {
    int holder = -1;
    grid.near(center(boxes[i]), [&](int a) {
      if (holder < 0 && holds(boxes[a], boxes[i])) holder = a;
    });
    if (holder >= 0) {
      out[i] = holder;
      continue;
    }
    grid.add(i, boxes[i]);
  }
  return out;
}

// ---------------------------------------------------------------- rectangles

struct Segment {
  double from, to, at;  // horizontal: x from..to at y; vertical: y from..to at x
  // The start (x, y) on the grid of the tolerance, set for the search.
  std::int64_t sx = 0, sy = 0;
};

// Axis-aligned lines gathered for rectangles drawn as four lines.
struct AxisLines {
  std::vector<Segment> h, v;
  double mag = 0;

  void add(Point a, Point b) {
    const double m = std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(b.x), std::fabs(b.y)});
    if (!(m < kFar)) return;
    const double tol = kRelativeTolerance * std::max(m, 1e3);
    const double dx = std::fabs(b.x - a.x), dy = std::fabs(b.y - a.y);
    if (dy <= tol && dx > tol) {
      h.push_back({std::min(a.x, b.x), std::max(a.x, b.x), (a.y + b.y) / 2});
    } else if (dx <= tol && dy > tol) {
      v.push_back({std::min(a.y, b.y), std::max(a.y, b.y), (a.x + b.x) / 2});
    } else {
      return;
    }
    mag = std::max(mag, m);
  }
  bool empty() const { return h.empty() || v.empty(); }
};

bool start_before(const Segment& a, const Segment& b) { return a.sx < b.sx || (a.sx == b.sx && a.sy < b.sy); }

// The rectangles whose four sides are whole lines meeting at the corners.
// Corners are compared on a grid of the tolerance: points that differ by
// less than it fall into one cell, but for the rare pair on either side of
// a cell's edge (drawings snap corners exactly). Sorting both kinds of
// line by their start and walking the two lists side by side finds the
// lower-left corners without any search; only where a horizontal and a
// vertical line start together are the other two sides looked up.
// Sorts the lines.
std::vector<Box> rectangles(AxisLines& lines) {
  std::vector<Box> out;
  if (lines.empty()) return out;
  const double tol = kRelativeTolerance * std::max(lines.mag, 1e3);
  auto grid = [&](double v) { return static_cast<std::int64_t>(std::llround(v / tol)); };
  for (Segment& s : lines.h) s.sx = grid(s.from), s.sy = grid(s.at);
  for (Segment& s : lines.v) s.sx = grid(s.at), s.sy = grid(s.from);
  std::sort(lines.h.begin(), lines.h.end(), start_before);
  std::sort(lines.v.begin(), lines.v.end(), start_before);
  auto same = [&](double a, double b) { return std::fabs(a - b) <= tol; };
  // Calls f for each segment of `list` that starts at (sx, sy).
  auto starting = [](const std::vector<Segment>& list, std::int64_t sx, std::int64_t sy, auto&& f) {
    Segment key{0, 0, 0, sx, sy};
    auto it = std::lower_bound(list.begin(), list.end(), key, start_before);
    // Bounded: a point where very many lines meet is no frame corner.
    for (int n = 0; it != list.end() && it->sx == sx && it->sy == sy && n < 32; ++it, ++n) f(*it);
  };
  std::size_t i = 0, j = 0;
  while (i < lines.h.size() && j < lines.v.size()) {
    const Segment& hi = lines.h[i];
    const Segment& vj = lines.v[j];
    if (start_before(hi, vj)) {
      ++i;
      continue;
    }
    if (start_before(vj, hi)) {
      ++j;
      continue;
    }
    // Horizontal and vertical lines starting at one point: each pair is a
    // lower-left corner.
    const std::size_t i_end = [&] {
      std::size_t k = i;
      while (k < lines.h.size() && !start_before(hi, lines.h[k])) ++k;
      return k;
    }();
    const std::size_t j_end = [&] {
      std::size_t k = j;
      while (k < lines.v.size() && !start_before(vj, lines.v[k])) ++k;
      return k;
    }();
    for (std::size_t a = i; a < std::min(i_end, i + 32); ++a) {
      const Segment& bottom = lines.h[a];
      for (std::size_t c = j; c < std::min(j_end, j + 32); ++c) {
        const Segment& left = lines.v[c];
        const double l = bottom.from, r = bottom.to, b = bottom.at, t = left.to;
        bool top = false, right = false;
        starting(lines.h, bottom.sx, grid(t), [&](const Segment& s) { top = top || same(s.to, r); });
        if (!top) continue;
        starting(lines.v, grid(r), bottom.sy, [&](const Segment& s) { right = right || same(s.to, t); });
        if (right) out.push_back(Box{l, b, r, t});
      }
    }
    i = i_end;
    j = j_end;
  }
  return out;
}

// The box of a closed polyline that is an axis-aligned rectangle: four
// corners (a fifth on the first), straight sides along the axes.
std::optional<Box> rectangle(std::vector<Point> pts, bool closed) {
  if (pts.size() == 5) {
    const double m = std::max({std::fabs(pts[0].x), std::fabs(pts[0].y), 1e3});
    if (std::fabs(pts[4].x - pts[0].x) > kRelativeTolerance * m ||
        std::fabs(pts[4].y - pts[0].y) > kRelativeTolerance * m)
      return std::nullopt;
    pts.pop_back();
    closed = true;
  }
  if (pts.size() != 4 || !closed) return std::nullopt;
  Box b;
  for (const Point& p : pts) b.add(p);
  if (!usable(b)) return std::nullopt;
  const double tol = kRelativeTolerance * std::max(magnitude(b), 1e3);
  if (width(b) <= tol || height(b) <= tol) return std::nullopt;
  auto on = [&](double v, double a) { return std::fabs(v - a) <= tol; };
  int corners = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const Point& p = pts[i];
    const Point& q = pts[(i + 1) % 4];
    // Each vertex is one of the box's corners, each side runs along one of
    // its edges, and every corner is there once.
    const bool left = on(p.x, b.min_x), bottom = on(p.y, b.min_y);
    if (!(left || on(p.x, b.max_x)) || !(bottom || on(p.y, b.max_y))) return std::nullopt;
    if (on(p.x, q.x) == on(p.y, q.y)) return std::nullopt;
    corners |= 1 << ((left ? 0 : 1) + (bottom ? 0 : 2));
  }
  if (corners != 15) return std::nullopt;
  return b;
}

// The rectangle a 2D or 3D polyline draws, in its space's coordinates.
std::optional<Box> polyline_rectangle(const EntityProps& props, const Geometry& g) {
  std::vector<Point> pts;
  bool closed = false;
  auto plane = [&](const std::vector<PolyVertex>& vs, double elevation) {
    for (const auto& v : vs) {
      if (v.bulge != 0 || !finite(v.point)) return false;
    }
    if (!finite(props.extrusion)) return false;
    const Affine m = ocs_to_wcs(props.extrusion) * Affine::translate(0, 0, std::isfinite(elevation) ? elevation : 0);
    for (const auto& v : vs) pts.push_back(m.to_point(v.point.x, v.point.y));
    return true;
  };
  if (const auto* lw = std::get_if<LwPolylineEnt>(&g)) {
    if (lw->vertices.size() < 4 || lw->vertices.size() > 5 || !plane(lw->vertices, lw->elevation)) return std::nullopt;
    closed = lw->closed;
  } else if (const auto* pl = std::get_if<PolylineEnt>(&g)) {
    closed = pl->closed;
    if (pl->kind == PolylineEnt::Kind::Polyline2D) {
      if (pl->vertices.size() < 4 || pl->vertices.size() > 5 || !plane(pl->vertices, pl->elevation))
        return std::nullopt;
    } else if (pl->kind == PolylineEnt::Kind::Polyline3D) {
      if (pl->points.size() < 4 || pl->points.size() > 5) return std::nullopt;
      for (const auto& p : pl->points) {
        if (!finite(p)) return std::nullopt;
        pts.push_back({p.x, p.y});
      }
    } else {
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  return rectangle(std::move(pts), closed);
}

// ---------------------------------------------------------------- titles

// Attribute tags that hold a sheet's title, best first; then the sheet's
// number, which names the sheet where no title is given.
constexpr const char* kTitleTags[] = {
    "图名",     "图纸名称",     "图纸名",       "图样名称", "工程图名", "图纸标题",  "TITLE",        "DWGTITLE",
    "DRAWINGTITLE", "SHEETTITLE", "DWGNAME",  "DRAWINGNAME", "SHEETNAME", "名称", "NAME", "图号", "图纸编号",
    "DWGNO",    "DRAWINGNO",    "DRAWINGNUMBER", "SHEETNO",  "SHEETNUMBER",
};
// The tags before this one name the drawing itself; a bare NAME could be a
// room's or a part's, so only these are taken from a block that is not a
// frame's.
constexpr int kStrongTitleTags = 13;

// Upper-case ASCII, blanks and separators dropped: "Dwg_Title" is DWGTITLE.
std::string tag_key(std::string_view tag) {
  std::string out;
  for (char c : tag) {
    if (c == ' ' || c == '_' || c == '-' || c == '.' || c == '#' || c == ':') continue;
    out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return out;
}

// The rank of a tag (its base without trailing digits, which number the
// lines of a title over several attributes), and the line's number.
int tag_rank(std::string_view tag, int& line) {
  std::string key = tag_key(tag);
  std::size_t digits = key.size();
  while (digits > 0 && key[digits - 1] >= '0' && key[digits - 1] <= '9') --digits;
  line = 0;
  for (std::size_t i = digits; i < key.size() && i < digits + 6; ++i) line = line * 10 + (key[i] - '0');
  key.resize(digits);
  for (int i = 0; i < static_cast<int>(std::size(kTitleTags)); ++i) {
    if (key == kTitleTags[i]) return i;
  }
  return -1;
}

// An attribute's text as it reads: the underline and overline switches
// (%%u, %%o) dropped.
std::string plain(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && s[i + 1] == '%' &&
        (s[i + 2] == 'u' || s[i + 2] == 'U' || s[i + 2] == 'o' || s[i + 2] == 'O')) {
      i += 2;
      continue;
    }
    out.push_back(s[i]);
  }
  return trimmed(out);
}

// The title a reference's attributes hold: the best tag's value, its lines
// (TITLE1, TITLE2, ...) joined. `rank` gets the tag's rank (-1: none).
std::string title_of(const std::vector<AttribEnt>& attribs, int& rank) {
  rank = -1;
  struct Line {
    int line;
    std::size_t order;
    std::string text;
  };
  std::vector<Line> lines;
  for (std::size_t i = 0; i < attribs.size(); ++i) {
    int line = 0;
    const int r = tag_rank(attribs[i].tag, line);
    if (r < 0) continue;
    std::string text = plain(attribs[i].text.text);
    if (text.empty()) continue;
    if (rank < 0 || r < rank) {
      rank = r;
      lines.clear();
    }
    if (r == rank) lines.push_back({line, i, std::move(text)});
  }
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.line < b.line; });
  std::string out;
  for (const auto& l : lines) {
    if (!out.empty()) out += ' ';
    out += l.text;
  }
  return out;
}

// ---------------------------------------------------------------- anchors

// A point of what an entity draws, to tell whether a rectangle holds
// something; none for what has no place of its own.
std::optional<Point> anchor(const Entity& e) {
  const EntityProps& p = e.props;
  auto ocs = [&](const Vec3& v, double elevation = 0) -> std::optional<Point> {
    if (!finite(v) || !finite(p.extrusion)) return std::nullopt;
    return (ocs_to_wcs(p.extrusion) * Affine::translate(0, 0, elevation)).to_point(v);
  };
  auto wcs = [](const Vec3& v) -> std::optional<Point> {
    if (!finite(v)) return std::nullopt;
    return Point{v.x, v.y};
  };
  return std::visit(
      Overloaded{
          [&](const LineEnt& g) { return wcs({(g.start.x + g.end.x) / 2, (g.start.y + g.end.y) / 2, 0}); },
          [&](const PointEnt& g) { return wcs(g.position); },
          [&](const CircleEnt& g) { return ocs(g.center); },
          [&](const ArcEnt& g) { return ocs(g.center); },
          [&](const EllipseEnt& g) { return wcs(g.center); },
          [&](const LwPolylineEnt& g) -> std::optional<Point> {
            if (g.vertices.empty()) return std::nullopt;
            return ocs({g.vertices[0].point.x, g.vertices[0].point.y, 0}, g.elevation);
          },
          [&](const PolylineEnt& g) -> std::optional<Point> {
            if (!g.vertices.empty()) return ocs({g.vertices[0].point.x, g.vertices[0].point.y, 0}, g.elevation);
            if (!g.points.empty()) return wcs(g.points[0]);
            return std::nullopt;
          },
          [&](const SplineEnt& g) -> std::optional<Point> {
            if (!g.control_points.empty()) return wcs(g.control_points[0]);
            if (!g.fit_points.empty()) return wcs(g.fit_points[0]);
            return std::nullopt;
          },
          [&](const TextEnt& g) { return ocs(g.insert); },
          [&](const AttribEnt& g) { return ocs(g.text.insert); },
          [&](const MTextEnt& g) { return wcs(g.insert); },
          [&](const InsertEnt& g) { return ocs(g.insert); },
          [&](const BlockRefEnt& g) -> std::optional<Point> {
            if (g.kind == "DIMENSION") return std::nullopt;  // drawn in place, beside what it measures
            return wcs(g.insert);
          },
          [&](const LeaderEnt& g) -> std::optional<Point> {
            if (g.vertices.empty()) return std::nullopt;
            return wcs(g.vertices[0]);
          },
          [&](const MLeaderEnt& g) { return wcs(g.text_position); },
          [&](const HatchEnt& g) -> std::optional<Point> {
            for (const auto& path : g.paths) {
              if (!path.vertices.empty()) return ocs({path.vertices[0].point.x, path.vertices[0].point.y, 0}, g.elevation);
              if (!path.edges.empty()) return ocs({path.edges[0].start.x, path.edges[0].start.y, 0}, g.elevation);
            }
            return std::nullopt;
          },
          [&](const SolidEnt& g) {
            return g.kind == SolidEnt::Kind::Face3D ? wcs(g.corners[0]) : ocs(g.corners[0]);
          },
          [&](const MLineEnt& g) -> std::optional<Point> {
            if (g.vertices.empty()) return std::nullopt;
            return wcs(g.vertices[0].point);
          },
          [&](const WipeoutEnt& g) -> std::optional<Point> {
            if (g.boundary.empty() || !finite(g.boundary[0])) return std::nullopt;
            return Point{g.boundary[0].x, g.boundary[0].y};
          },
          [&](const ImageEnt& g) { return wcs(g.insert); },
          [&](const XLineEnt&) -> std::optional<Point> { return std::nullopt; },
          [&](const ViewportEnt& g) -> std::optional<Point> {
            if (g.id == 1) return std::nullopt;  // the sheet itself
            return wcs(g.center);
          },
      },
      e.geometry);
}

// ---------------------------------------------------------------- text widths

// Frame blocks are measured without a device (EstimatingDevice). Text
// seldom reaches beyond a frame's border, so the estimate of its width only
// matters for a frame that is nothing but text.

// ---------------------------------------------------------------- the finder

// A frame in the coordinates of the entity list that holds it.
struct Found {
  Box box;
  Frame::Source source = Frame::Source::BlockInsert;
  std::string title;
  // A rectangle on layer 0 inside a block: a frame only where the
  // reference that draws it is on a frame layer.
  bool inherits = false;
  int title_rank = -1;
};

// A sheet-shaped rectangle (rule 3) and whether something lies inside it.
struct SheetRect {
  Box box;
  bool content = false;
  bool inherits = false;  // on layer 0 inside a block: shown where its reference is
  std::size_t held = 0;   // entities of the space inside it (counted in the space only)
};

// A title found outside any frame reference (a title block inserted on its
// own inside a frame).
struct TitleHint {
  Point at;
  std::string title;
  int rank = 0;
};

class Finder {
 public:
  Finder(const Drawing& d, const FrameRules& rules)
      : d_(d), block_names_(kDefaultFrameBlocks, rules.block_names), layer_names_(kDefaultFrameLayers, rules.layer_names) {}

  std::vector<Frame> run(const Block& space) {
    std::vector<Found> found;
    scan_frames(space.entities, false, 0, found);
    std::vector<Frame> frames;
    std::vector<int> ranks;
    for (auto& f : found) {
      if (f.inherits || !usable(f.box)) continue;
      Frame fr;
      fr.box = f.box;
      fr.source = f.source;
      fr.title = std::move(f.title);
      frames.push_back(std::move(fr));
      ranks.push_back(f.title_rank);
    }
    keep_sheets(space, frames, ranks);
    if (frames.empty()) {
      for (const SheetRect& r : scan_sheets(space.entities, false, 0)) {
        if (!r.content) continue;
        Frame fr;
        fr.box = r.box;
        fr.source = Frame::Source::SheetShape;
        frames.push_back(std::move(fr));
      }
    }
    frames = outermost(std::move(frames));
    give_titles(frames);
    for (Frame& f : frames) {
      f.landscape = width(f.box) > height(f.box);
      standard_sheet(width(f.box), height(f.box), f.sheet_width_mm, f.sheet_height_mm, f.units_per_mm, &f.sheet);
    }
    reading_order(frames);
    return frames;
  }

 private:
  struct LayerInfo {
    bool match = false;
    bool hidden = false;  // does not print
    bool frozen = false;  // not even a block reference on it prints
  };

  // The layer of an entity as stored (cached by name: entities in a row
  // mostly share one).
  const LayerInfo& layer(const std::string& name) {
    if (last_layer_ && *last_layer_name_ == name) return *last_layer_;
    auto it = layers_.find(name);
    if (it == layers_.end()) {
      LayerInfo li;
      const Layer* l = d_.layer(name);
      li.frozen = l && l->frozen;
      li.hidden = li.frozen || geom::iequals(name, "DEFPOINTS") || (l && (l->off || !l->plot || l->color.aci < 0));
      li.match = layer_names_(l ? std::string_view(l->name) : std::string_view(name));
      it = layers_.emplace(name, li).first;
    }
    last_layer_name_ = &it->first;
    last_layer_ = &it->second;
    return it->second;
  }

  const Block* block(const std::string& name) {
    auto it = blocks_.find(name);
    if (it == blocks_.end()) {
      const Block* b = d_.block(name);
      // External references not bound into the drawing are not drawn.
      if (b && (b->flags & 4)) b = nullptr;
      it = blocks_.emplace(name, b).first;
    }
    return it->second;
  }

  bool frame_block(const Block& b) {
    auto it = frame_blocks_.find(&b);
    if (it == frame_blocks_.end()) it = frame_blocks_.emplace(&b, block_names_(b.name)).first;
    return it->second;
  }

  // A frame block's geometry as a reference on `props.layer` draws it, at
  // the origin, unscaled and unturned (relative to the base point).
  const Box& frame_extents(const Block& b, const EntityProps& props) {
    auto key = std::make_pair(&b, props.layer);
    auto it = extents_.find(key);
    if (it == extents_.end()) {
      Entity probe;
      probe.props.layer = props.layer;
      InsertEnt ref;
      ref.block = b.name;
      probe.geometry = std::move(ref);
      it = extents_.emplace(std::move(key), entity_extents(d_, probe, device_, cache_)).first;
    }
    return it->second;
  }

  // Calls f(cell) with the map of each cell of a reference (the block's
  // coordinates relative to its base point to the holder's).
  template <class F>
  static void for_cells(const EntityProps& props, const InsertEnt& g, F&& f) {
    auto usable_scale = [](double s) { return std::isfinite(s) && s != 0 && std::fabs(s) < 1e12 && std::fabs(s) > 1e-12; };
    if (!finite(g.insert) || !finite(g.scale) || !std::isfinite(g.rotation_deg) || !finite(props.extrusion)) return;
    if (!usable_scale(g.scale.x) || !usable_scale(g.scale.y) || !usable_scale(g.scale.z)) return;
    const std::int64_t cols = std::max(1, g.columns), rows = std::max(1, g.rows);
    if (cols * rows > kMaxArray) return;
    const Affine outer = ocs_to_wcs(props.extrusion) * Affine::translate(g.insert.x, g.insert.y, g.insert.z) *
                         Affine::rotate_z(g.rotation_deg * geom::kDegToRad);
    const Affine scale = Affine::scale(g.scale.x, g.scale.y, g.scale.z);
    const double cs = std::isfinite(g.column_spacing) ? g.column_spacing : 0;
    const double rs = std::isfinite(g.row_spacing) ? g.row_spacing : 0;
    for (std::int64_t row = 0; row < rows; ++row) {
      for (std::int64_t col = 0; col < cols; ++col) f(outer * Affine::translate(col * cs, row * rs) * scale);
    }
  }

  static Affine from_base(const Block& b) {
    return Affine::translate(-b.base_point.x, -b.base_point.y, -b.base_point.z);
  }

  // ------------------------------------------------------------ rules 1 and 2

  // A frame of a shape no sheet has must hold some of the drawing: a block
  // named "Window - Wood Frame" in a floor plan, or the title block alone
  // (a block named TITLE in the corner of a sheet drawn with plain lines),
  // is no sheet. As for sheet-shaped rectangles: where the frames together
  // hold less than half of the space's entities, such a frame must hold a
  // tenth of them on its own. Frames left out give their titles to the
  // frames around them. Frames in a sheet's shape are taken as they are, so
  // the common drawing costs no second pass.
  void keep_sheets(const Block& space, std::vector<Frame>& frames, std::vector<int>& ranks) {
    if (std::all_of(frames.begin(), frames.end(), [](const Frame& f) { return sheet_shaped(f.box); })) return;
    Box domain;
    for (const Frame& f : frames) domain.add(f.box);
    BoxGrid grid(domain, frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) grid.add(static_cast<int>(i), frames[i].box);
    std::vector<std::size_t> held(frames.size(), 0);
    std::size_t total = 0, inside = 0;
    // Counts an entity at `at` (not frame `self`): in the frames that hold
    // it, and in the whole unless it lies on a frame's outline.
    auto count = [&](const Point& at, int self) {
      bool in = false, border = false;
      grid.near(at, [&](int i) {
        if (i == self) return;
        if (strictly_inside(frames[i].box, at)) {
          in = true;
          ++held[i];
        } else {
          border = border || holds(frames[i].box, Box{at.x, at.y, at.x, at.y});
        }
      });
      if (in) ++inside;
      if (in || !border) ++total;
    };
    // A frame inside another is something that one holds.
    for (std::size_t j = 0; j < frames.size(); ++j) count(center(frames[j].box), static_cast<int>(j));
    std::sort(frame_refs_.begin(), frame_refs_.end());
    for (const Entity& e : space.entities) {
      if (e.props.invisible) continue;
      if (layer(e.props.layer).hidden) continue;
      // A reference that draws frames is those frames.
      if (std::holds_alternative<InsertEnt>(e.geometry) &&
          std::binary_search(frame_refs_.begin(), frame_refs_.end(), &e))
        continue;
      if (const std::optional<Point> at = anchor(e)) count(*at, -1);
    }
    const bool most = 2 * inside >= total;
    std::vector<Frame> kept;
    std::vector<int> kept_ranks;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      if (sheet_shaped(frames[i].box) || (held[i] > 0 && (most || held[i] * 10 >= total))) {
        kept.push_back(std::move(frames[i]));
        kept_ranks.push_back(ranks[i]);
      } else if (!frames[i].title.empty() && ranks[i] >= 0 && ranks[i] < kStrongTitleTags) {
        hints_.push_back({center(frames[i].box), std::move(frames[i].title), ranks[i]});
      }
    }
    frames = std::move(kept);
    ranks = std::move(kept_ranks);
  }

  // The frames that a block holds, in its own coordinates (cached).
  const std::vector<Found>& block_frames(const Block& b, int depth) {
    auto it = block_frames_.find(&b);
    if (it != block_frames_.end()) return it->second;
    // Marked first: a block that refers back to itself finds nothing more.
    block_frames_.emplace(&b, std::vector<Found>{});
    std::vector<Found> found;
    scan_frames(b.entities, true, depth, found);
    auto& slot = block_frames_[&b];
    slot = std::move(found);
    return slot;
  }

  void scan_frames(const ChunkedList<Entity>& list, bool in_block, int depth, std::vector<Found>& out) {
    AxisLines own_lines, inherited_lines;
    for (const Entity& e : list) {
      if (e.props.invisible) continue;
      // Layer 0 inside a block takes the layer of the reference.
      const bool inherits = in_block && e.props.layer == "0";
      static const LayerInfo kInherited;
      const LayerInfo& li = inherits ? kInherited : layer(e.props.layer);
      switch (e.geometry.index()) {
        case variant_index<InsertEnt>(): {
          if (li.frozen) break;
          const auto& g = std::get<InsertEnt>(e.geometry);
          const Block* b = block(g.block);
          if (!b) break;
          if (frame_block(*b)) {
            const Box& ext = frame_extents(*b, e.props);
            if (!usable(ext)) break;
            int rank = 0;
            const std::string title = title_of(g.attribs, rank);
            for_cells(e.props, g, [&](const Affine& cell) {
              out.push_back({map_box(ext, cell), Frame::Source::BlockInsert, title, false, rank});
            });
            if (depth == 0) frame_refs_.push_back(&e);
            break;
          }
          int rank = -1;
          std::string own_title;
          if (!g.attribs.empty()) own_title = title_of(g.attribs, rank);
          bool gave = false;
          if (depth + 1 < kMaxDepth) {
            const std::vector<Found>& inner = block_frames(*b, depth + 1);
            if (!inner.empty()) {
              const Affine base = from_base(*b);
              const bool ref_matches = !inherits && li.match && !li.hidden;
              for_cells(e.props, g, [&](const Affine& cell) {
                const Affine m = cell * base;
                for (const Found& f : inner) {
                  // A layer-0 rectangle takes this reference's layer, or
                  // still its holder's when this one is on layer 0 too.
                  if (f.inherits && !inherits && !ref_matches) continue;
                  const bool own = f.title.empty();
                  out.push_back({map_box(f.box, m), f.source, own ? own_title : f.title, f.inherits && inherits,
                                 own ? rank : f.title_rank});
                  gave = true;
                }
              });
            }
          }
          if (gave && depth == 0) frame_refs_.push_back(&e);
          if (!gave && depth == 0 && rank >= 0 && rank < kStrongTitleTags) {
            if (auto at = anchor(e)) hints_.push_back({*at, own_title, rank});
          }
          break;
        }
        case variant_index<LwPolylineEnt>():
        case variant_index<PolylineEnt>(): {
          if (!inherits && (li.hidden || !li.match)) break;
          if (auto r = polyline_rectangle(e.props, e.geometry))
            out.push_back({*r, Frame::Source::LayerRectangle, {}, inherits});
          break;
        }
        case variant_index<LineEnt>(): {
          if (!inherits && (li.hidden || !li.match)) break;
          const auto& g = std::get<LineEnt>(e.geometry);
          if (!finite(g.start) || !finite(g.end)) break;
          (inherits ? inherited_lines : own_lines).add({g.start.x, g.start.y}, {g.end.x, g.end.y});
          break;
        }
        default:
          break;
      }
    }
    for (const Box& r : rectangles(own_lines)) out.push_back({r, Frame::Source::LayerRectangle, {}, false});
    for (const Box& r : rectangles(inherited_lines)) out.push_back({r, Frame::Source::LayerRectangle, {}, true});
  }

  // ------------------------------------------------------------ rule 3

  const std::vector<SheetRect>& block_sheets(const Block& b, int depth) {
    auto it = block_sheets_.find(&b);
    if (it != block_sheets_.end()) return it->second;
    block_sheets_.emplace(&b, std::vector<SheetRect>{});
    std::vector<SheetRect> found = scan_sheets(b.entities, true, depth);
    auto& slot = block_sheets_[&b];
    slot = std::move(found);
    return slot;
  }

  // The outermost sheet-shaped rectangles of a list of entities, each
  // marked when something of the list lies inside it. Two passes: the
  // rectangles, then (only when there are some) what lies inside them, so
  // that nothing is kept per entity.
  std::vector<SheetRect> scan_sheets(const ChunkedList<Entity>& list, bool in_block, int depth) {
    std::vector<SheetRect> rects;
    AxisLines lines, inherited_lines;
    // Room for every line up front: growing by doubling would copy the
    // lines of a large space several times over.
    lines.h.reserve(list.size());
    lines.v.reserve(list.size());
    // References that draw sheets: they are those sheets, not content.
    std::vector<const Entity*> sheet_refs;
    static const LayerInfo kInherited;
    for (const Entity& e : list) {
      if (e.props.invisible) continue;
      const bool inherits = in_block && e.props.layer == "0";
      const LayerInfo& li = inherits ? kInherited : layer(e.props.layer);
      if (const auto* g = std::get_if<InsertEnt>(&e.geometry)) {
        // A reference on a layer that is off still shows its block's
        // entities on other layers.
        if (li.frozen || depth + 1 >= kMaxDepth) continue;
        const Block* b = block(g->block);
        if (!b) continue;
        const std::vector<SheetRect>& inner = block_sheets(*b, depth + 1);
        if (inner.empty()) continue;
        const Affine base = from_base(*b);
        bool gave = false;
        for_cells(e.props, *g, [&](const Affine& cell) {
          const Affine m = cell * base;
          if (!keeps_axes(m)) return;
          for (const SheetRect& r : inner) {
            // Layer 0 of the block shows only where this reference's
            // layer does.
            if (r.inherits && !inherits && li.hidden) continue;
            const Box box = map_box(r.box, m);
            if (!sheet_shaped(box)) continue;
            rects.push_back({box, r.content, r.inherits && inherits});
            gave = true;
          }
        });
        if (gave) sheet_refs.push_back(&e);
        continue;
      }
      if (li.hidden) continue;
      if (const auto* g = std::get_if<LineEnt>(&e.geometry)) {
        if (finite(g->start) && finite(g->end))
          (inherits ? inherited_lines : lines).add({g->start.x, g->start.y}, {g->end.x, g->end.y});
      } else if (std::holds_alternative<LwPolylineEnt>(e.geometry) || std::holds_alternative<PolylineEnt>(e.geometry)) {
        if (auto r = polyline_rectangle(e.props, e.geometry); r && sheet_shaped(*r)) rects.push_back({*r, false, inherits});
      }
    }
    for (const Box& r : rectangles(lines)) {
      if (sheet_shaped(r)) rects.push_back({r, false, false});
    }
    for (const Box& r : rectangles(inherited_lines)) {
      if (sheet_shaped(r)) rects.push_back({r, false, true});
    }
    if (rects.empty()) return rects;
    // Outermost first: a sheet inside a sheet is content of the outer one.
    std::vector<Box> boxes;
    boxes.reserve(rects.size());
    for (const auto& r : rects) boxes.push_back(r.box);
    const std::vector<int> holder = containers(boxes, std::vector<int>(rects.size(), 0));
    std::vector<int> kept_index(rects.size(), -1);
    std::vector<SheetRect> kept;
    for (std::size_t i = 0; i < rects.size(); ++i) {
      if (holder[i] >= 0) continue;
      kept_index[i] = static_cast<int>(kept.size());
      kept.push_back(rects[i]);
    }
    for (std::size_t i = 0; i < rects.size(); ++i) {
      if (holder[i] < 0) continue;
      int top = holder[i];
      while (holder[top] >= 0) top = holder[top];
      kept[kept_index[top]].content = true;
    }
    std::size_t empty = 0;
    Box domain;
    for (const auto& r : kept) {
      domain.add(r.box);
      if (!r.content) ++empty;
    }
    // In the space itself every entity is counted, for the share of the
    // drawing that the sheets hold; in a block the search ends once each
    // rectangle holds something.
    const bool count = !in_block;
    if (empty == 0 && !count) return kept;
    BoxGrid grid(domain, kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) grid.add(static_cast<int>(i), kept[i].box);
    std::sort(sheet_refs.begin(), sheet_refs.end());
    std::size_t total = 0, inside = 0;
    for (const Entity& e : list) {
      if (e.props.invisible) continue;
      const LayerInfo& li = (in_block && e.props.layer == "0") ? kInherited : layer(e.props.layer);
      if (li.hidden) continue;
      if (std::holds_alternative<InsertEnt>(e.geometry) &&
          std::binary_search(sheet_refs.begin(), sheet_refs.end(), &e))
        continue;
      const std::optional<Point> at = anchor(e);
      if (!at) continue;
      bool in = false, border = false;
      grid.near(*at, [&](int i) {
        if (!strictly_inside(kept[i].box, *at)) {
          // The sheet's own outline (four lines, a polyline) is neither
          // inside nor beside it.
          border = border || holds(kept[i].box, Box{at->x, at->y, at->x, at->y});
          return;
        }
        in = true;
        ++kept[i].held;
        if (!kept[i].content) {
          kept[i].content = true;
          --empty;
        }
      });
      if (in) {
        ++inside;
        ++total;
      } else if (!border) {
        ++total;
      }
      if (empty == 0 && !count) break;
    }
    // Sheets hold the drawing: rectangles that happen to have a sheet's
    // proportions (a text box, a table's cell) in a drawing without frames
    // hold little of it. Where the sheets together hold less than half of
    // it (notes and unframed drawings beside them), each must hold a tenth
    // of it on its own.
    if (count && total > 0 && 2 * inside < total) {
      std::erase_if(kept, [&](const SheetRect& r) { return r.held * 10 < total; });
    }
    return kept;
  }

  // ------------------------------------------------------------ the result

  // Frames inside another are part of its sheet: left out, their titles
  // given to the outer frame when it has none.
  static std::vector<Frame> outermost(std::vector<Frame> frames) {
    std::vector<Box> boxes;
    std::vector<int> rank;
    for (const auto& f : frames) {
      boxes.push_back(f.box);
      rank.push_back(static_cast<int>(f.source));
    }
    const std::vector<int> holder = containers(boxes, rank);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      if (holder[i] < 0 || frames[i].title.empty()) continue;
      int top = holder[i];
      while (holder[top] >= 0) top = holder[top];
      if (frames[top].title.empty()) frames[top].title = frames[i].title;
    }
    std::vector<Frame> out;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      if (holder[i] < 0) out.push_back(std::move(frames[i]));
    }
    return out;
  }

  // A frame without a title of its own takes the best one of a title block
  // inserted inside it.
  void give_titles(std::vector<Frame>& frames) const {
    if (hints_.empty() || frames.empty()) return;
    Box domain;
    for (const auto& f : frames) domain.add(f.box);
    BoxGrid grid(domain, frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) grid.add(static_cast<int>(i), frames[i].box);
    std::vector<int> best(frames.size(), -1);
    for (std::size_t h = 0; h < hints_.size(); ++h) {
      grid.near(hints_[h].at, [&](int i) {
        if (!frames[i].title.empty() || !strictly_inside(frames[i].box, hints_[h].at)) return;
        if (best[i] < 0 || hints_[h].rank < hints_[best[i]].rank) best[i] = static_cast<int>(h);
      });
    }
    for (std::size_t i = 0; i < frames.size(); ++i) {
      if (best[i] >= 0) frames[i].title = hints_[best[i]].title;
    }
  }

  // Rows from the top down: a frame joins the row of the topmost frame not
  // yet placed when they share at least half the height of the lower of
  // the two; left to right within a row.
  static void reading_order(std::vector<Frame>& frames) {
    std::stable_sort(frames.begin(), frames.end(), [](const Frame& a, const Frame& b) {
      if (a.box.max_y != b.box.max_y) return a.box.max_y > b.box.max_y;
      return a.box.min_x < b.box.min_x;
    });
    std::vector<Frame> out;
    out.reserve(frames.size());
    std::vector<bool> placed(frames.size(), false);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      if (placed[i]) continue;
      const Box& lead = frames[i].box;
      std::vector<std::size_t> row{i};
      placed[i] = true;
      for (std::size_t j = i + 1; j < frames.size(); ++j) {
        if (placed[j]) continue;
        const Box& b = frames[j].box;
        if (b.max_y < lead.min_y) break;  // sorted by top: none further down overlaps
        const double overlap = std::min(lead.max_y, b.max_y) - std::max(lead.min_y, b.min_y);
        if (overlap >= 0.5 * std::min(height(lead), height(b))) {
          row.push_back(j);
          placed[j] = true;
        }
      }
      std::stable_sort(row.begin(), row.end(), [&](std::size_t a, std::size_t b) {
        return frames[a].box.min_x < frames[b].box.min_x;
      });
      for (std::size_t k : row) out.push_back(std::move(frames[k]));
    }
    frames = std::move(out);
  }

  const Drawing& d_;
  NameMatcher block_names_, layer_names_;
  EstimatingDevice device_;
  CollectCache cache_;
  std::unordered_map<std::string, LayerInfo> layers_;
  const std::string* last_layer_name_ = nullptr;
  const LayerInfo* last_layer_ = nullptr;
  std::unordered_map<std::string, const Block*> blocks_;
  std::unordered_map<const Block*, bool> frame_blocks_;
  std::map<std::pair<const Block*, std::string>, Box> extents_;
  std::unordered_map<const Block*, std::vector<Found>> block_frames_;
  std::unordered_map<const Block*, std::vector<SheetRect>> block_sheets_;
  std::vector<TitleHint> hints_;
  // The space's references that draw frames.
  std::vector<const Entity*> frame_refs_;
};

}  // namespace

std::vector<Frame> find_frames(const Drawing& drawing, const Block& space, const FrameRules& rules) {
  Finder finder(drawing, rules);
  return finder.run(space);
}

std::vector<std::string> parse_frame_names(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  auto flush = [&] {
    std::string t = trimmed(current);
    if (!t.empty()) out.push_back(std::move(t));
    current.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ',' || text[i] == ';') {
      flush();
      continue;
    }
    // Full-width comma (U+FF0C), ideographic comma (U+3001) and full-width
    // semicolon (U+FF1B), as a Chinese keyboard types them.
    if (text.substr(i, 3) == "\xEF\xBC\x8C" || text.substr(i, 3) == "\xE3\x80\x81" ||
        text.substr(i, 3) == "\xEF\xBC\x9B") {
      flush();
      i += 2;
      continue;
    }
    current.push_back(text[i]);
  }
  flush();
  return out;
}

std::vector<std::string> frame_block_names(const FrameRules& rules) {
  return names_of(kDefaultFrameBlocks, rules.block_names);
}

std::vector<std::string> frame_layer_names(const FrameRules& rules) {
  return names_of(kDefaultFrameLayers, rules.layer_names);
}

bool standard_sheet(double w, double h, double& sheet_width_mm, double& sheet_height_mm, double& units_per_mm,
                    std::string* name) {
  sheet_width_mm = sheet_height_mm = units_per_mm = 0;
  if (name) name->clear();
  if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return false;
  const bool wide = w >= h;
  double best_dev = 1e300;
  int best_rank = 0;
  for (const Sheet& s : kSheets) {
    const double sw = wide ? s.long_mm : s.short_mm, sh = wide ? s.short_mm : s.long_mm;
    int rank = 0;
    const double scale = round_scale((w / sw + h / sh) / 2, rank);
    if (scale == 0) continue;
    const double dev = std::max(std::fabs(w - scale * sw) / (scale * sw), std::fabs(h - scale * sh) / (scale * sh));
    if (dev > kSizeTolerance) continue;
    // The closest fit; of fits alike, the more common scale.
    const bool alike = std::fabs(dev - best_dev) <= 1e-9;
    if (alike ? rank >= best_rank : dev > best_dev) continue;
    best_dev = dev;
    best_rank = rank;
    sheet_width_mm = sw;
    sheet_height_mm = sh;
    units_per_mm = scale;
    if (name) *name = s.name;
  }
  return units_per_mm > 0;
}

double EstimatingDevice::text_advance(const TextRun& run) {
  double ems = 0;
  const std::string& s = run.text;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ems += len >= 3 ? 1.0 : 0.7;
    i += len;
  }
  return ems * run.height;
}

std::string no_frames_message(const FrameRules& rules) {
  const auto join = [](const std::vector<std::string>& names) {
    std::string s;
    for (const auto& n : names) s += (s.empty() ? "“" : "、“") + n + "”";
    return s;
  };
  return std::string(msg::NO_FRAMES) + "图框是：名称含" + join(frame_block_names(rules)) + "的图块；图层名含" +
         join(frame_layer_names(rules)) + "的闭合矩形；两者都没有时，是比例为标准图幅（A0～A4 及加长幅面）、框内有图形的最外层矩形。";
}

}  // namespace velloran::engine::plot
