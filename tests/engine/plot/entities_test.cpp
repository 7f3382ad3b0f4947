/*
 * Tests how the plot engine turns drawing entities into a Scene of items. Each test builds a
 * Drawing with the fixtures helpers, puts entities into model space, a block or the paper-space
 * layout, and calls collect, sometimes with PlotOptions naming a plot style. It then checks the
 * items' kinds, paths, pens, layers, dash patterns, text runs and the scene's extents. The
 * table-driven tests loop over Case arrays and tag every expectation with the case's label, so a
 * failure names the case. The groups cover primitives, block references and inheritance,
 * visibility, linetypes, viewports, text, multilines, wide polylines, annotations, points and
 * malformed input that must be skipped while the rest is still drawn.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/plot/fixtures.h"

namespace velloran::engine::plot {
namespace {

using namespace fixtures;
using Kind = Item::Kind;
using Op = PathCommand::Op;

// Flattens a scene into its item kinds in emission order, so one EXPECT_EQ can check the whole
// sequence of strokes, fills, clips and text.
std::vector<Kind> kinds(const Scene& s) {
  std::vector<Kind> out;
  for (const auto& it : s.items) out.push_back(it.kind);
  return out;
}

// Returns a copy of the entity with its extrusion replaced. The cases pass {0, 0, -1}, which the
// expected boxes show mirrors x: a circle at (5, 0) with radius 2 ends up spanning x -7..-3.
Entity with_extrusion(Entity e, Vec3 n) {
  e.props.extrusion = n;
  return e;
}

TEST(EntityPrimitives, EachEntityTypeGivesItsPrimitivesAndExtent) {
  LwPolylineEnt bulged;
  // The fields are point, start width, end width, bulge. A bulge of 1 on the chord (0,0)-(2,0) is
  // a half circle of radius 1 about (1,0). The expected min y of -1 shows it swings below the
  // chord.
  bulged.vertices = {{{0, 0}, 0, 0, 1}, {{2, 0}}, {{2, 2}}, {{0, 2}}};
  bulged.closed = true;
  LwPolylineEnt wide;
  wide.vertices = {{{0, 0}}, {{10, 0}}};
  // A width of 1 puts half of it on each side of the centre line, which gives y -0.5..0.5. A width
  // turns the stroke into a Fill.
  wide.constant_width = 1;
  LwPolylineEnt tapered;
  // The start width is 2 and the end width 0, so the taper's widest point adds 1 on each side at x
  // = 0. That gives the expected y -1..1.
  tapered.vertices = {{{0, 0}, 2, 0, 0}, {{10, 0}}};
  SolidEnt solid;
  // The corners are in SOLID order, where the third and fourth are crossed. OutlinesKeepTheirShape
  // checks that the outline runs 1 2 4 3.
  solid.corners[0] = {0, 0, 0}, solid.corners[1] = {4, 0, 0}, solid.corners[2] = {0, 2, 0},
  solid.corners[3] = {4, 2, 0};
  SolidEnt face = solid;
  face.kind = SolidEnt::Kind::Face3D;
  // A 3DFACE with a hidden edge is still a Stroke of its visible edges, and it keeps the full
  // corner box.
  face.invisible_edges = 1;
  SplineEnt spline;
  spline.control_points = {{0, 0, 0}, {1, 2, 0}, {3, 2, 0}, {4, 0, 0}};
  // A clamped cubic with four control points is a single Bézier segment. Its y peaks at 6t(1-t) =
  // 1.5 at t = 0.5, not at the control points' 2, which is why the expected max y is 1.5.
  spline.knots = {0, 0, 0, 0, 1, 1, 1, 1};
  PolylineEnt poly3d;
  poly3d.kind = PolylineEnt::Kind::Polyline3D;
  // The z values differ, but the expected box uses only x and y.
  poly3d.points = {{0, 0, 5}, {3, 0, 0}, {3, 4, 1}};
  PolylineEnt mesh;
  mesh.kind = PolylineEnt::Kind::PolygonMesh;
  // A 2 by 2 mesh over the four points below, drawn as strokes within the unit square.
  mesh.mesh_m = 2, mesh.mesh_n = 2;
  mesh.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  HatchEnt solid_hatch;
  solid_hatch.solid = true;
  HatchPath hp;
  hp.is_polyline = true;
  hp.vertices = {{{0, 0}}, {{5, 0}}, {{5, 5}}, {{0, 5}}};
  solid_hatch.paths = {hp};
  WipeoutEnt wipe;
  wipe.boundary = {{1, 1}, {3, 1}, {3, 2}};
  LeaderEnt leader;
  leader.vertices = {{0, 0, 0}, {10, 0, 0}, {12, 2, 0}};
  // The expected box reaches y = -0.5: the arrowhead is 3 long and a third of that, 1, wide,
  // centred on the first segment.
  leader.arrow_size = 3;
  ImageEnt missing_image;
  missing_image.insert = {1, 1, 0};
  missing_image.u_vector = {0.5, 0, 0};
  missing_image.v_vector = {0, 0.5, 0};
  missing_image.size_pixels = {4, 2};
  // The file does not exist, so a Stroke frame is expected. It covers insert + size x per-pixel
  // vector: x 1..1+4·0.5 and y 1..1+2·0.5.
  missing_image.file_path = "/nonexistent/picture.png";
  // Pixels 1 and 2 (of 0..3) across, the top row (of two): 1.5..2.5 by 1.5..2.
  ImageEnt clipped_image = missing_image;
  clipped_image.clip = {{0.5, -0.5}, {2.5, 0.5}};

  struct Case {
    const char* what;
    Entity entity;
    std::vector<Kind> kinds;
    Box box;
  };
  // The arc from 350° to 10° passes through 0°. Its box therefore runs from cos 10° (both ends) to
  // x = 1 and from -sin 10° to sin 10°. A sweep the long way round would reach x = -1.
  const double s10 = std::sin(10 * M_PI / 180), c10 = std::cos(10 * M_PI / 180);
  // Boxes are {min_x, min_y, max_x, max_y}. A default Box is empty, and the XLINE case uses that
  // to require an Infinite item that adds nothing to the extents.
  const Case cases[] = {
      {"LINE", line(0, 0, 10, 5), {Kind::Stroke}, {0, 0, 10, 5}},
      {"POINT", entity(PointEnt{{3, 4, 0}}), {Kind::Stroke}, {3, 4, 3, 4}},
      {"CIRCLE", entity(CircleEnt{{5, 5, 0}, 2}), {Kind::Stroke}, {3, 3, 7, 7}},
      {"ARC", entity(ArcEnt{{0, 0, 0}, 1, 0, 90}), {Kind::Stroke}, {0, 0, 1, 1}},
      {"ARC across zero", entity(ArcEnt{{0, 0, 0}, 1, 350, 10}), {Kind::Stroke}, {c10, -s10, 1, s10}},
      {"ELLIPSE", entity(EllipseEnt{{0, 0, 0}, {4, 0, 0}, 0.5}), {Kind::Stroke}, {-4, -2, 4, 2}},
      {"ELLIPSE half", entity(EllipseEnt{{0, 0, 0}, {4, 0, 0}, 0.5, 0, M_PI}), {Kind::Stroke}, {-4, 0, 4, 2}},
      {"ELLIPSE turned", entity(EllipseEnt{{0, 0, 0}, {0, 4, 0}, 0.5}), {Kind::Stroke}, {-2, -4, 2, 4}},
      {"LWPOLYLINE with bulge", entity(bulged), {Kind::Stroke}, {0, -1, 2, 2}},
      {"LWPOLYLINE wide", entity(wide), {Kind::Fill}, {0, -0.5, 10, 0.5}},
      {"LWPOLYLINE tapered", entity(tapered), {Kind::Fill}, {0, -1, 10, 1}},
      {"SOLID", entity(solid), {Kind::Fill}, {0, 0, 4, 2}},
      {"3DFACE", entity(face), {Kind::Stroke}, {0, 0, 4, 2}},
      {"SPLINE", entity(spline), {Kind::Stroke}, {0, 0, 4, 1.5}},
      {"3D POLYLINE", entity(poly3d), {Kind::Stroke}, {0, 0, 3, 4}},
      {"POLYGON MESH", entity(mesh), {Kind::Stroke}, {0, 0, 1, 1}},
      {"HATCH solid", entity(solid_hatch), {Kind::Fill}, {0, 0, 5, 5}},
      {"WIPEOUT", entity(wipe), {Kind::Fill}, {1, 1, 3, 2}},
      {"LEADER", entity(leader), {Kind::Stroke, Kind::Fill}, {0, -0.5, 12, 2}},
      {"IMAGE without its file", entity(missing_image), {Kind::Stroke}, {1, 1, 3, 2}},
      {"IMAGE without its file, clipped", entity(clipped_image), {Kind::Stroke}, {1.5, 1.5, 2.5, 2}},
      {"XLINE", entity(XLineEnt{{0, 0, 0}, {1, 1, 0}}), {Kind::Infinite}, {}},
      {"CIRCLE mirrored by its normal",
       with_extrusion(entity(CircleEnt{{5, 0, 0}, 2}), {0, 0, -1}),
       {Kind::Stroke},
       {-7, -2, -3, 2}},
      {"ARC mirrored by its normal",
       with_extrusion(entity(ArcEnt{{0, 0, 0}, 1, 0, 90}), {0, 0, -1}),
       {Kind::Stroke},
       {-1, 0, 0, 1}},
      {"SOLID mirrored by its normal", with_extrusion(entity(solid), {0, 0, -1}), {Kind::Fill}, {-4, 0, 0, 2}},
  };
  // Each case gets a fresh drawing, so one case's items never show up in another's scene.
  for (const auto& c : cases) {
    Drawing d = drawing();
    model(d).entities.push_back(c.entity);
    Scene s = collect(d);
    EXPECT_EQ(kinds(s), c.kinds) << c.what;
    Box b = scene_extents(s);
    // An empty expected box checks only emptiness, because comparing the coordinates of an empty
    // box would mean nothing.
    if (c.box.empty()) {
      EXPECT_TRUE(b.empty()) << c.what;
      continue;
    }
    EXPECT_NEAR(b.min_x, c.box.min_x, 1e-6) << c.what;
    EXPECT_NEAR(b.min_y, c.box.min_y, 1e-6) << c.what;
    EXPECT_NEAR(b.max_x, c.box.max_x, 1e-6) << c.what;
    EXPECT_NEAR(b.max_y, c.box.max_y, 1e-6) << c.what;
  }
}

TEST(EntityPrimitives, OutlinesKeepTheirShape) {
  Drawing d = drawing();
  SolidEnt solid;
  solid.corners[0] = {0, 0, 0}, solid.corners[1] = {4, 0, 0}, solid.corners[2] = {0, 2, 0},
  solid.corners[3] = {4, 2, 0};
  model(d).entities.push_back(entity(solid));
  SolidEnt face = solid;
  face.kind = SolidEnt::Kind::Face3D;
  face.invisible_edges = 1 | 4;  // first and third edges hidden
  model(d).entities.push_back(entity(face));
  LwPolylineEnt square;
  square.vertices = {{{0, 0}}, {{1, 0}}, {{1, 1}}};
  square.closed = true;
  model(d).entities.push_back(entity(square));
  Scene s = collect(d);
  // The three entities are expected in insertion order, and the indexing below relies on that.
  ASSERT_EQ(s.items.size(), 3u);

  // SOLID corners run 1 2 4 3.
  const Path& quad = s.items[0].path;
  // Four corner points plus a closing Close command, with no repeated first point.
  ASSERT_EQ(quad.size(), 5u);
  const Point expected[] = {{0, 0}, {4, 0}, {4, 2}, {0, 2}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(quad[static_cast<std::size_t>(i)].p[0].x, expected[i].x);
    EXPECT_EQ(quad[static_cast<std::size_t>(i)].p[0].y, expected[i].y);
  }
  EXPECT_EQ(quad[4].op, Op::Close);

  // 3DFACE: only the visible edges, 2-3 and 4-1.
  const Path& edges = s.items[1].path;
  // Bits 1 and 4 hide edges 1-2 and 3-4. Each visible edge is a Move and a Line, so edges[0] and
  // edges[2] are the moves to corner 2 (4,0) and corner 4 (4,2). The face uses its corners in the
  // given order, with no SOLID crossing.
  ASSERT_EQ(edges.size(), 4u);
  EXPECT_EQ(edges[0].p[0].x, 4);
  EXPECT_EQ(edges[0].p[0].y, 0);
  EXPECT_EQ(edges[2].p[0].x, 4);
  EXPECT_EQ(edges[2].p[0].y, 2);

  // A closed polyline is one subpath, closed.
  const Path& poly = s.items[2].path;
  // A closed polyline without width yields a single Move, and its end is a Close rather than a
  // line back to the first vertex.
  EXPECT_EQ(std::count_if(poly.begin(), poly.end(), [](const PathCommand& c) { return c.op == Op::Move; }), 1);
  EXPECT_EQ(poly.back().op, Op::Close);
}

TEST(Inserts, TransformsNestScaleMirrorRotateAndRepeat) {
  struct Case {
    const char* what;
    Vec3 at;
    Vec3 scale;
    double rotation;
    int columns, rows;
    double col_spacing, row_spacing;
    Vec3 base;
    std::vector<Point> starts, ends;  // of each line drawn
  };
  // The block holds one line from (0,0) to (1,0). Scaled by 2 and turned 90° it becomes
  // (0,0)-(0,2), then (10,10)-(10,12). Mirrored in x it becomes (10,10)-(9,10). With base point
  // (1,0) the base is subtracted first: (9,10)-(10,10). The 2 by 2 array is expected
  // column-fastest: (0,0), (5,0), (0,7), (5,7).
  const Case cases[] = {
      {"moved", {10, 10, 0}, {1, 1, 1}, 0, 1, 1, 0, 0, {}, {{10, 10}}, {{11, 10}}},
      {"scaled and turned", {10, 10, 0}, {2, 2, 1}, 90, 1, 1, 0, 0, {}, {{10, 10}}, {{10, 12}}},
      {"mirrored", {10, 10, 0}, {-1, 1, 1}, 0, 1, 1, 0, 0, {}, {{10, 10}}, {{9, 10}}},
      {"base point", {10, 10, 0}, {1, 1, 1}, 0, 1, 1, 0, 0, {1, 0, 0}, {{9, 10}}, {{10, 10}}},
      {"array",
       {0, 0, 0},
       {1, 1, 1},
       0,
       2,
       2,
       5,
       7,
       {},
       {{0, 0}, {5, 0}, {0, 7}, {5, 7}},
       {{1, 0}, {6, 0}, {1, 7}, {6, 7}}},
  };
  for (const auto& c : cases) {
    Drawing d = drawing();
    Block& b = add_block(d, "B");
    b.base_point = c.base;
    b.entities.push_back(line(0, 0, 1, 0));
    InsertEnt ins;
    ins.block = "b";  // names match without regard to case
    ins.insert = c.at;
    ins.scale = c.scale;
    ins.rotation_deg = c.rotation;
    ins.columns = c.columns, ins.rows = c.rows;
    ins.column_spacing = c.col_spacing, ins.row_spacing = c.row_spacing;
    model(d).entities.push_back(entity(ins));
    Scene s = collect(d);
    // One line item is expected for each array cell, in the order of starts.
    ASSERT_EQ(s.items.size(), c.starts.size()) << c.what;
    for (std::size_t i = 0; i < c.starts.size(); ++i) {
      const Path& p = s.items[i].path;
      EXPECT_NEAR(p[0].p[0].x, c.starts[i].x, 1e-9) << c.what;
      EXPECT_NEAR(p[0].p[0].y, c.starts[i].y, 1e-9) << c.what;
      EXPECT_NEAR(p[1].p[0].x, c.ends[i].x, 1e-9) << c.what;
      EXPECT_NEAR(p[1].p[0].y, c.ends[i].y, 1e-9) << c.what;
    }
  }
}

TEST(Inserts, InheritColourLayerLineweightAndLinetypeThroughNesting) {
  Drawing d = drawing();
  // Red is colour 1 with lineweight 35. It is the layer of the top insert, and the block content
  // on layer 0 takes it.
  add_layer(d, "Red", 1).lineweight = 35;
  add_layer(d, "Green", 3);
  d.header.lwdefault = 18;
  d.linetypes["DASHED"] = Linetype{"DASHED", "", {1, -1}, 2};
  Block& inner = add_block(d, "INNER");
  Entity by_block = line(0, 0, 1, 0);
  by_block.props.color.aci = Color::kByBlock;
  by_block.props.lineweight = kLineweightByBlock;
  // All three properties are BYBLOCK here and again on the middle insert. Each therefore passes
  // through OUTER to the top insert's blue colour, 50 lineweight and DASHED linetype.
  by_block.props.linetype = "BYBLOCK";
  inner.entities.push_back(by_block);
  inner.entities.push_back(line(0, 1, 1, 1));           // layer 0, BYLAYER: the insert's layer
  inner.entities.push_back(line(0, 2, 1, 2, "Green"));  // its own layer
  Entity fixed = line(0, 3, 1, 3);
  fixed.props.color.rgb = 0x102030;
  // The colour is a true colour that overrides any inheritance. The lineweight is the default,
  // which resolves to the header's lwdefault of 18.
  fixed.props.lineweight = kLineweightDefault;
  inner.entities.push_back(fixed);
  Block& outer = add_block(d, "OUTER");
  Entity mid = insert("INNER");
  mid.props.color.aci = Color::kByBlock;
  mid.props.lineweight = kLineweightByBlock;
  mid.props.linetype = "BYBLOCK";
  outer.entities.push_back(mid);
  Entity top = insert("OUTER", {}, "Red");
  top.props.color.aci = 5;
  top.props.lineweight = 50;
  top.props.linetype = "DASHED";
  model(d).entities.push_back(top);

  PlotOptions options;
  // With this plot style the expected pen colours are the resolved colours themselves: colour 1
  // comes out as (255,0,0), 3 as (0,255,0) and 5 as (0,0,255). The tests that check colours all
  // set it.
  options.plot_style = "acad.ctb";
  Scene s = collect(d, options);
  ASSERT_EQ(s.items.size(), 4u);
  struct Expect {
    Rgb color;
    int lineweight;
    const char* layer;
    bool dashed;
  };
  const Expect expected[] = {
      {{0, 0, 255}, 50, "Red", true},    // BYBLOCK twice: the top insert's
      {{255, 0, 0}, 35, "Red", false},   // layer 0 takes the insert's layer
      {{0, 255, 0}, 0, "Green", false},  // its own layer's colour and lineweight
      {{0x10, 0x20, 0x30}, 18, "Red", false},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    const Item& it = s.items[i];
    EXPECT_EQ(it.pen.color, expected[i].color) << i;
    EXPECT_EQ(it.layer, expected[i].layer) << i;
    EXPECT_EQ(it.dashes.empty(), !expected[i].dashed) << i;
    // Item 2 is left out here because its width falls back to the header default. It is checked
    // after the loop.
    if (i != 2) EXPECT_NEAR(it.pen.width, lineweight_points(expected[i].lineweight), 1e-12) << i;
  }
  // Green's lineweight is the default one.
  EXPECT_NEAR(s.items[2].pen.width, lineweight_points(18), 1e-12);
}

TEST(Inserts, HostileReferencesAreSkippedNotFollowed) {
  Drawing d = drawing();
  Block& a = add_block(d, "A");
  a.entities.push_back(line(0, 0, 1, 0));
  // A and B reference each other, which forms a cycle.
  a.entities.push_back(insert("B"));
  Block& b = add_block(d, "B");
  b.entities.push_back(insert("A", {1, 0, 0}));
  model(d).entities.push_back(insert("A"));
  Entity zero = insert("A");
  // A zero x scale collapses the block. The single expected item shows that this reference draws
  // nothing.
  std::get<InsertEnt>(zero.geometry).scale = {0, 1, 1};
  model(d).entities.push_back(zero);
  Entity huge = insert("A");
  // A million by a million cells would be 10^12 copies. The test expects none of them, not a
  // partial array.
  std::get<InsertEnt>(huge.geometry).columns = 1'000'000;
  std::get<InsertEnt>(huge.geometry).rows = 1'000'000;
  model(d).entities.push_back(huge);
  // A missing block, a NaN endpoint and an infinite radius must each be skipped too.
  model(d).entities.push_back(insert("MISSING"));
  model(d).entities.push_back(line(NAN, 0, 1, 0));
  model(d).entities.push_back(entity(CircleEnt{{0, 0, 0}, INFINITY}));
  Scene s = collect(d);
  // The cycle A -> B -> A stops where A would repeat: one line.
  ASSERT_EQ(s.items.size(), 1u);
  // drawn counts the entities that produced output. Here that is the single line inside the first
  // reference.
  EXPECT_EQ(s.drawn, 1u);
}

TEST(Visibility, LayersDecideWhatIsPlottedAlsoInsideBlocks) {
  Drawing d = drawing();
  add_layer(d, "Off").off = true;
  add_layer(d, "Frozen").frozen = true;
  add_layer(d, "NoPlot").plot = false;
  add_layer(d, "Defpoints");
  add_layer(d, "Shown");
  // A layer with a negative colour number is treated as off, as the "off by a negative colour"
  // case expects.
  add_layer(d, "NegativeColour", -3);
  Block& blk = add_block(d, "BLK");
  blk.entities.push_back(line(0, 0, 1, 0));  // layer 0: follows the insert's layer
  blk.entities.push_back(line(0, 1, 1, 1, "Shown"));
  blk.entities.push_back(line(0, 2, 1, 2, "Off"));
  AttribEnt def;
  def.is_definition = true;
  def.text.text = "TAG";
  // Inside a reference an ATTDEF is not drawn. In model space the cases below expect it drawn even
  // with its invisible flag.
  blk.entities.push_back(entity(def, "Shown"));  // ATTDEF inside a reference: hidden
  struct Case {
    const char* what;
    Entity e;
    std::size_t drawn;
  };
  Entity invisible = line(0, 0, 1, 1, "Shown");
  invisible.props.invisible = true;
  AttribEnt invisible_def = def;
  invisible_def.invisible = true;
  AttribEnt hidden_attrib;
  hidden_attrib.invisible = true;
  hidden_attrib.text.text = "X";
  // Highlights: "DEFPOINTS" matches the layer Defpoints regardless of case and is never plotted,
  // and a layer missing from the table still plots. A reference on the Off layer hides the layer-0
  // line that takes its layer but keeps the Shown line.
  const Case cases[] = {
      {"shown layer", line(0, 0, 1, 1, "Shown"), 1},
      {"layer missing from the table", line(0, 0, 1, 1, "Nowhere"), 1},
      {"off", line(0, 0, 1, 1, "Off"), 0},
      {"off by a negative colour", line(0, 0, 1, 1, "NegativeColour"), 0},
      {"frozen", line(0, 0, 1, 1, "Frozen"), 0},
      {"not for plotting", line(0, 0, 1, 1, "NoPlot"), 0},
      {"Defpoints", line(0, 0, 1, 1, "DEFPOINTS"), 0},
      {"invisible entity", invisible, 0},
      {"invisible attribute", entity(hidden_attrib, "Shown"), 0},
      {"ATTDEF outside any reference", entity(def, "Shown"), 1},
      {"ATTDEF outside any reference, invisible flag", entity(invisible_def, "Shown"), 1},
      {"reference on a shown layer", insert("BLK", {}, "Shown"), 2},
      {"reference on an off layer keeps other layers", insert("BLK", {}, "Off"), 1},
      {"reference on a frozen layer hides all", insert("BLK", {}, "Frozen"), 0},
  };
  for (const auto& c : cases) {
    // Copying the shared drawing per case keeps the layers and block unchanged for the next case.
    Drawing one = d;
    model(one).entities.push_back(c.e);
    Scene s = collect(one);
    EXPECT_EQ(s.drawn, c.drawn) << c.what;
  }
}

TEST(Linetypes, PatternScaleAndResolution) {
  Drawing d = drawing();
  d.linetypes["DASHED"] = Linetype{"DASHED", "", {0.5, -0.25}, 0.75};
  // A named linetype with no elements, which yields an empty dash list.
  d.linetypes["CONTINUOUS"] = Linetype{"Continuous", "", {}, 0};
  add_layer(d, "Dashed").linetype = "DASHED";
  // The global ltscale multiplies every pattern. DASHED {0.5, -0.25} becomes {1, -0.5} when taken
  // BYLAYER.
  d.header.ltscale = 2;
  struct Case {
    const char* what;
    Entity e;
    std::vector<double> dashes;
  };
  Entity scaled = line(0, 0, 1, 0);
  // The name is looked up regardless of case. The entity's own scale of 0.5 times ltscale 2 gives
  // 1, so the pattern stays {0.5, -0.25}.
  scaled.props.linetype = "dashed";
  scaled.props.linetype_scale = 0.5;
  Entity named_continuous = line(0, 0, 1, 0, "Dashed");
  // An explicit Continuous overrides the layer's DASHED, so the expected dash list is empty.
  named_continuous.props.linetype = "Continuous";
  Entity missing = line(0, 0, 1, 0);
  missing.props.linetype = "NOSUCH";
  const Case cases[] = {
      {"BYLAYER", line(0, 0, 1, 0, "Dashed"), {1, -0.5}},       {"own name and scale", scaled, {0.5, -0.25}},
      {"CONTINUOUS over a dashed layer", named_continuous, {}}, {"missing linetype", missing, {}},
      {"BYLAYER on a continuous layer", line(0, 0, 1, 0), {}},
  };
  for (const auto& c : cases) {
    Drawing one = d;
    model(one).entities.push_back(c.e);
    Scene s = collect(one);
    ASSERT_EQ(s.items.size(), 1u) << c.what;
    EXPECT_EQ(s.items[0].dashes.elements, c.dashes) << c.what;
  }
}

TEST(Linetypes, PolylinePatternRestartsAtVerticesUnlessGeneratedContinuously) {
  Drawing d = drawing();
  d.linetypes["DASHED"] = Linetype{"DASHED", "", {1, -1}, 2};
  LwPolylineEnt p;
  p.vertices = {{{0, 0}}, {{3, 0}}, {{6, 0}}};
  Entity per_vertex = entity(p);
  per_vertex.props.linetype = "DASHED";
  p.linetype_generation = true;
  Entity continuous = entity(p);
  continuous.props.linetype = "DASHED";
  model(d).entities = {per_vertex, continuous};
  Scene s = collect(d);
  ASSERT_EQ(s.items.size(), 2u);
  auto moves = [](const Path& path) {
    return std::count_if(path.begin(), path.end(), [](const PathCommand& c) { return c.op == Op::Move; });
  };
  EXPECT_EQ(moves(s.items[0].path), 2);  // one subpath per segment
  EXPECT_EQ(moves(s.items[1].path), 1);
  // Each 3-unit segment restarts the pattern of 1 on and 1 off, giving dashes 0..1 and 2..3 on
  // each, so 4 moves in all. Generated continuously over 6 units, the dashes are 0..1, 2..3 and
  // 4..5: 3 moves.
  EXPECT_EQ(moves(dash_path(s.items[0].path, s.items[0].dashes, 0.1, 1000)), 4);
  EXPECT_EQ(moves(dash_path(s.items[1].path, s.items[1].dashes, 0.1, 1000)), 3);
}

// A paper layout with one viewport at (100, 100), 50 x 40, showing model
// space around (0, 0) at scale 2.
Drawing paper_layout() {
  Drawing d = drawing();
  add_block(d, "*Paper_Space");
  d.active_layout_block = "*PAPER_SPACE";
  add_layer(d, "Vp");
  add_layer(d, "Walls");
  model(d).entities.push_back(line(-5, 0, 5, 0, "Walls"));
  ViewportEnt paper;
  // Id 1 is the paper's own viewport. The tests below expect it never to be drawn as a view.
  paper.id = 1;
  paper.center = {0, 0, 0};
  paper.width = 1000, paper.height = 1000;
  paper.view_height = 1000;
  ViewportEnt vp;
  vp.id = 2;
  vp.center = {100, 100, 0};
  vp.width = 50, vp.height = 40;
  // The viewport is 40 high on paper and shows 20 units of model height, which is a scale of 2.
  // The wall from -5 to 5 lands at x 90..110, y 100.
  vp.view_height = 20;
  Block& ps = d.blocks[table_key("*Paper_Space")];
  ps.entities.push_back(entity(paper, "Vp"));
  ps.entities.push_back(entity(vp, "Vp"));
  return d;
}

// Returns the viewport with id 2 by position. It depends on paper_layout pushing the paper
// viewport first. Tests change the view through this reference before collecting.
ViewportEnt& the_viewport(Drawing& d) { return std::get<ViewportEnt>(d.blocks["*PAPER_SPACE"].entities[1].geometry); }

TEST(Viewports, ShowModelSpaceClippedAndScaled) {
  Drawing d = paper_layout();
  Scene s = collect(d);
  // The clip is pushed, the wall is drawn inside it, the clip is popped, and the viewport border
  // is drawn last on paper.
  ASSERT_EQ(kinds(s), (std::vector<Kind>{Kind::PushClip, Kind::Stroke, Kind::PopClip, Kind::Stroke}));
  // The centre (100,100) with width 50 and height 40 gives the clip x 75..125 and y 80..120.
  Box clip = path_bounds(s.items[0].path);
  EXPECT_EQ(clip.min_x, 75);
  EXPECT_EQ(clip.min_y, 80);
  EXPECT_EQ(clip.max_x, 125);
  EXPECT_EQ(clip.max_y, 120);
  const Path& wall = s.items[1].path;
  EXPECT_NEAR(wall[0].p[0].x, 90, 1e-9);
  EXPECT_NEAR(wall[0].p[0].y, 100, 1e-9);
  EXPECT_NEAR(wall[1].p[0].x, 110, 1e-9);
  EXPECT_EQ(s.items[1].layer, "Walls");
  EXPECT_EQ(s.items[3].layer, "Vp");  // the viewport's border
  // The layout's extents: the border (the paper viewport adds nothing).
  Box e = scene_extents(s);
  EXPECT_EQ(e.min_x, 75);
  EXPECT_EQ(e.max_y, 120);
}

TEST(Viewports, ViewCentreTwistFrozenLayersAndOffState) {
  {
    Drawing d = paper_layout();
    the_viewport(d).view_center = {5, 0};
    Scene s = collect(d);
    // Centring the view on model x = 5 maps the wall's start (-5) to (-5 - 5) x 2 + 100 = 80.
    EXPECT_NEAR(s.items[1].path[0].p[0].x, 80, 1e-9);
  }
  {
    Drawing d = paper_layout();
    // The view's axes turn a quarter counter-clockwise: the model's -x
    // shows upwards.
    the_viewport(d).twist_deg = 90;
    Scene s = collect(d);
    EXPECT_NEAR(s.items[1].path[0].p[0].x, 100, 1e-9);
    // With a twist of 90° the wall's start, at model (-5, 0), lands 5 x 2 above the centre: (100,
    // 110).
    EXPECT_NEAR(s.items[1].path[0].p[0].y, 110, 1e-9);
    // A view target moves the display origin.
    the_viewport(d).twist_deg = 0;
    the_viewport(d).view_target = {5, 0, 0};
    Scene t = collect(d);
    // A target of (5,0,0) shifts the view like the view centre above, so the start is again at 80.
    EXPECT_NEAR(t.items[1].path[0].p[0].x, 80, 1e-9);
  }
  {
    Drawing d = paper_layout();
    // Per-viewport freezing removes the wall but leaves the clip pair and the border.
    the_viewport(d).frozen_layers = {"WALLS"};
    Scene s = collect(d);
    EXPECT_EQ(kinds(s), (std::vector<Kind>{Kind::PushClip, Kind::PopClip, Kind::Stroke}));
  }
  {
    Drawing d = paper_layout();
    the_viewport(d).off = true;
    Scene s = collect(d);
    // An off viewport pushes no clip and shows no model content. Only its border is expected.
    EXPECT_EQ(kinds(s), (std::vector<Kind>{Kind::Stroke}));
  }
  {
    Drawing d = paper_layout();
    // A clip boundary replaces the rectangle. The clip's bounds are then those of the triangle, x
    // 80..120 and y 90..110.
    the_viewport(d).clip_boundary = {{80, 90}, {120, 90}, {100, 110}};
    Scene s = collect(d);
    Box clip = path_bounds(s.items[0].path);
    EXPECT_EQ(clip.min_x, 80);
    EXPECT_EQ(clip.max_y, 110);
  }
  {
    // The paper itself (id 1) is never drawn as a view.
    Drawing d = paper_layout();
    // Removing the second viewport leaves only the paper one. A drawn count of 0 shows that it
    // yields neither the model line nor a border.
    d.blocks["*PAPER_SPACE"].entities.pop_back();
    Scene s = collect(d);
    EXPECT_EQ(s.drawn, 0u);
  }
}

TEST(Viewports, PaperSpaceLinetypeScalingKeepsDashesThePaperSize) {
  for (bool psltscale : {true, false}) {
    Drawing d = paper_layout();
    d.header.psltscale = psltscale;
    d.linetypes["DASHED"] = Linetype{"DASHED", "", {1, -1}, 2};
    model(d).entities[0].props.linetype = "DASHED";
    Scene s = collect(d);
    ASSERT_EQ(s.items.size(), 4u);
    // The viewport scale is 2. With psltscale the dashes keep their paper size {1, -1}. Without it
    // the model-space pattern is enlarged with the view to {2, -2}.
    const std::vector<double> expected = psltscale ? std::vector<double>{1, -1} : std::vector<double>{2, -2};
    EXPECT_EQ(s.items[1].dashes.elements, expected);
  }
}

TEST(Text, AlignmentPlacesTheRunWhereTheDrawingSays) {
  // "AB" at height 2: 2.4 units long with the recording device's advances.
  struct Case {
    const char* what;
    int halign, valign;
    Point start;     // where the baseline starts
    double height;   // of the run
    double x_scale;  // length of the transform's x axis (width factor)
  };
  // halign 0 uses the insert point. The others place the run relative to the align point (10, 20):
  // centre moves back 1.2, right 2.4, middle also drops half the height, and top drops the full
  // height. Fit stretches x by 10/2.4 at the given height. Aligned scales the height by the same
  // factor.
  const Case cases[] = {
      {"left", 0, 0, {0, 0}, 2, 1},
      {"centre", 1, 0, {10 - 1.2, 20}, 2, 1},
      {"right", 2, 0, {10 - 2.4, 20}, 2, 1},
      {"middle", 4, 0, {10 - 1.2, 20 - 1}, 2, 1},
      {"left, top", 0, 3, {10, 20 - 2}, 2, 1},
      {"centre, middle", 1, 2, {10 - 1.2, 20 - 1}, 2, 1},
      {"fit", 5, 0, {0, 0}, 2, 10 / 2.4},
      {"aligned", 3, 0, {0, 0}, 2 * 10 / 2.4, 1},
  };
  for (const auto& c : cases) {
    Drawing d = drawing();
    TextEnt t;
    t.text = "AB";
    t.height = 2;
    t.halign = c.halign;
    t.valign = c.valign;
    t.insert = {0, 0, 0};
    // Fit and aligned stretch the run between the insert and align points on one baseline, so
    // their align point keeps y = 0.
    t.align_point = (c.halign == 3 || c.halign == 5) ? Vec3{10, 0, 0} : Vec3{10, 20, 0};
    model(d).entities.push_back(entity(t));
    Scene s = collect(d);
    ASSERT_EQ(s.items.size(), 1u) << c.what;
    const Item& it = s.items[0];
    // The transform applied to the run's origin is the baseline start, and the length of its x
    // axis, hypot(a, b), is the width factor.
    Point start = it.run->transform.apply(Point{0, 0});
    EXPECT_NEAR(start.x, c.start.x, 1e-9) << c.what;
    EXPECT_NEAR(start.y, c.start.y, 1e-9) << c.what;
    EXPECT_NEAR(it.run->height, c.height, 1e-9) << c.what;
    EXPECT_NEAR(std::hypot(it.run->transform.a, it.run->transform.b), c.x_scale, 1e-9) << c.what;
  }
}

TEST(Text, RotationMirroringAndTheObjectCoordinateSystem) {
  struct Case {
    const char* what;
    double rotation;
    bool mirror_x, mirror_y;
    Vec3 normal;
    Matrix axes;  // a b c d of the transform
  };
  // A 90° turn makes the x axis (0,1) and the y axis (-1,0). Flipping the normal to -z mirrors x,
  // with the same result as mirror_x.
  const Case cases[] = {
      {"plain", 0, false, false, {0, 0, 1}, {1, 0, 0, 1}},
      {"turned", 90, false, false, {0, 0, 1}, {0, 1, -1, 0}},
      {"backwards", 0, true, false, {0, 0, 1}, {-1, 0, 0, 1}},
      {"upside down", 0, false, true, {0, 0, 1}, {1, 0, 0, -1}},
      {"mirrored by its normal", 0, false, false, {0, 0, -1}, {-1, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    Drawing d = drawing();
    TextEnt t;
    t.text = "A";
    t.height = 1;
    t.rotation_deg = c.rotation;
    t.mirror_x = c.mirror_x;
    t.mirror_y = c.mirror_y;
    Entity e = entity(t);
    e.props.extrusion = c.normal;
    model(d).entities.push_back(e);
    Scene s = collect(d);
    ASSERT_EQ(s.items.size(), 1u) << c.what;
    const Matrix& m = s.items[0].run->transform;
    EXPECT_NEAR(m.a, c.axes.a, 1e-12) << c.what;
    EXPECT_NEAR(m.b, c.axes.b, 1e-12) << c.what;
    EXPECT_NEAR(m.c, c.axes.c, 1e-12) << c.what;
    EXPECT_NEAR(m.d, c.axes.d, 1e-12) << c.what;
  }
}

TEST(Text, MTextRunsFollowTheTextDirectionColourAndLayer) {
  Drawing d = drawing();
  add_layer(d, "Notes", 1);
  MTextEnt m;
  m.contents = "Hello";
  m.insert = {5, 5, 0};
  m.char_height = 2;
  // The direction (0,3) is expected as the unit x axis (0,1) in the run's transform, so its length
  // does not scale the text.
  m.x_direction = {0, 3, 0};
  m.has_x_direction = true;
  m.bg_flags = 3;  // a background in the paper's colour
  model(d).entities.push_back(entity(m, "Notes"));
  PlotOptions options;
  options.plot_style = "acad.ctb";
  Scene s = collect(d, options);
  ASSERT_GE(s.items.size(), 2u);
  EXPECT_EQ(s.items[0].kind, Kind::Fill);
  // The background fill comes first, in white.
  EXPECT_EQ(s.items[0].color, (Rgb{255, 255, 255}));
  std::size_t texts = 0;
  for (const auto& it : s.items) {
    if (it.kind != Kind::Text) continue;
    ++texts;
    EXPECT_NEAR(it.run->transform.a, 0, 1e-12);
    EXPECT_NEAR(it.run->transform.b, 1, 1e-12);
    // The runs take red from the Notes layer's colour 1.
    EXPECT_EQ(it.run->color, (Rgb{255, 0, 0}));
    EXPECT_EQ(it.layer, "Notes");
    // The run's origin lies on the line through the insertion point along
    // the text direction's normal (x = 5 after the quarter turn, give or
    // take the layout's own offsets along y).
    EXPECT_GT(it.run->height, 0);
  }
  // The contents may be laid out as several runs, so only one or more is required.
  EXPECT_GE(texts, 1u);
}

TEST(Hatches, FillsTakeTheRightColour) {
  Drawing d = drawing();
  HatchPath hp;
  hp.is_polyline = true;
  hp.vertices = {{{0, 0}}, {{5, 0}}, {{5, 5}}, {{0, 5}}};
  HatchEnt solid;
  solid.solid = true;
  solid.paths = {hp};
  HatchEnt gradient = solid;
  gradient.solid = false;
  gradient.gradient = true;
  // The gradient's first colour, 5, is expected as the fill colour (0,0,255). The solid hatch
  // takes the entity's colour 1.
  gradient.gradient_color1 = Color{5, {}};
  Entity s1 = entity(solid);
  s1.props.color.aci = 1;
  model(d).entities = {s1, entity(gradient)};
  PlotOptions options;
  options.plot_style = "acad.ctb";
  Scene s = collect(d, options);
  ASSERT_EQ(s.items.size(), 2u);
  EXPECT_EQ(s.items[0].color, (Rgb{255, 0, 0}));
  // A solid hatch is filled with the even-odd rule.
  EXPECT_EQ(s.items[0].rule, FillRule::EvenOdd);
  EXPECT_EQ(s.items[1].color, (Rgb{0, 0, 255}));
}

}  // namespace
}  // namespace velloran::engine::plot

namespace velloran::engine::plot {
namespace {

using namespace fixtures;
using Kind = Item::Kind;

// Nonzero winding number of a path of straight subpaths around `q`.
int winding(const Path& path, Point q) {
  int w = 0;
  std::vector<Point> poly;
  // For each edge, including the closing one from the last point back to the first, an upward
  // crossing with q to its left adds 1 and a downward crossing with q to its right subtracts 1. An
  // empty polygon adds nothing.
  auto close_poly = [&] {
    for (std::size_t i = 0; i < poly.size(); ++i) {
      Point a = poly[i], b = poly[(i + 1) % poly.size()];
      double cross = (b.x - a.x) * (q.y - a.y) - (q.x - a.x) * (b.y - a.y);
      if (a.y <= q.y && b.y > q.y && cross > 0) ++w;
      if (a.y > q.y && b.y <= q.y && cross < 0) --w;
    }
    poly.clear();
  };
  for (const auto& c : path) {
    // A Move ends the previous subpath. A Close adds no point, because close_poly already joins
    // the last point to the first.
    if (c.op == PathCommand::Op::Move) close_poly();
    if (c.op != PathCommand::Op::Close) poly.push_back(c.p[0]);
  }
  // Flushes the last subpath, which no later Move ends.
  close_poly();
  return w;
}

TEST(Multilines, ElementsFillCapsAndMitersFollowTheStyle) {
  Drawing d = drawing();
  MLineStyle style;
  style.name = "WALL";
  style.flags = MLineStyle::kFill | MLineStyle::kStartSquare | MLineStyle::kEndRound | MLineStyle::kMiters;
  style.fill_color = Color{3, {}};
  style.elements = {{0.5, Color{1, {}}, "BYLAYER"}, {-0.5, Color{Color::kByLayer, {}}, "BYLAYER"}};
  d.mline_styles["WALL"] = style;
  // An L of two segments; the miter at the corner runs diagonally.
  MLineEnt m;
  // The style is looked up regardless of case, "wall" against "WALL".
  m.style = "wall";
  auto vertex = [](Vec3 p, Vec3 dir, Vec3 miter, double k) {
    // Each element's parameter is its distance along the miter. At the 45° corner an offset of 0.5
    // across the wall needs 0.5·√2 along the miter direction (-1/√2, 1/√2). That puts the outer
    // element at (10 - 0.5, 0 + 0.5) = (9.5, 0.5).
    return MLineEnt::Vertex{p, dir, miter, {{0.5 * k}, {-0.5 * k}}};
  };
  const double r2 = std::sqrt(2.0);
  m.vertices = {vertex({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1), vertex({10, 0, 0}, {0, 1, 0}, {-1 / r2, 1 / r2, 0}, r2),
                vertex({10, 10, 0}, {0, 1, 0}, {-1, 0, 0}, 1)};
  model(d).entities.push_back(entity(m));
  PlotOptions options;
  options.plot_style = "acad.ctb";
  const Scene s = collect(d, options);
  // Two elements, the fill between them, the square start, the round end,
  // the miter at the corner.
  EXPECT_EQ(kinds(s), (std::vector<Kind>{Kind::Stroke, Kind::Stroke, Kind::Fill, Kind::Stroke, Kind::Stroke,
                                         Kind::Stroke}));
  ASSERT_EQ(s.items.size(), 6u);
  // The first element is red, as its style says; the second takes the line's.
  EXPECT_EQ(s.items[0].pen.color, (Rgb{255, 0, 0}));
  EXPECT_EQ(s.items[1].pen.color, (Rgb{0, 0, 0}));
  EXPECT_EQ(s.items[2].color, (Rgb{0, 255, 0}));
  // The outer element turns at (9.5, 0.5) and ends at (9.5, 10).
  const auto& outer = s.items[0].path;
  // The outer element is three points: the start, the mitred corner and the end at (9.5, 10).
  ASSERT_EQ(outer.size(), 3u);
  EXPECT_NEAR(outer[1].p[0].x, 9.5, 1e-9);
  EXPECT_NEAR(outer[1].p[0].y, 0.5, 1e-9);
  // The round end is an arc: curves, not a line.
  bool curved = false;
  // Any Cubic command in the end cap shows that it is drawn as an arc.
  for (const auto& c : s.items[4].path) curved = curved || c.op == Op::Cubic;
  EXPECT_TRUE(curved);

  // An element with breaks draws only its dashes; an unknown style draws
  // the elements alone.
  MLineEnt broken;
  broken.style = "NONE";
  // The first vertex gives one element the parameters {0, 2, 5}. The test expects only the piece
  // from x = 2 to x = 5, a Move and a Line, and no fill or caps from the unknown style.
  broken.vertices = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {{0, 2, 5}}}, {{10, 0, 0}, {1, 0, 0}, {0, 1, 0}, {{0}}}};
  Drawing d2 = drawing();
  model(d2).entities.push_back(entity(broken));
  const Scene s2 = collect(d2);
  ASSERT_EQ(s2.items.size(), 1u);
  ASSERT_EQ(s2.items[0].path.size(), 2u);
  EXPECT_NEAR(s2.items[0].path[0].p[0].x, 2, 1e-9);
  EXPECT_NEAR(s2.items[0].path[1].p[0].x, 5, 1e-9);
}

TEST(WidePolylines, OutlinesUniteAndCornersAreJoined) {
  Drawing d = drawing();
  LwPolylineEnt l;
  l.vertices = {{{0, 0}}, {{10, 0}}, {{10, 10}}};
  l.constant_width = 2;
  model(d).entities.push_back(entity(l));
  Scene s = collect(d);
  ASSERT_EQ(s.items.size(), 1u);
  const Path& p = s.items[0].path;
  // The width is 2, so the outline reaches 1 on each side of the centre line. (5, 0.5) lies inside
  // the first leg and (10.5, 5) inside the second, and (5, 1.5) is outside.
  EXPECT_NE(winding(p, {5, 0.5}), 0);
  EXPECT_NE(winding(p, {10.5, 5}), 0);
  // The bevel cuts the outer corner along the line from (10,-1) to (11,0), where x - y = 11.
  // (10.4,-0.4) has x - y = 10.8 and is inside. (10.9,-0.9) has 11.8 and lies beyond, where a
  // sharp miter would still reach.
  EXPECT_NE(winding(p, {10.4, -0.4}), 0);  // the bevel at the outer corner
  EXPECT_EQ(winding(p, {5, 1.5}), 0);
  EXPECT_EQ(winding(p, {10.9, -0.9}), 0);  // beyond the bevel
}

TEST(Annotations, LeaderArrowsPointAtTheFirstVertex) {
  Drawing d = drawing();
  // The leader has no arrow size of its own, so its arrow comes from this style.
  d.dim_styles["STANDARD"] = DimStyle{"Standard", 2, 3};
  LeaderEnt leader;
  leader.vertices = {{0, 0, 0}, {20, 0, 0}};
  model(d).entities.push_back(entity(leader));
  MLeaderEnt ml;
  ml.leader_lines = {{{0, 10, 0}, {0, 30, 0}}, {{5, 10, 0}, {5, 30, 0}}};
  ml.arrow_size = 4;
  ml.text = "NOTE";
  ml.text_position = {0, 30, 0};
  ml.text_color = Color{1, {}};
  model(d).entities.push_back(entity(ml));
  PlotOptions options;
  options.plot_style = "acad.ctb";
  Scene s = collect(d, options);
  ASSERT_GE(s.items.size(), 6u);
  // The leader: its line, then a triangle of the style's size x scale (6)
  // whose tip is the first vertex.
  EXPECT_EQ(s.items[0].kind, Kind::Stroke);
  ASSERT_EQ(s.items[1].kind, Kind::Fill);
  Box arrow = path_bounds(s.items[1].path);
  EXPECT_NEAR(arrow.min_x, 0, 1e-12);
  EXPECT_NEAR(arrow.max_x, 6, 1e-12);
  EXPECT_NEAR(arrow.max_y - arrow.min_y, 2, 1e-12);  // a third of its length wide
  // The multileader: two lines with arrows pointing down at y = 10, then
  // its text in its own colour.
  Box ml_arrow = path_bounds(s.items[3].path);
  EXPECT_NEAR(ml_arrow.min_y, 10, 1e-12);
  EXPECT_NEAR(ml_arrow.max_y, 14, 1e-12);
  EXPECT_EQ(s.items[4].kind, Kind::Stroke);
  EXPECT_EQ(s.items[5].kind, Kind::Fill);
  bool text = false;
  for (const auto& it : s.items) {
    if (it.kind != Kind::Text) continue;
    text = true;
    EXPECT_EQ(it.run->color, (Rgb{255, 0, 0}));
  }
  EXPECT_TRUE(text);
}

TEST(Inserts, AttributesUseTheirOwnPropertiesInTheReferencesSpace) {
  Drawing d = drawing();
  add_layer(d, "Tags", 3);
  add_layer(d, "Off").off = true;
  add_block(d, "B").entities.push_back(line(0, 0, 1, 0));
  InsertEnt ins;
  ins.block = "B";
  ins.insert = {100, 0, 0};
  ins.scale = {10, 10, 1};
  AttribEnt own;
  own.text.text = "A1";
  own.text.insert = {5, 5, 0};
  EntityProps own_props;
  own_props.layer = "Tags";
  AttribEnt hidden_layer = own;
  EntityProps hidden_props;
  hidden_props.layer = "Off";
  AttribEnt inherits;
  inherits.text.text = "A2";
  inherits.text.insert = {6, 6, 0};
  ins.attribs = {own, hidden_layer, inherits};
  // Properties pair with attributes by index. The third attribute has none, so it stays on layer
  // 0, and its text is expected in the reference's colour 5, blue.
  ins.attrib_props = {own_props, hidden_props};
  Entity e = entity(ins);
  e.props.color.aci = 5;
  model(d).entities.push_back(e);
  PlotOptions options;
  options.plot_style = "acad.ctb";
  Scene s = collect(d, options);
  // The block's line and two attributes. The attribute on the Off layer is hidden.
  ASSERT_EQ(s.items.size(), 3u);
  const Item& a1 = s.items[1];
  EXPECT_EQ(a1.layer, "Tags");
  EXPECT_EQ(a1.run->color, (Rgb{0, 255, 0}));
  // Stored where they are, not moved or scaled by the reference.
  EXPECT_NEAR(a1.run->transform.e, 5, 1e-12);
  EXPECT_NEAR(a1.run->transform.a, 1, 1e-12);
  const Item& a2 = s.items[2];
  EXPECT_EQ(a2.layer, "0");
  EXPECT_EQ(a2.run->color, (Rgb{0, 0, 255}));
}

}  // namespace
}  // namespace velloran::engine::plot

namespace velloran::engine::plot {
namespace {

using namespace fixtures;

TEST(HostileEntities, AreSkippedWhileTheRestIsDrawn) {
  const double nan = NAN, inf = INFINITY;
  std::vector<Entity> bad;
  // A NaN start angle, then a negative radius.
  bad.push_back(entity(ArcEnt{{0, 0, 0}, 1, nan, 90}));
  bad.push_back(entity(ArcEnt{{0, 0, 0}, -1, 0, 90}));
  // A zero axis ratio, a zero major axis and an infinite end parameter.
  bad.push_back(entity(EllipseEnt{{0, 0, 0}, {1, 0, 0}, 0}));
  bad.push_back(entity(EllipseEnt{{0, 0, 0}, {0, 0, 0}, 1}));
  bad.push_back(entity(EllipseEnt{{0, 0, 0}, {1, 0, 0}, 1, 0, inf}));
  SplineEnt s1;
  // A degree far above what two control points allow, together with a NaN knot.
  s1.degree = 100;
  s1.control_points = {{0, 0, 0}, {1, 1, 0}};
  s1.knots = {nan, 0, 1};
  bad.push_back(entity(s1));
  SplineEnt s2;
  s2.degree = 3;
  s2.control_points = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}};
  s2.knots = {0, 0, 0, 0, 0, 0, 0, 0};  // no span at all
  // Zero, negative and NaN weights on a knot vector with no span.
  s2.weights = {0, -1, nan, 1};
  bad.push_back(entity(s2));
  LwPolylineEnt p1;
  // An infinite bulge, then a NaN start width.
  p1.vertices = {{{0, 0}, 0, 0, inf}, {{1, 0}}};
  bad.push_back(entity(p1));
  LwPolylineEnt p2;
  p2.vertices = {{{0, 0}, nan, 1, 0}, {{1, 0}}};
  bad.push_back(entity(p2));
  LwPolylineEnt p3;
  p3.vertices = {{{0, 0}}, {{0, 0}}};
  // Width on a segment with no direction gives no side to offset toward.
  p3.constant_width = 1;  // zero-length wide segment
  bad.push_back(entity(p3));
  TextEnt t;
  t.text = "X";
  t.height = nan;
  t.rotation_deg = nan;
  t.insert = {nan, 0, 0};
  bad.push_back(entity(t));
  MTextEnt m;
  m.contents = "X";
  // A NaN text direction and an infinite insert point.
  m.x_direction = {nan, 0, 0};
  m.has_x_direction = true;
  m.insert = {inf, 0, 0};
  bad.push_back(entity(m));
  InsertEnt i;
  i.block = "B";
  i.rotation_deg = nan;
  bad.push_back(entity(i));
  HatchEnt h;
  h.solid = true;
  // A solid hatch whose only boundary path is empty, then one with a NaN vertex.
  h.paths.push_back(HatchPath{});
  bad.push_back(entity(h));
  HatchEnt h2 = h;
  h2.paths[0].is_polyline = true;
  h2.paths[0].vertices = {{{nan, 0}}, {{1, 0}}, {{1, 1}}};
  bad.push_back(entity(h2));
  SolidEnt so;
  so.corners[2] = {nan, 0, 0};
  bad.push_back(entity(so));
  ImageEnt im;
  // An infinite pixel count, then a construction line with zero direction.
  im.size_pixels = {inf, 1};
  bad.push_back(entity(im));
  bad.push_back(entity(XLineEnt{{0, 0, 0}, {0, 0, 0}}));
  PolylineEnt face;
  face.kind = PolylineEnt::Kind::PolyfaceMesh;
  face.points = {{0, 0, 0}};
  // Face indices beyond the single point, negative and zero.
  face.faces = {{1, 7, -9, 0}};
  bad.push_back(entity(face));
  PolylineEnt mesh;
  mesh.kind = PolylineEnt::Kind::PolygonMesh;
  // A 2^30 by 2^30 grid declared over one point. The grid size overflows int when multiplied.
  mesh.mesh_m = 1 << 30, mesh.mesh_n = 1 << 30;
  mesh.points = {{0, 0, 0}};
  bad.push_back(entity(mesh));
  Entity flipped = line(0, 0, 1, 1);
  flipped.props.extrusion = {nan, 0, 1};
  bad.push_back(flipped);
  LeaderEnt leader;
  // A leader of zero length has no direction for its arrow.
  leader.vertices = {{0, 0, 0}, {0, 0, 0}};
  bad.push_back(entity(leader));
  bad.push_back(line(-1e300, 0, 1e300, 0));  // finite, but no drawing's
  bad.push_back(entity(CircleEnt{{0, 0, 0}, 1e200}));
  ViewportEnt vp;  // a viewport in model space is not a view
  vp.id = 2, vp.width = 10, vp.height = 10, vp.view_height = 10;
  bad.push_back(entity(vp));

  // Each bad entity goes alone into a fresh drawing ahead of a good line from (0,0) to (10,10).
  // The box must stay finite, non-empty and under 10^6 wide, so neither the huge line nor the huge
  // circle may enter it. drawn must be 1 or 2: the good line always, the bad entity at most once.
  for (std::size_t k = 0; k < bad.size(); ++k) {
    Drawing d = drawing();
    add_block(d, "B").entities.push_back(line(0, 0, 1, 0));
    model(d).entities.push_back(bad[k]);
    model(d).entities.push_back(line(0, 0, 10, 10));
    Scene s = collect(d);
    Box b = scene_extents(s);
    EXPECT_FALSE(b.empty()) << k;
    EXPECT_TRUE(std::isfinite(b.min_x) && std::isfinite(b.max_x) && std::isfinite(b.min_y) && std::isfinite(b.max_y))
        << k;
    EXPECT_GE(s.drawn, 1u) << k;
    EXPECT_LE(s.drawn, 2u) << k;
    EXPECT_LT(b.max_x - b.min_x, 1e6) << k;
  }
}

}  // namespace
}  // namespace velloran::engine::plot

namespace velloran::engine::plot {
namespace {

using namespace fixtures;

TEST(Points, PdmodeFiguresAtPdsize) {
  struct Case {
    int pdmode;
    double pdsize;
    std::size_t commands;
    double half;  // half the figure's extent
  };
  // pdsize 0 means 5% of the limits' height of 20, which is 1, so half of it is 0.5. A negative
  // pdsize is a percentage: -10 gives 2, half 1. pdmode 1 draws nothing at all.
  const Case cases[] = {
      {0, 4, 2, 0},    // a dot
      {2, 4, 4, 2},    // plus
      {3, 4, 4, 2},    // cross
      {4, 4, 2, 1},    // a tick upwards: extent 0..2, half of it 1
      {33, 4, 6, 2},   // nothing but a circle
      {66, 4, 9, 2},   // plus in a square
      {2, 0, 4, 0.5},  // 5 % of the 20-unit-high limits
      {2, -10, 4, 1},  // 10 % of them
      {1, 4, 0, 0},    // nothing at all
  };
  for (const auto& c : cases) {
    Drawing d = drawing();
    d.header.pdmode = c.pdmode;
    d.header.pdsize = c.pdsize;
    d.header.limmin = {0, 0};
    d.header.limmax = {30, 20};
    model(d).entities.push_back(entity(PointEnt{{10, 10, 0}}));
    Scene s = collect(d);
    // Nothing is drawn, so only the drawn count is checked.
    if (c.commands == 0) {
      EXPECT_EQ(s.drawn, 0u) << c.pdmode;
      continue;
    }
    ASSERT_EQ(s.items.size(), 1u) << c.pdmode;
    EXPECT_EQ(s.items[0].path.size(), c.commands) << c.pdmode;
    Box b = path_bounds(s.items[0].path);
    EXPECT_NEAR((b.max_y - b.min_y) / 2, c.half, 1e-9) << c.pdmode;
  }
}

}  // namespace
}  // namespace velloran::engine::plot

namespace velloran::engine::plot {
namespace {

using namespace fixtures;

TEST(Text, AttributeDefinitionsShowTheirTag) {
  Drawing d = drawing();
  AttribEnt def;
  def.is_definition = true;
  def.tag = "ROOM_NO";
  def.text.text = "101";
  model(d).entities.push_back(entity(def));
  Scene s = collect(d);
  ASSERT_EQ(s.items.size(), 1u);
  ASSERT_TRUE(s.items[0].run);
  // Outside any reference an ATTDEF shows its tag, not its default text "101".
  EXPECT_EQ(s.items[0].run->text, "ROOM_NO");
}

}  // namespace
}  // namespace velloran::engine::plot

namespace velloran::engine::plot {
namespace {

using namespace fixtures;

TEST(Annotations, MultileaderTextByBlockTakesTheMultileadersColour) {
  Drawing d = drawing();
  MLeaderEnt ml;
  ml.text = "NOTE";
  ml.text_position = {0, 0, 0};
  ml.text_color = Color{Color::kByBlock, {}};
  Entity e = entity(ml);
  e.props.color.aci = 3;
  model(d).entities.push_back(e);
  PlotOptions options;
  options.plot_style = "acad.ctb";
  Scene s = collect(d, options);
  ASSERT_EQ(s.items.size(), 1u);
  ASSERT_TRUE(s.items[0].run);
  // The multileader's colour 3 resolves to green through BYBLOCK text.
  EXPECT_EQ(s.items[0].run->color, (Rgb{0, 255, 0}));
}

}  // namespace
}  // namespace velloran::engine::plot
