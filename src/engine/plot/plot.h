// Plotting a drawing: the active layout's extents placed on the chosen paper,
// every visible entity turned into device primitives with pens from the plot
// style.
#pragma once

#include <string>
#include <vector>

#include "engine/model/drawing.h"
#include "engine/plot/device.h"
#include "engine/report.h"

namespace velloran::engine::plot {

// Which way the sheet is turned. AsNamed keeps the paper name's own
// orientation; Auto turns it landscape when the plotted area is wider than
// tall and portrait otherwise.
enum class Orientation { AsNamed, Auto, Portrait, Landscape };

// What a plot puts on its pages ("打印范围").
enum class PlotArea {
  Extents,    // the active layout's extents on the chosen paper: one page
  PageSetup,  // the active layout as its page setup says: one page
  Layouts,    // every paper-space layout with content by its page setup, in tab order
  Frames,     // one page per title-block frame of the active layout's space
};

struct PlotOptions {
  std::string paper_name = "ISO_A4_(210.00_x_297.00_MM)";  // a name of the paper list
  std::string plot_style = "monochrome.ctb";  // "monochrome.ctb", "acad.ctb", "grayscale.ctb"
  bool center = true;
  bool fit = true;
  bool lineweights = true;
  // "黑白输出": every pen prints black, whatever the plot style; the
  // lineweights stay.
  bool monochrome = false;
  Orientation orientation = Orientation::AsNamed;
  // "打印比例" when `fit` is off: `scale_paper_mm` millimetres of paper for
  // `scale_drawing_units` drawing units. A model-space plot converts the
  // drawing's units ($INSUNITS) to millimetres first; paper space is in
  // millimetres already.
  double scale_paper_mm = 1;
  double scale_drawing_units = 1;
  PlotArea area = PlotArea::Extents;
  // Names added to the built-in rules of what a frame is: blocks and
  // layers whose names contain one of them.
  std::vector<std::string> frame_blocks;
  std::vector<std::string> frame_layers;
  // Where raster images of IMAGE entities are looked for when their stored
  // path is relative or missing: the drawing's own folder.
  std::string drawing_folder;
  // Folders the user names for SHX fonts, searched before the drawing's
  // folder (UTF-8).
  std::vector<std::string> font_folders;
  // Files the drawing names (raster images) are read only from the
  // drawing's folder, its subfolders and the font folders: for services
  // that convert drawings they do not trust (velloran-cli --confine).
  bool confine = false;
};

// Paper size in millimetres from a paper name such as
// "ISO_A4_(210.00_x_297.00_MM)" or "ANSI_A_(8.50_x_11.00_Inches)";
// false when the name carries no size.
bool paper_size_from_name(const std::string& name, double& width_mm, double& height_mm);

// Millimetres in one drawing unit of $INSUNITS; unitless drawings (0) and
// unknown codes count as millimetres.
double insunits_mm(int insunits);

// Plots `drawing` to `device`, a page or several as `options.area` says,
// adding to `report` (when given) what could not be drawn (raster images
// whose files are missing, external references) and where a layout's page
// setup could not be followed. Returns the pages' titles (the layout's
// name, "图框 N" and the frame's title; empty for an extents page), one per
// page in order. Throws engine::ConversionError when there is nothing to
// plot, or no frame is found for the frames area.
std::vector<std::string> plot_drawing(const Drawing& drawing, const PlotOptions& options, Device& device,
                                      Report* report = nullptr);

}  // namespace velloran::engine::plot
