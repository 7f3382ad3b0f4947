// Turns what the content interpreter paints (paths in drawing millimetres,
// glyphs, images) into drawing entities, and assembles the drawing.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/geom/geom.h"
#include "engine/model/drawing.h"
#include "engine/pdfin/import.h"
#include "engine/report.h"

namespace velloran::engine::pdfin {

using geom::Box;
using geom::Matrix;

struct Segment {
  bool curve = false;
  Vec2 c1, c2;  // curve control points
  Vec2 end;
};
struct SubPath {
  Vec2 start;
  std::vector<Segment> segments;
  bool closed = false;
};

Box path_box(const std::vector<SubPath>& path);

enum class ObjectKind { Geometry, Fill, Image, Text };

struct StrokeStyle {
  std::uint32_t rgb = 0;
  double width_mm = 0;
  std::vector<double> dash_mm;  // empty: solid
};

struct PlacedGlyph {
  std::string text;   // UTF-8 of this glyph
  Vec2 origin;        // drawing units
  Vec2 x_axis, y_axis;  // one text-space unit of the font size along x and y (drawing units)
  double advance = 0;   // along x_axis direction, drawing units
  std::string font_key;  // base font name
  // TEXT height is the cap height: the font size times this ratio (the
  // font descriptor's /CapHeight, or 0.7, usual for Latin faces, when the
  // font gives none).
  double cap_height = 0.7;
  std::uint32_t rgb = 0;
  std::string oc_layer;
};

struct FontStyle {
  std::string family, font_file;
  bool bold = false, italic = false;
};

struct DecodedImage {
  std::vector<std::uint8_t> bytes;
  std::string extension;  // ".png" or ".jpg"
  int width = 0, height = 0;
};

// Nearest standard lineweight, hundredths of a millimetre.
int nearest_lineweight(double width_mm);
// ACI where the palette matches exactly, true colour otherwise; black maps
// to ACI 7 (which plots black on paper).
Color color_of(std::uint32_t rgb);
// A layer name with the characters CAD tables refuse replaced by '_'.
std::string clean_layer_name(const std::string& name);

class Builder {
 public:
  // What is left out (an image with nothing in it) goes to `report`, when given.
  explicit Builder(const ImportOptions& options, Report* report = nullptr) : options_(options), report_(report) {
    entities_.reserve(1024);
  }

  void stroke(const std::vector<SubPath>& path, const StrokeStyle& style, const std::string& oc_layer,
              ObjectKind kind = ObjectKind::Geometry);
  void fill(const std::vector<SubPath>& path, bool even_odd, std::uint32_t rgb, const std::string& oc_layer,
            ObjectKind kind = ObjectKind::Fill);
  void glyph(const PlacedGlyph& g, const FontStyle& style);
  // `to_drawing` maps the image's unit square. An image placed again (the
  // same object) refers to the file written for its first use.
  void image(const std::shared_ptr<const DecodedImage>& image, const Matrix& to_drawing, const std::string& oc_layer);
  void mark_layer_off(const std::string& oc_name) { off_layers_.push_back(oc_name); }

  std::size_t entity_count() const { return entities_.size() + (line_ ? 1 : 0); }
  ImportedPage finish(const Box& page_box);

 private:
  std::string layer_for(ObjectKind kind, const std::string& oc_layer);
  EntityProps props(ObjectKind kind, const std::string& oc_layer, std::uint32_t rgb);
  void add(EntityProps props, Geometry geometry);
  void stroke_subpath(const SubPath& sp, const EntityProps& props);
  void flush_line();
  std::string linetype_for(const std::vector<double>& dash_mm);

  struct TextLine {
    PlacedGlyph first;
    FontStyle style;
    std::string text;
    Vec2 dir;        // unit baseline direction
    double size = 0;  // em, drawing units
    Vec2 pen;         // end of the last glyph
  };

  const ImportOptions& options_;
  Report* report_ = nullptr;
  std::vector<Entity> entities_;
  std::optional<TextLine> line_;
  std::map<std::string, Linetype> linetypes_;
  std::map<std::string, TextStyle> styles_;
  std::vector<std::string> layers_;
  std::vector<std::string> off_layers_;
  std::vector<ImportedImage> images_;
  // Each image's file, by the image (held, so that its address stays its own).
  std::map<std::shared_ptr<const DecodedImage>, std::string> image_files_;
  Box extents_;
};

}  // namespace velloran::engine::pdfin
