// Turns what the content interpreter paints (paths in drawing millimetres,
// glyphs, images) into drawing entities, and assembles the drawing.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/model/drawing.h"
#include "engine/pdfin/import.h"

namespace velloran::engine::pdfin {

// An affine map as in PDF: [x y 1] * [a b 0; c d 0; e f 1].
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  Vec2 apply(Vec2 p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
  Vec2 apply_linear(Vec2 p) const { return {a * p.x + c * p.y, b * p.x + d * p.y}; }
  // This map followed by `then`.
  Matrix then(const Matrix& m) const {
    return {a * m.a + b * m.c,     a * m.b + b * m.d,     c * m.a + d * m.c,
            c * m.b + d * m.d,     e * m.a + f * m.c + m.e, e * m.b + f * m.d + m.f};
  }
  double det() const { return a * d - b * c; }
};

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

struct Box {
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  bool empty() const { return x0 > x1 || y0 > y1; }
  void add(Vec2 p) {
    if (p.x < x0) x0 = p.x;
    if (p.y < y0) y0 = p.y;
    if (p.x > x1) x1 = p.x;
    if (p.y > y1) y1 = p.y;
  }
  bool intersects(const Box& o) const { return !(o.x0 > x1 || o.x1 < x0 || o.y0 > y1 || o.y1 < y0); }
  Box intersect(const Box& o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  }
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
  explicit Builder(const ImportOptions& options) : options_(options) { entities_.reserve(1024); }

  void stroke(const std::vector<SubPath>& path, const StrokeStyle& style, const std::string& oc_layer,
              ObjectKind kind = ObjectKind::Geometry);
  void fill(const std::vector<SubPath>& path, bool even_odd, std::uint32_t rgb, const std::string& oc_layer,
            ObjectKind kind = ObjectKind::Fill);
  void glyph(const PlacedGlyph& g, const FontStyle& style);
  // `to_drawing` maps the image's unit square.
  void image(DecodedImage image, const Matrix& to_drawing, const std::string& oc_layer);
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
  std::vector<Entity> entities_;
  std::optional<TextLine> line_;
  std::map<std::string, Linetype> linetypes_;
  std::map<std::string, TextStyle> styles_;
  std::vector<std::string> layers_;
  std::vector<std::string> off_layers_;
  std::vector<ImportedImage> images_;
  Box extents_;
};

}  // namespace velloran::engine::pdfin
