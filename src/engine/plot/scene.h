// The plot stage's intermediate result: the primitives of one layout in the
// layout's own units (model or paper space), collected before the page
// placement is known, because the placement depends on their extents.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "engine/model/drawing.h"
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

struct Scene {
  std::vector<Item> items;
  std::size_t drawn = 0;  // items that put marks on the page
};

// Collects the layout that was active when the drawing was saved.
// `device` is asked only for text advances.
void collect_layout(const Drawing& drawing, const PlotOptions& options, Device& device, Scene& scene);

// The layout's extents from what will be drawn (XLINE and RAY excluded;
// clipped items within their clip).
Box scene_extents(const Scene& scene);

// Decodes the raster of an IMAGE entity: the stored path, else its file name
// in `folder`. Null when not found or not decodable (PNG and JPEG).
std::shared_ptr<const Image> load_image(const std::string& stored_path, const std::string& folder);

}  // namespace velloran::engine::plot
