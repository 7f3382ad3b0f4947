// Turns what the content interpreter paints (paths in drawing millimetres,
// glyphs, images) into drawing entities, and assembles the drawing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/geom/geom.h"
#include "engine/model/drawing.h"
#include "engine/pdfin/clip.h"
#include "engine/pdfin/import.h"
#include "engine/pdfin/text_comments.h"
#include "engine/pdfin/text_runs.h"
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
  // The glyph's origin lies outside the clip: a text that starts with it is
  // left out, while one that runs on into it keeps it.
  bool outside_clip = false;
};

struct FontStyle {
  std::string family, font_file;
  bool bold = false, italic = false;
  // The font table does not know the PDF's font: the family is a common
  // face, which becomes the common Chinese face when the text is Chinese.
  bool stand_in = false;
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
  explicit Builder(const ImportOptions& options, Report* report = nullptr)
      : options_(options), report_(report), plane_(Plane::for_scale(options.scale)) {
    entities_.reserve(1024);
  }

  // The grid that clipping and fills are resolved on.
  const Plane& plane() const { return plane_; }

  // Arcs of one path that close a full turn of one circle become a CIRCLE.
  void stroke(const std::vector<SubPath>& path, const StrokeStyle& style, const std::string& oc_layer,
              ObjectKind kind = ObjectKind::Geometry);
  // A fill is resolved to what its rule really covers, and cut to `clip`
  // (null: nothing of it lies outside). One that needs neither keeps its
  // exact curves. Triangles and quads of one colour painted one after
  // another (a wide line, as CAD programs plot it) become one polygon; white
  // fills, the page's own colour, become WIPEOUTs.
  void fill(const std::vector<SubPath>& path, bool even_odd, std::uint32_t rgb, const std::string& oc_layer,
            ObjectKind kind = ObjectKind::Fill, const ClipRegion* clip = nullptr);
  void glyph(const PlacedGlyph& g, const FontStyle& style);
  // `to_drawing` maps the image's unit square. An image placed again (the
  // same object) refers to the file written for its first use.
  void image(const std::shared_ptr<const DecodedImage>& image, const Matrix& to_drawing, const std::string& oc_layer);
  void mark_layer_off(const std::string& oc_name) { off_layers_.push_back(oc_name); }
  // The page's SHX text comments, before its content: the strokes each
  // covers are left out, and it becomes a TEXT when it covers any.
  void set_text_comments(std::vector<TextComment> comments) { comments_.set(std::move(comments)); }

  std::size_t entity_count() const {
    return entities_.size() + (line_ ? 1 : 0) + (run_ ? 1 : 0) + comments_.matched();
  }
  ImportedPage finish(const Box& page_box);

 private:
  std::string layer_for(ObjectKind kind, const std::string& oc_layer);
  EntityProps props(ObjectKind kind, const std::string& oc_layer, std::uint32_t rgb);
  void add(EntityProps props, Geometry geometry);
  void stroke_subpath(const SubPath& sp, const EntityProps& props);
  void flush_line();
  // What the fills of a run of triangles and quads cover, written.
  void flush_run();
  // Grid points of a fill's corners, mapped back to the points the page gave.
  using GridPoints = std::map<std::pair<long long, long long>, Vec2>;
  // A region given as rings on the grid: WIPEOUTs for a white one without
  // holes, one solid HATCH otherwise. `loop_of` gives the path's own loop,
  // arcs and all, for a ring that is one.
  void add_cover(const Rings& rings, const EntityProps& props, bool white, const GridPoints& exact,
                 const std::function<const std::vector<PolyVertex>*(const ClipperLib::Path&)>& loop_of = {});
  std::string linetype_for(const std::vector<double>& dash_mm);

  struct TextLine {
    PlacedGlyph first;
    FontStyle style;
    std::string text;
    Vec2 dir;        // unit baseline direction
    double size = 0;  // em, drawing units
    Vec2 pen;         // end of the last glyph
    bool hidden = false;  // its first glyph is outside the clip
    std::vector<GlyphMark> marks;  // the glyphs with ink
  };
  static void mark_glyph(TextLine& line, const PlacedGlyph& g);

  const ImportOptions& options_;
  Report* report_ = nullptr;
  Plane plane_;
  // Fills of triangles and quads waiting to be united, all of one look:
  // each fill's rings, and the box on the grid they span.
  struct Run {
    EntityProps props;
    std::uint32_t rgb = 0;
    std::vector<Rings> fills;
    std::vector<ClipperLib::IntRect> boxes;
    GridPoints exact;
  };
  std::optional<Run> run_;
  std::vector<Entity> entities_;
  std::optional<TextLine> line_;
  std::vector<TextRun> text_runs_;  // the TEXT entities of several glyphs, in order
  TextComments comments_;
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
