// Plotting a drawing: collect the active layout, measure its extents, place
// them on the paper, and hand the primitives to the device in page points.
#include "engine/plot/plot.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "engine/errors.h"
#include "engine/messages.h"
#include "engine/plot/scene.h"

namespace velloran::engine::plot {

namespace {

// Dashes beyond this many per entity print as a continuous line.
constexpr std::size_t kMaxDashes = 10'000;
// Curves are flattened for dashing to within this many points.
constexpr double kFlatness = 0.05;
// The length of the stroke that prints a linetype's dot.
constexpr double kDotLength = 0.1;

// Clips the infinite line base + t * dir (t >= 0 for a ray) to the page.
bool clip_to_page(const Point& base, const Point& dir, bool ray, double w, double h, Point& a, Point& b) {
  double t0 = ray ? 0 : -1e300, t1 = 1e300;
  auto clip = [&](double p, double q) {
    // p * t <= q
    if (p == 0) return q >= 0;
    double t = q / p;
    if (p < 0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
    return true;
  };
  if (!clip(-dir.x, base.x) || !clip(dir.x, w - base.x) || !clip(-dir.y, base.y) || !clip(dir.y, h - base.y))
    return false;
  if (t0 > t1) return false;
  a = {base.x + dir.x * t0, base.y + dir.y * t0};
  b = {base.x + dir.x * t1, base.y + dir.y * t1};
  return true;
}

}  // namespace

void plot_drawing(const Drawing& drawing, const PlotOptions& options, Device& device) {
  Scene scene;
  collect_layout(drawing, options, device, scene);
  if (scene.drawn == 0) throw ConversionError(std::string(msg::NOTHING_TO_PLOT));

  Box extents = scene_extents(scene);
  PaperSpec paper = paper_spec(options.paper_name);
  Placement place = place_extents(paper, options.fit, options.center, extents);
  const Matrix& P = place.transform;
  const double s = place.scale;

  PageSetup page;
  page.width = place.page_width;
  page.height = place.page_height;
  std::set<std::string_view> named;
  for (const auto& [key, layer] : drawing.layers) {
    page.layers.push_back(layer.name);
    named.insert(layer.name);
  }
  for (const auto& it : scene.items) {
    if (!it.layer.empty() && named.insert(it.layer).second) page.layers.emplace_back(it.layer);
  }

  device.begin_page(page);
  // Consecutive strokes with one pen on one layer go out as one path: a
  // drawing of thousands of lines becomes a few paths, in the same order.
  Path pending;
  Pen pending_pen;
  std::string_view pending_layer;
  auto flush = [&] {
    if (!pending.empty()) device.stroke(pending, pending_pen, pending_layer);
    pending.clear();
  };
  auto stroke = [&](const Path& path, const Pen& pen, std::string_view layer) {
    if (path.empty()) return;
    if (!pending.empty() && (!(pen == pending_pen) || layer != pending_layer)) flush();
    if (pending.empty()) {
      pending_pen = pen;
      pending_layer = layer;
    }
    pending.insert(pending.end(), path.begin(), path.end());
  };
  for (auto& it : scene.items) {
    if (it.kind != Item::Kind::Stroke && it.kind != Item::Kind::Infinite) flush();
    switch (it.kind) {
      case Item::Kind::Stroke: {
        for (auto& c : it.path) {
          for (auto& p : c.p) p = apply(P, p);
        }
        if (!it.dashes.empty()) {
          DashPattern pattern = it.dashes;
          for (double& e : pattern.elements) e *= s;
          pattern.length *= s;
          stroke(dash_path(flatten(it.path, kFlatness), pattern, kDotLength, kMaxDashes), it.pen, it.layer);
        } else {
          stroke(it.path, it.pen, it.layer);
        }
        break;
      }
      case Item::Kind::Fill:
        for (auto& c : it.path) {
          for (auto& p : c.p) p = apply(P, p);
        }
        device.fill(it.path, it.color, it.rule, it.layer);
        break;
      case Item::Kind::Text: {
        // Text space is in points on the page: the run's height becomes
        // points and the frame loses the plot scale.
        if (!it.run) break;
        it.run->height *= s;
        it.run->transform = multiply(Matrix{1 / s, 0, 0, 1 / s, 0, 0}, multiply(it.run->transform, P));
        device.text(*it.run, it.layer);
        break;
      }
      case Item::Kind::Image:
        if (it.image) device.image(*it.image, multiply(it.placement, P), it.layer);
        break;
      case Item::Kind::PushClip:
        for (auto& c : it.path) {
          for (auto& p : c.p) p = apply(P, p);
        }
        device.push_clip(it.path);
        break;
      case Item::Kind::PopClip:
        device.pop_clip();
        break;
      case Item::Kind::Infinite: {
        Point base = apply(P, it.base);
        Point dir{P.a * it.direction.x + P.c * it.direction.y, P.b * it.direction.x + P.d * it.direction.y};
        Point a, b;
        if (!clip_to_page(base, dir, it.ray, page.width, page.height, a, b)) break;
        Path path{{PathCommand::Op::Move, {a}}, {PathCommand::Op::Line, {b}}};
        if (!it.dashes.empty()) {
          DashPattern pattern = it.dashes;
          for (double& e : pattern.elements) e *= s;
          pattern.length *= s;
          path = dash_path(path, pattern, kDotLength, kMaxDashes);
        }
        stroke(path, it.pen, it.layer);
        break;
      }
    }
  }
  flush();
  device.end_page();
}

}  // namespace velloran::engine::plot
