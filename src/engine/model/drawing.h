// The engine's drawing model: what a DXF or DWG reader fills in and what the
// plot stage and the DXF writer read. Coordinates are in drawing units, as
// stored (2D entities in their object coordinate system, see `extrusion`).
// A Drawing is a plain value: built once by a reader, then only read, so one
// drawing may be plotted from several threads.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/model/entity_list.h"

namespace velloran::engine {

struct Vec2 {
  double x = 0, y = 0;
};
struct Vec3 {
  double x = 0, y = 0, z = 0;
};

// ACI colour numbers as stored: 0 BYBLOCK, 256 BYLAYER, 1..255 a palette
// index. A true colour (group 420), when present, overrides the index.
struct Color {
  static constexpr int kByBlock = 0;
  static constexpr int kByLayer = 256;
  int aci = kByLayer;
  std::optional<std::uint32_t> rgb;  // 0xRRGGBB
};

// Lineweights in hundredths of a millimetre, or one of these.
inline constexpr int kLineweightByLayer = -1;
inline constexpr int kLineweightByBlock = -2;
inline constexpr int kLineweightDefault = -3;

// What every entity carries.
struct EntityProps {
  std::string handle;                // hexadecimal, as stored; may be empty
  std::string layer = "0";
  std::string linetype = "BYLAYER";  // also "BYBLOCK" or a table name
  Color color;
  int lineweight = kLineweightByLayer;
  double linetype_scale = 1.0;
  bool invisible = false;            // group 60
  int transparency = 0;              // 0 opaque .. 255; unused by plotting
  Vec3 extrusion{0, 0, 1};           // the OCS normal of 2D entities
};

struct LineEnt {
  Vec3 start, end;
};
struct PointEnt {
  Vec3 position;
};
struct CircleEnt {
  Vec3 center;  // OCS
  double radius = 0;
};
struct ArcEnt {
  Vec3 center;  // OCS
  double radius = 0;
  double start_deg = 0, end_deg = 360;  // counter-clockwise in the OCS
};
struct EllipseEnt {
  Vec3 center;      // WCS
  Vec3 major_axis;  // WCS, from the centre to the end of the major axis
  double ratio = 1;  // minor / major
  double start_param = 0, end_param = 6.283185307179586;
};

// One vertex of a 2D polyline. Widths are drawing units; bulge is
// tan(included angle / 4) of the arc to the next vertex.
struct PolyVertex {
  Vec2 point;
  double start_width = 0, end_width = 0, bulge = 0;
};
struct LwPolylineEnt {
  std::vector<PolyVertex> vertices;  // OCS, at `elevation`
  bool closed = false;
  double constant_width = 0;
  double elevation = 0;
  // Flag 128: the linetype pattern runs on around the vertices; without
  // it the pattern starts afresh at each vertex.
  bool linetype_generation = false;
};
// POLYLINE with its VERTEX list. 2D polylines are like LWPOLYLINE; 3D
// polylines, polyface and polygon meshes are drawn as wires.
struct PolylineEnt {
  enum class Kind { Polyline2D, Polyline3D, PolygonMesh, PolyfaceMesh };
  Kind kind = Kind::Polyline2D;
  std::vector<PolyVertex> vertices;  // 2D: OCS points (z = elevation)
  std::vector<Vec3> points;          // 3D and meshes: the vertex positions
  // Polyface faces: 1-based vertex indices, negative = invisible edge.
  std::vector<std::vector<int>> faces;
  int mesh_m = 0, mesh_n = 0;  // polygon mesh size
  bool closed = false;         // 2D/3D; polygon mesh: closed in M
  bool closed_n = false;       // polygon mesh: closed in N
  double elevation = 0;
  double default_start_width = 0, default_end_width = 0;
  bool linetype_generation = false;  // flag 128, as for LWPOLYLINE
  bool subdivision_mesh = false;     // read from a MESH: a polyface whose faces have any number of sides
};
// MLINE: parallel elements along its vertices, laid out by its style
// (Drawing::mline_styles, looked up when drawn: a DXF file holds the
// styles after the entities).
struct MLineEnt {
  struct Vertex {
    Vec3 point, direction, miter;  // WCS; the segment's direction, the miter's
    // Per element: the offset along the miter, then the element's breaks
    // along the segment (where it stops and starts again).
    std::vector<std::vector<double>> elements;
  };
  std::string style;  // MLINESTYLE name
  double scale = 1;
  int justification = 0;  // 0 top, 1 zero, 2 bottom
  int flags = 0;          // 2 closed, 4 start caps suppressed, 8 end caps suppressed
  std::vector<Vertex> vertices;
};
struct SplineEnt {
  int degree = 3;
  bool closed = false, periodic = false, rational = false;
  std::vector<double> knots;
  std::vector<Vec3> control_points;
  std::vector<double> weights;  // empty or one per control point
  std::vector<Vec3> fit_points;
  std::optional<Vec3> start_tangent, end_tangent;
};

// TEXT and ATTRIB/ATTDEF share the single-line text record.
struct TextEnt {
  std::string text;        // UTF-8, escapes (\U+, \M+) already decoded; %%c etc. kept
  Vec3 insert;             // OCS, first alignment point (group 10)
  std::optional<Vec3> align_point;  // group 11, used when justified
  double height = 1;
  double rotation_deg = 0;
  double width_factor = 1;
  double oblique_deg = 0;
  std::string style = "STANDARD";
  int halign = 0;  // 0 left, 1 centre, 2 right, 3 aligned, 4 middle, 5 fit
  int valign = 0;  // 0 baseline, 1 bottom, 2 middle, 3 top
  bool mirror_x = false, mirror_y = false;  // group 71 bits 2 and 4
};
struct AttribEnt {
  TextEnt text;
  std::string tag;
  bool invisible = false;  // group 70 bit 1
  bool is_definition = false;  // ATTDEF
};
// MTEXT: the raw contents with their inline codes (\P, \f, \H, ...), which
// the plot stage lays out. \U+ and \M+ escapes are already decoded.
struct MTextEnt {
  std::string contents;
  Vec3 insert;  // WCS
  double char_height = 1;
  double rect_width = 0;        // 0: no wrapping
  int attachment = 1;           // 1..9: top-left .. bottom-right
  int drawing_direction = 1;    // 1 left to right, 3 top to bottom, 5 by style
  Vec3 x_direction{1, 0, 0};    // WCS; takes precedence over rotation
  double rotation_deg = 0;      // used when x_direction was not stored
  bool has_x_direction = false;
  double line_spacing_factor = 1;
  int line_spacing_style = 1;   // 1 at least, 2 exactly
  std::string style = "STANDARD";
  // Background fill (group 90 bit 1): drawn as a mask in `bg_color`.
  int bg_flags = 0;
  double bg_scale = 1.5;
  Color bg_color;
};
struct InsertEnt {
  std::string block;
  Vec3 insert;  // OCS
  Vec3 scale{1, 1, 1};
  double rotation_deg = 0;
  int columns = 1, rows = 1;
  double column_spacing = 0, row_spacing = 0;
  std::vector<AttribEnt> attribs;
  // Each attribute's own layer, colour, linetype, ...: one per `attribs`
  // entry, in the same order.
  std::vector<EntityProps> attrib_props;
};
// DIMENSION, ACAD_TABLE and MULTILEADER with an anonymous block are drawn
// through that block (inserted at the origin, unscaled, in the WCS).
struct BlockRefEnt {
  std::string kind;   // "DIMENSION", "ACAD_TABLE", ...
  std::string block;  // may be empty when the block is missing
  Vec3 insert;        // ACAD_TABLE: its insertion point
  Vec3 scale{1, 1, 1};
  double rotation_deg = 0;
};
struct LeaderEnt {
  std::vector<Vec3> vertices;  // WCS
  bool arrowhead = true;
  bool spline_path = false;
  std::string dim_style;
  double arrow_size = 0;       // 0: from the dimension style or 2.5
};
// A multileader drawn without an anonymous block: its leader lines, its
// text and its arrowheads, from the context data.
struct MLeaderEnt {
  std::vector<std::vector<Vec3>> leader_lines;  // WCS
  std::string text;         // MTEXT contents
  Vec3 text_position;       // WCS, MTEXT insertion point
  double text_height = 1;
  double text_width = 0;
  int text_attachment = 1;
  double text_rotation_deg = 0;
  std::string text_style = "STANDARD";
  Color text_color;
  double arrow_size = 0;
  bool has_arrowheads = true;
};

// HATCH boundary paths, in the OCS. An edge path holds lines, arcs,
// ellipse arcs and splines; a polyline path holds vertices with bulges.
struct HatchEdge {
  enum class Type { Line, Arc, Ellipse, Spline };
  Type type = Type::Line;
  Vec2 start, end;            // Line
  Vec2 center;                // Arc, Ellipse
  double radius = 0;          // Arc
  Vec2 major_axis;            // Ellipse, relative to centre
  double ratio = 1;           // Ellipse
  double start_angle = 0, end_angle = 360;  // degrees; Ellipse: of the parameter
  bool ccw = true;
  SplineEnt spline;           // Spline (2D points in x, y)
};
struct HatchPath {
  int flags = 0;  // bit 1 external, bit 2 polyline, bit 16 outermost, ...
  bool is_polyline = false;
  std::vector<PolyVertex> vertices;  // polyline path
  bool closed = true;
  std::vector<HatchEdge> edges;      // edge path
};
struct HatchPatternLine {
  double angle_deg = 0;
  Vec2 base, offset;
  std::vector<double> dashes;  // positive dash, negative gap, 0 dot
};
struct HatchEnt {
  std::string pattern_name;
  bool solid = false;
  bool gradient = false;
  Color gradient_color1, gradient_color2;
  int style = 0;  // 0 normal (odd parity), 1 outer, 2 ignore
  double elevation = 0;
  std::vector<HatchPath> paths;
  std::vector<HatchPatternLine> pattern_lines;  // already scaled and rotated, as stored
};
// SOLID, TRACE and 3DFACE: four corners as stored (SOLID and TRACE in the
// OCS with the "Z" corner order 1 2 4 3).
struct SolidEnt {
  enum class Kind { Solid, Trace, Face3D };
  Kind kind = Kind::Solid;
  Vec3 corners[4];
  int invisible_edges = 0;  // 3DFACE group 70
};
struct WipeoutEnt {
  std::vector<Vec2> boundary;  // WCS, already mapped from the image's pixel frame
  bool frame = false;
};
struct ImageEnt {
  Vec3 insert;         // WCS, the lower-left corner of the lower-left pixel
  Vec3 u_vector, v_vector;  // WCS size of one pixel along u and v
  Vec2 size_pixels;
  std::string file_path;    // from IMAGEDEF, as stored
  std::vector<Vec2> clip;   // pixel coordinates; empty: the whole image
};
struct XLineEnt {
  Vec3 base, direction;
  bool ray = false;
};
struct ViewportEnt {
  Vec3 center;       // paper space
  double width = 0, height = 0;
  int id = 0;        // 1 is the paper-space view itself
  Vec2 view_center;  // model space (DCS)
  double view_height = 0;  // model-space height shown
  Vec3 view_direction{0, 0, 1};
  Vec3 view_target;
  double twist_deg = 0;
  bool off = false;   // status flag bit "viewport is off"
  std::vector<std::string> frozen_layers;
  std::vector<Vec2> clip_boundary;  // non-rectangular clipping, paper space
};

using Geometry = std::variant<LineEnt, PointEnt, CircleEnt, ArcEnt, EllipseEnt, LwPolylineEnt, PolylineEnt,
                              MLineEnt, SplineEnt, TextEnt, AttribEnt, MTextEnt, InsertEnt, BlockRefEnt, LeaderEnt,
                              MLeaderEnt, HatchEnt, SolidEnt, WipeoutEnt, ImageEnt, XLineEnt, ViewportEnt>;

struct Entity {
  EntityProps props;
  Geometry geometry;
};

struct Block {
  std::string name;
  Vec3 base_point;
  int flags = 0;  // bit 1 anonymous, bit 4 external reference
  ChunkedList<Entity> entities;
};

struct Layer {
  std::string name;
  Color color{7, {}};     // `aci` negative when the layer is off
  std::string linetype = "CONTINUOUS";
  int lineweight = kLineweightDefault;
  bool off = false;
  bool frozen = false;
  bool plot = true;
};

// A multiline style: its elements' offsets and looks, fill and caps.
struct MLineStyle {
  enum Flags {
    kFill = 1,
    kMiters = 2,
    kStartSquare = 16,
    kStartInnerArcs = 32,
    kStartRound = 64,
    kEndSquare = 256,
    kEndInnerArcs = 512,
    kEndRound = 1024,
  };
  struct Element {
    double offset = 0;
    Color color{Color::kByLayer, {}};
    std::string linetype = "BYLAYER";
  };
  std::string name;
  int flags = 0;
  Color fill_color{Color::kByLayer, {}};
  double start_angle_deg = 90, end_angle_deg = 90;
  std::vector<Element> elements;
};

// Linetype pattern elements in drawing units: positive dash, negative gap,
// zero dot. Embedded shapes and text are kept as gaps of their own length.
struct Linetype {
  std::string name;
  std::string description;
  std::vector<double> elements;
  double total_length = 0;
};

struct TextStyle {
  std::string name;
  std::string font_file;      // e.g. "txt", "simplex.shx", "simsun.ttf", "Arial.ttf"
  std::string big_font_file;  // e.g. "gbcbig.shx"
  std::string family;         // from the style's extended data (true type family), may be empty
  bool bold = false, italic = false;
  double fixed_height = 0;
  double width_factor = 1;
  double oblique_deg = 0;
  bool vertical = false;
};

struct DimStyle {
  std::string name;
  double arrow_size = 2.5;  // DIMASZ
  double scale = 1;         // DIMSCALE
};

// What a page setup plots (PLOTSETTINGS group 74).
enum class PlotType { Display = 0, Extents = 1, Limits = 2, View = 3, Window = 4, Layout = 5 };

// PLOTSETTINGS flags (group 70) that the plot reads.
inline constexpr int kPlotFlagCentered = 4;
inline constexpr int kPlotFlagStandardScale = 16;

// A layout (model space or a paper-space sheet) with its page setup
// (PLOTSETTINGS as stored).
struct Layout {
  std::string name;
  std::string block_record;  // "*Model_Space", "*Paper_Space", "*Paper_Space0", ...
  int tab_order = 0;
  std::string paper_name;     // canonical media name
  std::string plotter;        // the plot configuration or system printer; "none_device" or "None" for none
  Vec2 paper_size_mm;         // width, height of the media as defined, unturned
  double margin_left = 0, margin_bottom = 0, margin_right = 0, margin_top = 0;  // mm, of the unturned media
  int plot_rotation = 0;      // 0..3: 0 as defined, 1 a quarter turn (landscape), 2 upside down, 3 both
  PlotType plot_type = PlotType::Layout;
  int plot_flags = 0;         // kPlotFlag...
  int paper_units = 1;        // group 72: 0 inches, 1 millimetres, 2 pixels
  Vec2 plot_origin_mm;        // offset from the printable area's lower-left corner
  Vec2 window_min, window_max;  // PlotType::Window, in the layout's coordinates
  std::string view_name;      // PlotType::View
  double scale_paper = 1, scale_drawing = 1;  // custom scale: paper units (group 72) per drawing units
  int standard_scale_type = 16;  // group 75: 0 fit, 16 1:1, ...
  double standard_scale = 1;  // group 147: paper units per drawing unit of the standard scale
  std::string style_sheet;    // group 7, e.g. "monochrome.ctb"
  Vec2 limits_min, limits_max;
  Vec3 extents_min, extents_max;  // as stored; may be empty (min > max)
};

// A named view (VIEW table) of model space: what a page setup's plot type
// View shows.
struct View {
  std::string name;
  Vec2 center;       // of the view, in the plan (target at the origin, looking down)
  double width = 0, height = 0;
  bool paper_space = false;
};

struct Header {
  std::string acadver;        // "AC1009" .. "AC1032"; empty when not stored
  std::string codepage;       // "$DWGCODEPAGE", e.g. "ANSI_1252", "ANSI_936"
  double ltscale = 1;
  bool psltscale = true;
  double celtscale = 1;
  int lwdefault = 25;         // $LWDEFAULT, hundredths of a millimetre
  bool lwdisplay = false;
  int insunits = 0;
  int measurement = 0;        // 0 imperial, 1 metric
  bool tilemode = true;       // $TILEMODE: model space active
  std::optional<Vec3> extmin, extmax;
  std::optional<Vec3> pextmin, pextmax;
  Vec2 limmin, limmax;
  std::string textstyle = "STANDARD";
  double textsize = 2.5;
  double pdsize = 0;          // $PDSIZE
  int pdmode = 0;             // $PDMODE
};

struct Drawing {
  Header header;
  std::map<std::string, Layer, std::less<>> layers;          // keyed by upper-case name
  std::map<std::string, Linetype, std::less<>> linetypes;    // keyed by upper-case name
  std::map<std::string, TextStyle, std::less<>> text_styles; // keyed by upper-case name
  std::map<std::string, DimStyle, std::less<>> dim_styles;   // keyed by upper-case name
  std::map<std::string, MLineStyle, std::less<>> mline_styles;  // keyed by upper-case name
  std::map<std::string, Block, std::less<>> blocks;          // keyed by upper-case name
  std::vector<Layout> layouts;
  std::vector<View> views;
  // The model-space window of the active viewport when the drawing was
  // saved (VPORT *ACTIVE): a page setup's plot type Display in model space.
  std::optional<Vec2> display_center;
  double display_height = 0, display_aspect = 0;
  // The layout that was active when the drawing was saved: "*Model_Space"
  // or a paper-space block record name (upper-case key into `blocks`).
  std::string active_layout_block = "*MODEL_SPACE";

  const Block* model_space() const;
  const Block* block(std::string_view name) const;       // case-insensitive
  const Layer* layer(std::string_view name) const;       // case-insensitive
  const Linetype* linetype(std::string_view name) const; // case-insensitive
  const TextStyle* text_style(std::string_view name) const;
};

// Upper-case key for the tables (ASCII letters only; names are compared as
// CAD programs do).
std::string table_key(std::string_view name);

// The number a hexadecimal handle stands for; nothing for text that is
// not one.
std::optional<std::uint64_t> handle_value(std::string_view hex);

// An entity's place in its block's draw order: the drawing's sort table
// (SORTENTSTABLE) gives it a sort handle of its own.
struct SortHandle {
  std::uint64_t entity = 0;  // the entity's handle
  std::uint64_t sort = 0;    // the handle it is drawn by
};
// Puts `block` in draw order, as CAD draws a block with a sort table: by
// ascending sort handle, each entity not in the table by its own handle.
// An entity without a handle keeps its place after the one before it.
// Nothing changes for an empty table.
void apply_draw_order(Block& block, const std::vector<SortHandle>& table);

}  // namespace velloran::engine
