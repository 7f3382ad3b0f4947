// The plot stage's intermediate result: the primitives of one layout in the
// layout's own units (model or paper space), collected before the page
// placement is known, because the placement depends on their extents.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/drawing.h"
#include "engine/io/read_rule.h"
#include "engine/plot/device.h"
#include "engine/plot/plot.h"
#include "engine/plot/plot_internal.h"

namespace velloran::engine::plot {

struct Item {
  enum class Kind { Stroke, Fill, Text, Image, PushClip, PopClip, Infinite };
  Kind kind = Kind::Stroke;
  Path path;           // Stroke, Fill, PushClip: layout units
  Pen pen;             // Stroke: colour and width (points; paper widths do not scale)
  DashPattern dashes;  // Stroke: in layout units; empty: continuous
  Rgb color;           // Fill
  FillRule rule = FillRule::NonZero;
  // Text: `run->transform` maps the text frame (drawing units, one unit per
  // unit of `run->height`) to the layout; `advance` is the run's length in
  // that frame, for the extents. Held apart to keep items small.
  std::unique_ptr<TextRun> run;
  double advance = 0;
  std::shared_ptr<const Image> image;  // Image
  Matrix placement;                    // Image: unit square to the layout
  Point base, direction;               // Infinite: XLINE / RAY in the layout
  bool ray = false;
  std::string_view layer;
};

// Receives a layout's items in drawing order, a few at a time: the
// collector hands over each entity's items once they are checked, so that a
// large drawing never needs all its primitives in memory at once.
class SceneSink {
 public:
  // May move from the items; the collector clears them afterwards.
  virtual void take(std::vector<Item>& items) = 0;

 protected:
  ~SceneSink() = default;
};

// Bounds on the work of one collection, so that no hostile drawing can make
// the plot run away. Items reach the sink an entity at a time, so these
// bound the time and the size of the page, not the memory of the
// collection: a 50 MB drawing needs under a million items and 3 million
// commands.
struct CollectLimits {
  std::size_t items = 8'000'000;
  std::size_t commands = 32'000'000;  // path commands in all
  std::size_t visits = 20'000'000;    // entities looked at, drawn or not
};

// The raster of an IMAGE entity, or why there is none.
struct LoadedImage {
  enum class Status {
    ok,
    missing,    // no file where the drawing says, nor beside it; or not PNG or JPEG
    too_large,  // beyond the bound on pixels decoded (kMaxImagePixels)
    refused,    // outside what the drawing may make us read (io::ReadRule)
  };
  std::shared_ptr<const Image> image;
  Status status = Status::missing;
  std::string refused;  // the path not read
};

// Shared by the passes over one drawing: each raster is decoded once, and
// both passes work to the same bounds.
struct CollectCache {
  std::map<std::string, LoadedImage, std::less<>> images;
  CollectLimits limits;
};

struct CollectResult {
  std::size_t drawn = 0;   // items that put marks on the page
  bool exhausted = false;  // the bounds on the work were reached: the plot would be incomplete
  Report left_out;         // what could not be drawn
  bool paper_space = false;  // the layout collected was a paper-space one
};

// Collects one layout's space: model space, or a paper-space block whose
// viewports show model space.
CollectResult collect_space(const Drawing& drawing, const PlotOptions& options, Device& device, SceneSink& sink,
                            CollectCache& cache, const Block& space, bool paper_space);

// The bounds of one item in layout units; empty for clips and XLINE/RAY.
Box item_bounds(const Item& item);

// Collects the layout that was active when the drawing was saved.
// `device` is asked only for text advances. The same drawing and options
// always give the same items, so a second pass reproduces the first.
CollectResult collect_layout(const Drawing& drawing, const PlotOptions& options, Device& device, SceneSink& sink,
                             CollectCache& cache);

// The extents of what will be drawn, item after item (XLINE and RAY
// excluded; clipped items within their clip).
class ExtentsMeter {
 public:
  void add(const Item& item);
  const Box& box() const { return all_; }

 private:
  Box all_;
  std::vector<Box> clips_;
};

// The extents of what `entity` draws where it stands among a layout's own
// entities, measured as the plot measures a layout: a block reference
// through its block, layer states applied, text by `device`'s advances.
// Sizes one block reference without collecting the whole layout.
Box entity_extents(const Drawing& drawing, const Entity& entity, Device& device, CollectCache& cache);

// All items of a layout in one list.
struct Scene {
  std::vector<Item> items;
  std::size_t drawn = 0;
};
void collect_layout(const Drawing& drawing, const PlotOptions& options, Device& device, Scene& scene);
Box scene_extents(const Scene& scene);

// plot_drawing with its knobs: the bytes of items the first pass may keep
// (beyond them a second pass collects again) and the bounds of the work.
std::vector<std::string> plot_drawing(const Drawing& drawing, const PlotOptions& options, Device& device,
                                      std::size_t keep_budget, const CollectLimits& limits,
                                      Report* report = nullptr);


// Decodes the raster of an IMAGE entity: the stored path, else its file name
// in the rule's drawing folder, each as `rule` allows.
LoadedImage load_image(const std::string& stored_path, const io::ReadRule& rule);

}  // namespace velloran::engine::plot
