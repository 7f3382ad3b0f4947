// Plotting a drawing: collect the active layout, measure its extents, place
// them on the paper, and hand the primitives to the device in page points.
#include "engine/fonts/shx_text.h"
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

// The first pass: the extents and the layers of what will be drawn. While
// the items stay within a budget they are kept, so that a common drawing is
// collected once; past it they are dropped and a second pass collects them
// again for the page, which keeps a large drawing's memory to its model.
class Measure final : public SceneSink {
 public:
  explicit Measure(std::size_t keep_budget) : budget_(keep_budget) {}

  void take(std::vector<Item>& items) override {
    for (auto& it : items) {
      meter_.add(it);
      if (!it.layer.empty() && layers_.insert(it.layer).second) order_.push_back(it.layer);
      if (!keeping_) continue;
      used_ += footprint(it);
      if (used_ > budget_) {
        keeping_ = false;
        std::vector<Item>().swap(kept_);
        continue;
      }
      kept_.push_back(std::move(it));
    }
  }

  const Box& extents() const { return meter_.box(); }
  // In order of first use.
  const std::vector<std::string_view>& layers() const { return order_; }
  bool kept_all() const { return keeping_; }
  std::vector<Item>& kept() { return kept_; }

 private:
  static std::size_t footprint(const Item& it) {
    std::size_t n = sizeof(Item) + it.path.capacity() * sizeof(PathCommand) +
                    it.dashes.elements.capacity() * sizeof(double);
    if (it.run) n += sizeof(TextRun) + it.run->text.capacity();
    return n;
  }

  std::size_t budget_;
  std::size_t used_ = 0;
  bool keeping_ = true;
  std::vector<Item> kept_;
  ExtentsMeter meter_;
  std::set<std::string_view> layers_;
  std::vector<std::string_view> order_;
};

// The second pass: items placed on the page and handed to the device.
// Consecutive strokes with one pen on one layer go out as one path: a
// drawing of thousands of lines becomes a few paths, in the same order.
class Emit final : public SceneSink {
 public:
  Emit(Device& device, const Placement& place, const PageSetup& page)
      : device_(device), P_(place.transform), s_(place.scale), width_(page.width), height_(page.height) {}

  void take(std::vector<Item>& items) override {
    for (auto& it : items) emit(it);
  }

  void finish() { flush(); }

 private:
  void flush() {
    if (!pending_.empty()) device_.stroke(pending_, pending_pen_, pending_layer_);
    pending_.clear();
  }

  void stroke(const Path& path, const Pen& pen, std::string_view layer) {
    if (path.empty()) return;
    if (!pending_.empty() && (!(pen == pending_pen_) || layer != pending_layer_)) flush();
    if (pending_.empty()) {
      pending_pen_ = pen;
      pending_layer_ = layer;
    }
    pending_.insert(pending_.end(), path.begin(), path.end());
  }

  void to_page(Path& path) const {
    for (auto& c : path) {
      for (auto& p : c.p) p = P_.apply(p);
    }
  }

  DashPattern page_dashes(const DashPattern& dashes) const {
    DashPattern pattern = dashes;
    for (double& e : pattern.elements) e *= s_;
    pattern.length *= s_;
    return pattern;
  }

  void emit(Item& it) {
    if (it.kind != Item::Kind::Stroke && it.kind != Item::Kind::Infinite) flush();
    switch (it.kind) {
      case Item::Kind::Stroke:
        to_page(it.path);
        if (!it.dashes.empty()) {
          stroke(dash_path(flatten(it.path, kFlatness), page_dashes(it.dashes), kDotLength, kMaxDashes), it.pen,
                 it.layer);
        } else {
          stroke(it.path, it.pen, it.layer);
        }
        break;
      case Item::Kind::Fill:
        to_page(it.path);
        device_.fill(it.path, it.color, it.rule, it.layer);
        break;
      case Item::Kind::Text:
        // Text space is in points on the page: the run's height becomes
        // points and the frame loses the plot scale.
        if (!it.run) break;
        it.run->height *= s_;
        it.run->transform = Matrix{1 / s_, 0, 0, 1 / s_, 0, 0}.then(it.run->transform.then(P_));
        device_.text(*it.run, it.layer);
        break;
      case Item::Kind::Image:
        if (it.image) device_.image(*it.image, it.placement.then(P_), it.layer);
        break;
      case Item::Kind::PushClip:
        to_page(it.path);
        device_.push_clip(it.path);
        break;
      case Item::Kind::PopClip:
        device_.pop_clip();
        break;
      case Item::Kind::Infinite: {
        Point base = P_.apply(it.base);
        Point dir{P_.a * it.direction.x + P_.c * it.direction.y, P_.b * it.direction.x + P_.d * it.direction.y};
        Point a, b;
        if (!clip_to_page(base, dir, it.ray, width_, height_, a, b)) break;
        Path path{{PathCommand::Op::Move, {a}}, {PathCommand::Op::Line, {b}}};
        if (!it.dashes.empty()) path = dash_path(path, page_dashes(it.dashes), kDotLength, kMaxDashes);
        stroke(path, it.pen, it.layer);
        break;
      }
    }
  }

  Device& device_;
  Matrix P_;
  double s_;
  double width_, height_;
  Path pending_;
  Pen pending_pen_;
  std::string_view pending_layer_;
};

// Items kept from the first pass up to this many bytes.
constexpr std::size_t kKeepBudget = 16u << 20;

}  // namespace

void plot_drawing(const Drawing& drawing, const PlotOptions& options, Device& device, Report* report) {
  plot_drawing(drawing, options, device, kKeepBudget, CollectLimits{}, report);
}

void plot_drawing(const Drawing& drawing, const PlotOptions& options, Device& device, std::size_t keep_budget,
                  const CollectLimits& limits, Report* report) {
  CollectCache cache;
  cache.limits = limits;
  device.set_font_folders(fonts::shx_search_folders(options.font_folders, options.drawing_folder));
  Measure measure(keep_budget);
  const CollectResult collected = collect_layout(drawing, options, device, measure, cache);
  // Plotting part of a drawing and calling it done would hide the loss.
  if (collected.exhausted) throw ConversionError(ErrorCode::too_complex, std::string(msg::DRAWING_TOO_COMPLEX));
  if (collected.drawn == 0) throw ConversionError(ErrorCode::nothing_to_convert, std::string(msg::NOTHING_TO_PLOT));
  // The second pass, when there is one, sees the same: the first one's report holds.
  if (report) report->merge(collected.left_out);

  const PaperSpec paper = turn_paper(paper_spec(options.paper_name), options.orientation, measure.extents());
  const double ratio = options.scale_paper_mm / options.scale_drawing_units;
  const double mm_per_unit =
      (std::isfinite(ratio) && ratio > 0 ? ratio : 1) * (collected.paper_space ? 1 : insunits_mm(drawing.header.insunits));
  Placement place = place_extents(paper, options.fit, options.center, measure.extents(), mm_per_unit);

  PageSetup page;
  page.width = place.page_width;
  page.height = place.page_height;
  std::set<std::string_view> named;
  for (const auto& [key, layer] : drawing.layers) {
    page.layers.push_back(layer.name);
    named.insert(layer.name);
  }
  for (std::string_view layer : measure.layers()) {
    if (named.insert(layer).second) page.layers.emplace_back(layer);
  }

  device.begin_page(page);
  Emit emit(device, place, page);
  if (measure.kept_all()) {
    emit.take(measure.kept());
  } else {
    collect_layout(drawing, options, device, emit, cache);
  }
  emit.finish();
  device.end_page();
}

}  // namespace velloran::engine::plot
