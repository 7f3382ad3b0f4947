// Paper sizes from paper names, the printable area, and the placement of an
// extents plot on the page.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/plot/plot.h"
#include "engine/plot/plot_internal.h"

namespace velloran::engine::plot {

namespace {
constexpr double kPointsPerMm = 72.0 / 25.4;

// Parses a decimal number at `pos` (digits and one point), advancing `pos`.
bool parse_number(const std::string& s, std::size_t& pos, double& value) {
  std::size_t start = pos;
  bool dot = false;
  while (pos < s.size() && ((s[pos] >= '0' && s[pos] <= '9') || (s[pos] == '.' && !dot))) {
    if (s[pos] == '.') dot = true;
    ++pos;
  }
  if (pos == start) return false;
  value = std::strtod(s.substr(start, pos - start).c_str(), nullptr);
  return std::isfinite(value);
}
}  // namespace

bool paper_size_from_name(const std::string& name, double& width_mm, double& height_mm) {
  // Canonical media names end in "(W_x_H_MM)" or "(W_x_H_Inches)"; the
  // separators may also be spaces.
  std::size_t open = name.rfind('(');
  if (open == std::string::npos) return false;
  std::string inner = name.substr(open + 1);
  for (char& c : inner) {
    if (c == '_') c = ' ';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::size_t pos = 0;
  double w = 0, h = 0;
  auto skip_spaces = [&] {
    while (pos < inner.size() && inner[pos] == ' ') ++pos;
  };
  skip_spaces();
  if (!parse_number(inner, pos, w)) return false;
  skip_spaces();
  if (pos >= inner.size() || inner[pos] != 'x') return false;
  ++pos;
  skip_spaces();
  if (!parse_number(inner, pos, h)) return false;
  skip_spaces();
  std::string unit = inner.substr(pos);
  double factor = 0;
  if (unit.rfind("mm", 0) == 0)
    factor = 1;
  else if (unit.rfind("inch", 0) == 0)
    factor = 25.4;
  else if (unit.rfind("pixel", 0) == 0)
    factor = 25.4 / 72.0;
  if (factor == 0 || !(w > 0) || !(h > 0) || w > 1e5 || h > 1e5) return false;
  width_mm = w * factor;
  height_mm = h * factor;
  return true;
}

// The printable area of the default PDF plotter configuration. Measured on
// PDF files that configuration wrote for portrait ISO A4: the plot origin
// sits 14 pt (about 4.94 mm) from the left edge and 48 pt (about 16.93 mm)
// from the bottom, and the plotted area ends as far from the right and top
// edges. So the margins are 4.94 mm along the long edges of the sheet and
// 16.93 mm along the short edges, whichever way the paper's name turns it
// (a landscape sheet has its wide margins left and right). The same margins
// are used for every named paper; "full bleed" papers have none.
PaperSpec paper_spec(const std::string& paper_name) {
  PaperSpec spec;
  double w = 0, h = 0;
  if (paper_size_from_name(paper_name, w, h)) {
    spec.width_mm = w;
    spec.height_mm = h;
  }
  if (table_key(paper_name).find("FULL_BLEED") != std::string::npos ||
      table_key(paper_name).find("FULL BLEED") != std::string::npos) {
    return spec;
  }
  constexpr double kLongEdgeMargin = 14.0 / kPointsPerMm;   // beside the long edges
  constexpr double kShortEdgeMargin = 48.0 / kPointsPerMm;  // beside the short edges
  bool portrait = spec.height_mm >= spec.width_mm;
  double side = portrait ? kLongEdgeMargin : kShortEdgeMargin;
  double ends = portrait ? kShortEdgeMargin : kLongEdgeMargin;
  // A sheet too small for the margins keeps at least half its size printable.
  side = std::min(side, spec.width_mm / 4);
  ends = std::min(ends, spec.height_mm / 4);
  spec.margin_left = spec.margin_right = side;
  spec.margin_bottom = spec.margin_top = ends;
  return spec;
}

PaperSpec turn_paper(const PaperSpec& paper, Orientation orientation, const Box& extents) {
  const bool landscape_now = paper.width_mm > paper.height_mm;
  bool landscape = landscape_now;
  switch (orientation) {
    case Orientation::AsNamed: return paper;
    case Orientation::Portrait: landscape = false; break;
    case Orientation::Landscape: landscape = true; break;
    case Orientation::Auto:
      landscape = !extents.empty() && extents.max_x - extents.min_x > extents.max_y - extents.min_y;
      break;
  }
  if (landscape == landscape_now || paper.width_mm == paper.height_mm) return paper;
  // A quarter turn: the left margin goes to the bottom, and so on round.
  PaperSpec turned = paper;
  turned.width_mm = paper.height_mm;
  turned.height_mm = paper.width_mm;
  turned.margin_left = paper.margin_bottom;
  turned.margin_right = paper.margin_top;
  turned.margin_bottom = paper.margin_left;
  turned.margin_top = paper.margin_right;
  return turned;
}

double insunits_mm(int insunits) {
  // The $INSUNITS codes of the DXF reference, 1 to 21.
  static constexpr double kMm[] = {1,        25.4,   304.8,   1609344, 1,      10,     1000,
                                   1e6,      2.54e-5, 0.0254, 914.4,   1e-7,   1e-6,   1e-3,
                                   100,      1e4,    1e5,     1e12,    1.495978707e14, 9.4607304725808e18,
                                   3.0856775814913673e19, 1200.0 / 3937.0 * 1000};
  return insunits >= 1 && insunits <= 21 ? kMm[insunits] : 1;
}

// An extents plot as a CAD plotter places one with plot rotation 0: the page
// keeps the orientation the paper's name gives (a wide drawing on a portrait
// sheet stays unrotated and is scaled to the sheet's width). Fit scales the
// extents uniformly to the largest size that fits the printable area;
// otherwise `mm_per_unit` millimetres of paper stand for one drawing unit. Centring puts the extents'
// centre on the printable area's centre; otherwise the extents' lower-left
// corner sits on the printable area's lower-left corner.
Placement place_extents(const PaperSpec& paper, bool fit, bool center, const Box& extents, double mm_per_unit) {
  Placement p;
  p.page_width = paper.width_mm * kPointsPerMm;
  p.page_height = paper.height_mm * kPointsPerMm;
  double left = paper.margin_left * kPointsPerMm, bottom = paper.margin_bottom * kPointsPerMm;
  double avail_w = std::max(0.0, p.page_width - left - paper.margin_right * kPointsPerMm);
  double avail_h = std::max(0.0, p.page_height - bottom - paper.margin_top * kPointsPerMm);
  Box e = extents;
  if (e.empty()) e = Box{0, 0, 0, 0};
  double w = e.max_x - e.min_x, h = e.max_y - e.min_y;
  const double unit_scale = kPointsPerMm * mm_per_unit;
  double scale = std::isfinite(unit_scale) && unit_scale > 0 ? unit_scale : kPointsPerMm;
  if (fit) {
    double sx = w > 0 ? avail_w / w : 0, sy = h > 0 ? avail_h / h : 0;
    if (sx > 0 && sy > 0)
      scale = std::min(sx, sy);
    else if (sx > 0)
      scale = sx;
    else if (sy > 0)
      scale = sy;
  }
  if (!(scale > 0) || !std::isfinite(scale)) scale = kPointsPerMm;
  double tx, ty;
  if (center) {
    tx = left + avail_w / 2 - scale * (e.min_x + w / 2);
    ty = bottom + avail_h / 2 - scale * (e.min_y + h / 2);
  } else {
    tx = left - scale * e.min_x;
    ty = bottom - scale * e.min_y;
  }
  p.scale = scale;
  p.transform = Matrix{scale, 0, 0, scale, tx, ty};
  return p;
}

}  // namespace velloran::engine::plot
