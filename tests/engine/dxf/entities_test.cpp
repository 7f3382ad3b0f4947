// Each entity kind's fields, as a table of cases: the tags of one entity as
// a CAD program writes them, and what the model must hold.
#include <gtest/gtest.h>

#include <functional>

#include "engine/dxf/reader.h"
#include "engine/support/dxf_fixture.h"

namespace velloran::engine::dxf {
namespace {

using test::DxfTags;

// Checks that read_dxf turns each entity kind's group codes into the right model fields, mostly
// through a table of Case rows, each holding a name, a version string, one entity's tags, a check
// callback, and optional table and object tags that the entity refers to by handle.
// EachKindFillsItsFields wraps every row into a whole document with test::dxf_document, reads it
// once as ASCII and once as binary, requires exactly one model-space entity and hands it to the
// row's check. The TEST functions after the table cover shapes that do not fit one standalone
// entity: multiline styles in the objects section, POLYLINE sequences of VERTEX records, a full
// HATCH, and VIEWPORT entities in paper space, including the R12 extended-data form.
struct Case {
  const char* name;
  std::string acadver;
  DxfTags entity;
  std::function<void(const Entity&)> check;
  DxfTags tables = {};
  DxfTags objects = {};
};

// Builds the tags every newer-version case starts with: type, handle A0, the AcDbEntity marker,
// layer L and then the kind's own subclass marker; so any case built on it lands on layer "L",
// which the ATTDEF check relies on.
DxfTags head(std::string type, std::string subclass) {
  return {{0, std::move(type)}, {5, "A0"}, {100, "AcDbEntity"}, {8, "L"}, {100, std::move(subclass)}};
}

// Tolerance comparison, because values pass through decimal text such as "0.1" and cannot be
// compared exactly; EXPECT rather than ASSERT so every differing component is reported.
void near(double a, double b) { EXPECT_NEAR(a, b, 1e-9); }
// Component-wise overload for 3D points and vectors; each axis gets its own failure message.
void near(Vec3 a, Vec3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-9);
  EXPECT_NEAR(a.y, b.y, 1e-9);
  EXPECT_NEAR(a.z, b.z, 1e-9);
}
// 2D overload, used for LWPOLYLINE vertices, boundaries, clip points and pattern offsets; only x
// and y exist.
void near(Vec2 a, Vec2 b) {
  EXPECT_NEAR(a.x, b.x, 1e-9);
  EXPECT_NEAR(a.y, b.y, 1e-9);
}

// Function-local static, built on the first call and shared afterwards; DxfTags and std::function
// values need runtime construction, so the table cannot be a constant expression.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"LINE with every common property", "AC1018",
       {{0, "LINE"}, {5, "2F"}, {102, "{ACAD_REACTORS"}, {330, "99"}, {102, "}"}, {330, "1F"},
        {100, "AcDbEntity"}, {8, "Walls"}, {6, "DASHED"}, {62, "5"}, {420, "65280"}, {370, "35"},
        {48, "0.5"}, {60, "1"}, {440, "33554559"}, {100, "AcDbLine"}, {10, "1"}, {20, "2"}, {30, "3"},
        {11, "4"}, {21, "5"}, {31, "6"}, {210, "0"}, {220, "0"}, {230, "-1"}},
       [](const Entity& e) {
         // The handle comes from group 5; the reactor block between the 102 braces and the 330
         // owner must not be taken for entity fields.
         EXPECT_EQ(e.props.handle, "2F");
         EXPECT_EQ(e.props.layer, "Walls");
         EXPECT_EQ(e.props.linetype, "DASHED");
         EXPECT_EQ(e.props.color.aci, 5);
         // Group 62 and group 420 are both kept: the index colour 5 and the true colour 65280,
         // which is 0x00FF00, sit side by side in one Color.
         EXPECT_EQ(e.props.color.rgb, 0x00FF00u);
         EXPECT_EQ(e.props.lineweight, 35);
         near(e.props.linetype_scale, 0.5);
         // Group 60 with value 1 sets the invisible flag.
         EXPECT_TRUE(e.props.invisible);
         EXPECT_EQ(e.props.transparency, 128);
         // The 210/220/230 extrusion is kept as read, here the mirrored normal (0, 0, -1).
         near(e.props.extrusion, {0, 0, -1});
         const auto& g = std::get<LineEnt>(e.geometry);
         near(g.start, {1, 2, 3});
         near(g.end, {4, 5, 6});
       }},
      {"POINT", "AC1009", {{0, "POINT"}, {8, "0"}, {10, "7"}, {20, "8"}, {30, "9"}},
       [](const Entity& e) {
         // An R12-style POINT with no handle and no subclass markers must still parse.
         near(std::get<PointEnt>(e.geometry).position, {7, 8, 9});
         EXPECT_EQ(e.props.layer, "0");
         // With no 62 or 370 present, colour and lineweight fall back to their ByLayer values
         // rather than zero.
         EXPECT_EQ(e.props.color.aci, Color::kByLayer);
         EXPECT_EQ(e.props.lineweight, kLineweightByLayer);
       }},
      {"CIRCLE with an extrusion", "AC1015",
       head("CIRCLE", "AcDbCircle") + DxfTags{{10, "1"}, {20, "2"}, {30, "0"}, {40, "3.5"}, {210, "0"},
                                              {220, "0"}, {230, "-1"}},
       [](const Entity& e) {
         // Centre z comes from group 30 even when it is 0, and the negative extrusion is stored in
         // props, not folded into the centre.
         const auto& g = std::get<CircleEnt>(e.geometry);
         near(g.center, {1, 2, 0});
         near(g.radius, 3.5);
         near(e.props.extrusion, {0, 0, -1});
       }},
      {"ARC", "AC1015",
       head("ARC", "AcDbCircle") + DxfTags{{10, "1"}, {20, "2"}, {40, "3"}, {100, "AcDbArc"}, {50, "300"},
                                           {51, "45"}},
       [](const Entity& e) {
         // The angles stay as written: start 300 and end 45 are not swapped or normalised, so the
         // arc runs from 300 through 0 to 45.
         const auto& g = std::get<ArcEnt>(e.geometry);
         near(g.radius, 3);
         near(g.start_deg, 300);
         near(g.end_deg, 45);
       }},
      {"ELLIPSE", "AC1015",
       head("ELLIPSE", "AcDbEllipse") + DxfTags{{10, "1"}, {20, "1"}, {11, "0"}, {21, "4"}, {40, "0.25"},
                                                {41, "1"}, {42, "2"}},
       [](const Entity& e) {
         // Groups 11/21 give the major axis as a vector relative to the centre, not an endpoint;
         // with no 31 its z is 0, so (0, 4, 0).
         const auto& g = std::get<EllipseEnt>(e.geometry);
         near(g.center, {1, 1, 0});
         near(g.major_axis, {0, 4, 0});
         near(g.ratio, 0.25);
         near(g.start_param, 1);
         near(g.end_param, 2);
       }},
      {"LWPOLYLINE with bulges and widths", "AC1015",
       head("LWPOLYLINE", "AcDbPolyline") + DxfTags{{90, "3"}, {70, "1"}, {43, "0.5"}, {38, "12"},
                                                    {10, "0"},  {20, "0"}, {40, "1"},   {41, "2"},
                                                    {42, "1"},  {10, "5"}, {20, "0"},   {10, "5"},
                                                    {20, "5"},  {42, "-0.5"}},
       [](const Entity& e) {
         // Groups 40, 41 and 42 attach to the 10/20 pair read just before them, so the first
         // vertex carries widths 1 and 2 and bulge 1, while 43 is the polyline-wide width and 38
         // the elevation.
         const auto& g = std::get<LwPolylineEnt>(e.geometry);
         ASSERT_EQ(g.vertices.size(), 3u);
         // Bit 1 of group 70 marks the polyline closed.
         EXPECT_TRUE(g.closed);
         near(g.constant_width, 0.5);
         near(g.elevation, 12);
         near(g.vertices[0].start_width, 1);
         near(g.vertices[0].end_width, 2);
         near(g.vertices[0].bulge, 1);
         near(g.vertices[1].point, {5, 0});
         // A vertex with no 42 of its own gets bulge 0, not the previous vertex's bulge.
         near(g.vertices[1].bulge, 0);
         near(g.vertices[2].bulge, -0.5);
       }},
      {"SPLINE", "AC1015",
       head("SPLINE", "AcDbSpline") +
           DxfTags{{210, "0"}, {220, "0"}, {230, "1"}, {70, "12"}, {71, "2"}, {72, "6"}, {73, "3"}, {74, "2"},
                   {12, "1"},  {22, "0"},  {32, "0"},  {13, "0"},  {23, "1"}, {33, "0"}, {40, "0"}, {40, "0"},
                   {40, "0"},  {40, "1"},  {40, "1"},  {40, "1"},  {41, "1"}, {41, "0.5"}, {41, "1"},
                   {10, "0"},  {20, "0"},  {30, "0"},  {10, "1"},  {20, "1"}, {30, "0"},  {10, "2"},
                   {20, "0"},  {30, "0"},  {11, "0"},  {21, "0"},  {31, "0"}, {11, "2"},  {21, "0"}, {31, "0"}},
       [](const Entity& e) {
         // Group 70 value 12 has neither the closed (1) nor the periodic (2) bit but does have the
         // rational bit (4); 71 is the degree, and the 40, 41, 10 and 11 runs fill knots, weights,
         // control points and fit points in order.
         const auto& g = std::get<SplineEnt>(e.geometry);
         EXPECT_EQ(g.degree, 2);
         EXPECT_TRUE(g.rational);
         EXPECT_FALSE(g.closed);
         EXPECT_FALSE(g.periodic);
         EXPECT_EQ(g.knots, (std::vector<double>{0, 0, 0, 1, 1, 1}));
         EXPECT_EQ(g.weights, (std::vector<double>{1, 0.5, 1}));
         ASSERT_EQ(g.control_points.size(), 3u);
         near(g.control_points[1], {1, 1, 0});
         ASSERT_EQ(g.fit_points.size(), 2u);
         near(g.fit_points[1], {2, 0, 0});
         // The tangents are optional and only set because groups 12 and 13 appear; the TEXT-style
         // default of absent must not become a zero vector.
         ASSERT_TRUE(g.start_tangent && g.end_tangent);
         near(*g.start_tangent, {1, 0, 0});
         near(*g.end_tangent, {0, 1, 0});
       }},
      {"TEXT, justified and mirrored", "AC1015",
       head("TEXT", "AcDbText") + DxfTags{{10, "1"}, {20, "2"}, {30, "0"}, {40, "2.5"}, {1, "Hi %%c50"},
                                          {50, "30"}, {41, "0.7"}, {51, "15"}, {7, "Notes"}, {71, "6"},
                                          {72, "4"}, {11, "3"}, {21, "4"}, {31, "0"}, {100, "AcDbText"},
                                          {73, "2"}},
       [](const Entity& e) {
         // Group 71 value 6 holds both mirror bits 2 and 4, 72 gives halign 4, and 73 is only read
         // after the second AcDbText marker; the %%c code is left undecoded in the text.
         const auto& g = std::get<TextEnt>(e.geometry);
         EXPECT_EQ(g.text, "Hi %%c50");
         near(g.insert, {1, 2, 0});
         ASSERT_TRUE(g.align_point.has_value());
         near(*g.align_point, {3, 4, 0});
         near(g.height, 2.5);
         near(g.rotation_deg, 30);
         near(g.width_factor, 0.7);
         near(g.oblique_deg, 15);
         EXPECT_EQ(g.style, "Notes");
         EXPECT_EQ(g.halign, 4);
         EXPECT_EQ(g.valign, 2);
         EXPECT_TRUE(g.mirror_x);
         EXPECT_TRUE(g.mirror_y);
       }},
      {"TEXT, left aligned without a second point", "AC1009",
       {{0, "TEXT"}, {8, "0"}, {10, "1"}, {20, "2"}, {40, "3"}, {1, "x"}},
       [](const Entity& e) {
         // Without groups 11/21 there is no alignment point, the style defaults to "STANDARD" and
         // both alignments default to 0.
         const auto& g = std::get<TextEnt>(e.geometry);
         EXPECT_FALSE(g.align_point.has_value());
         EXPECT_EQ(g.style, "STANDARD");
         EXPECT_EQ(g.halign, 0);
         EXPECT_EQ(g.valign, 0);
       }},
      {"ATTDEF", "AC1015",
       head("ATTDEF", "AcDbText") + DxfTags{{10, "1"}, {20, "2"}, {40, "2"}, {1, "default"}, {72, "1"},
                                            {11, "1"}, {21, "2"}, {100, "AcDbAttributeDefinition"},
                                            {3, "Prompt?"}, {2, "TAG1"}, {70, "1"}, {73, "0"}, {74, "3"}},
       [](const Entity& e) {
         // Under AcDbAttributeDefinition, 70 value 1 marks the definition invisible and the
         // vertical alignment is taken from group 74, not from the 73 that follows the tag; the
         // text fields are read into the nested TEXT part.
         const auto& g = std::get<AttribEnt>(e.geometry);
         EXPECT_TRUE(g.is_definition);
         EXPECT_TRUE(g.invisible);
         EXPECT_EQ(g.tag, "TAG1");
         EXPECT_EQ(g.text.text, "default");
         EXPECT_EQ(g.text.halign, 1);
         EXPECT_EQ(g.text.valign, 3);
         EXPECT_EQ(e.props.layer, "L");
       }},
      {"MTEXT with direction, wrapping, spacing and background", "AC1021",
       head("MTEXT", "AcDbMText") + DxfTags{{10, "1"}, {20, "2"}, {30, "0"}, {40, "3"}, {41, "50"}, {71, "5"},
                                            {72, "1"}, {3, "first part, "}, {1, "last \\Pline"},
                                            {7, "Notes"}, {11, "0"}, {21, "1"}, {31, "0"}, {50, "10"},
                                            {73, "2"}, {44, "1.5"}, {90, "1"}, {63, "2"}, {421, "255"},
                                            {45, "1.25"}},
       [](const Entity& e) {
         // Group 3 chunks come before group 1 and are joined in file order, so "first part, " plus
         // "last \\Pline" gives the contents; the \P code is kept as written.
         const auto& g = std::get<MTextEnt>(e.geometry);
         EXPECT_EQ(g.contents, "first part, last \\Pline");
         near(g.insert, {1, 2, 0});
         near(g.char_height, 3);
         near(g.rect_width, 50);
         EXPECT_EQ(g.attachment, 5);
         // Group 11/21/31 sets an explicit x direction, (0, 1, 0) here, and has_x_direction
         // records that it was present even though group 50 is also given.
         EXPECT_TRUE(g.has_x_direction);
         near(g.x_direction, {0, 1, 0});
         EXPECT_EQ(g.style, "Notes");
         EXPECT_EQ(g.line_spacing_style, 2);
         near(g.line_spacing_factor, 1.5);
         // Group 90 background flags, 63/421 background colour and 45 fill scale are kept apart
         // from the entity's own colour in props.
         EXPECT_EQ(g.bg_flags, 1);
         EXPECT_EQ(g.bg_color.aci, 2);
         EXPECT_EQ(g.bg_color.rgb, 0x0000FFu);
         near(g.bg_scale, 1.25);
       }},
      {"MTEXT with a rotation only", "AC1015",
       head("MTEXT", "AcDbMText") + DxfTags{{10, "0"}, {20, "0"}, {40, "1"}, {1, "x"}, {50, "90"}},
       [](const Entity& e) {
         // Without 11/21/31 the x direction stays unset and the rotation from group 50 is what
         // remains; with no 41 the wrap width is 0.
         const auto& g = std::get<MTextEnt>(e.geometry);
         EXPECT_FALSE(g.has_x_direction);
         near(g.rotation_deg, 90);
         near(g.rect_width, 0);
       }},
      {"DIMENSION through its block", "AC1015",
       head("DIMENSION", "AcDbDimension") + DxfTags{{2, "*D12"}, {10, "5"}, {20, "5"}, {11, "2"}, {21, "2"},
                                                    {70, "32"}, {3, "ISO-25"}, {100, "AcDbAlignedDimension"},
                                                    {13, "0"}, {23, "0"}, {14, "10"}, {24, "0"}},
       [](const Entity& e) {
         // A DIMENSION becomes a block reference to its anonymous block *D12, tagged with kind
         // "DIMENSION"; the 10/20 and 11/21 points are not used, so the insert stays at the origin
         // with unit scale.
         const auto& g = std::get<BlockRefEnt>(e.geometry);
         EXPECT_EQ(g.kind, "DIMENSION");
         EXPECT_EQ(g.block, "*D12");
         near(g.insert, {0, 0, 0});
         near(g.scale, {1, 1, 1});
       }},
      {"ACAD_TABLE through its block at its insertion point", "AC1018",
       head("ACAD_TABLE", "AcDbBlockReference") +
           DxfTags{{2, "*T5"}, {10, "100"}, {20, "50"}, {30, "0"}, {100, "AcDbTable"}, {280, "0"},
                   {342, "8B"}, {343, "8C"}, {11, "1"}, {21, "0"}, {91, "2"}, {92, "2"}, {10, "9"}, {41, "7"}},
       [](const Entity& e) {
         // The insert comes from the first 10/20/30 under AcDbBlockReference; the later 10 and 41
         // under AcDbTable must not overwrite the insert or the scale.
         const auto& g = std::get<BlockRefEnt>(e.geometry);
         EXPECT_EQ(g.kind, "ACAD_TABLE");
         EXPECT_EQ(g.block, "*T5");
         near(g.insert, {100, 50, 0});
         near(g.scale, {1, 1, 1});
       }},
      {"LEADER with an arrow size override", "AC1015",
       head("LEADER", "AcDbLeader") + DxfTags{{3, "Standard"}, {71, "0"}, {72, "1"}, {73, "3"}, {76, "2"},
                                              {10, "0"}, {20, "0"}, {30, "0"}, {10, "5"}, {20, "5"}, {30, "0"},
                                              {1001, "ACAD"}, {1000, "DSTYLE"}, {1002, "{"}, {1070, "41"},
                                              {1040, "4"}, {1002, "}"}},
       [](const Entity& e) {
         // Group 71 value 0 turns the arrowhead off, 72 value 1 marks a spline path, and the ACAD
         // DSTYLE extended data pair 1070 41 then 1040 4 overrides the arrow size to 4.
         const auto& g = std::get<LeaderEnt>(e.geometry);
         ASSERT_EQ(g.vertices.size(), 2u);
         near(g.vertices[1], {5, 5, 0});
         EXPECT_FALSE(g.arrowhead);
         EXPECT_TRUE(g.spline_path);
         EXPECT_EQ(g.dim_style, "Standard");
         near(g.arrow_size, 4);
       }},
      {"MULTILEADER from its context data", "AC1021",
       head("MULTILEADER", "AcDbMLeader") +
           DxfTags{{270, "2"},  {300, "CONTEXT_DATA{"}, {40, "1"}, {10, "9"}, {20, "9"}, {30, "0"},
                   {41, "2.5"}, {140, "3"}, {145, "1"}, {290, "1"}, {304, "Note \\U+4E2D"}, {11, "0"},
                   {21, "0"},   {31, "1"}, {340, "40"}, {12, "20"}, {22, "10"}, {32, "0"}, {13, "1"},
                   {23, "0"},   {33, "0"}, {42, "0"}, {43, "30"}, {44, "0"}, {45, "1"}, {170, "1"},
                   {90, "-1023410175"}, {171, "1"}, {302, "LEADER{"}, {290, "1"}, {291, "1"}, {10, "18"},
                   {20, "10"},  {30, "0"}, {11, "1"}, {21, "0"}, {31, "0"}, {90, "0"}, {40, "2"},
                   {304, "LEADER_LINE{"}, {10, "0"}, {20, "0"}, {30, "0"}, {10, "10"}, {20, "10"}, {30, "0"},
                   {91, "0"},   {305, "}"}, {303, "}"}, {301, "}"}, {170, "1"}, {291, "1"}, {41, "2"},
                   {42, "4"}},
       [](const Entity& e) {
         // Only the CONTEXT_DATA values are read: 41 gives text height 2.5, 140 arrow size 3, 43
         // text width 30 and 12/22/32 text position; the 340 handle "40" resolves through the
         // STYLE table below to "Notes", and the \U+4E2D escape becomes one UTF-8 character.
         const auto& g = std::get<MLeaderEnt>(e.geometry);
         EXPECT_EQ(g.text, "Note 中");
         near(g.text_position, {20, 10, 0});
         near(g.text_height, 2.5);
         near(g.text_width, 30);
         near(g.arrow_size, 3);
         EXPECT_EQ(g.text_attachment, 1);
         EXPECT_EQ(g.text_style, "Notes");
         EXPECT_EQ(g.text_color.aci, 1);
         ASSERT_EQ(g.leader_lines.size(), 1u);
         // The line's own vertices, the connection point, the dogleg's end.
         ASSERT_EQ(g.leader_lines[0].size(), 4u);
         // Worked example: the LEADER_LINE vertices (0,0) and (10,10) come first, then the
         // connection point (18,10) from the LEADER block, then its end after a dogleg of length 2
         // along direction (1,0), giving 18 + 2 = 20, so (20,10).
         near(g.leader_lines[0][0], {0, 0, 0});
         near(g.leader_lines[0][2], {18, 10, 0});
         near(g.leader_lines[0][3], {20, 10, 0});
         EXPECT_TRUE(g.has_arrowheads);
       },
       test::dxf_table("STYLE", {{0, "STYLE"}, {5, "40"}, {2, "Notes"}, {3, "txt"}})},
      {"SOLID with three corners", "AC1009",
       {{0, "SOLID"}, {8, "0"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "0"}, {12, "0"}, {22, "1"}},
       [](const Entity& e) {
         // Group 13/23 is missing, so the fourth corner repeats the third, (0, 1, 0), and the
         // shape is a triangle.
         const auto& g = std::get<SolidEnt>(e.geometry);
         EXPECT_EQ(g.kind, SolidEnt::Kind::Solid);
         near(g.corners[3], {0, 1, 0});
       }},
      {"TRACE", "AC1009",
       {{0, "TRACE"}, {8, "0"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "0"}, {12, "0"}, {22, "1"}, {13, "1"},
        {23, "1"}},
       [](const Entity& e) {
         // TRACE shares SolidEnt with SOLID and differs only in kind; here the fourth corner is
         // given explicitly.
         const auto& g = std::get<SolidEnt>(e.geometry);
         EXPECT_EQ(g.kind, SolidEnt::Kind::Trace);
         near(g.corners[3], {1, 1, 0});
       }},
      {"3DFACE with invisible edges", "AC1015",
       head("3DFACE", "AcDbFace") + DxfTags{{10, "0"}, {20, "0"}, {30, "1"}, {11, "1"}, {21, "0"}, {31, "1"},
                                            {12, "1"}, {22, "1"}, {32, "1"}, {13, "0"}, {23, "1"}, {33, "2"},
                                            {70, "5"}},
       [](const Entity& e) {
         // Group 70 value 5 is kept as a raw bitmask of hidden edges, not split into booleans.
         const auto& g = std::get<SolidEnt>(e.geometry);
         EXPECT_EQ(g.kind, SolidEnt::Kind::Face3D);
         EXPECT_EQ(g.invisible_edges, 5);
         near(g.corners[3], {0, 1, 2});
       }},
      {"WIPEOUT mapped from its frame", "AC1015",
       head("WIPEOUT", "AcDbWipeout") + DxfTags{{90, "0"}, {10, "10"}, {20, "20"}, {30, "0"}, {11, "4"},
                                                {21, "0"}, {31, "0"}, {12, "0"}, {22, "2"}, {32, "0"},
                                                {13, "1"}, {23, "1"}, {70, "7"}, {280, "1"}, {71, "2"},
                                                {91, "4"}, {14, "-0.5"}, {24, "0.5"}, {14, "0.5"}, {24, "0.5"},
                                                {14, "0.5"}, {24, "-0.5"}, {14, "-0.5"}, {24, "-0.5"}},
       [](const Entity& e) {
         // The 14/24 clip points are in the unit image frame and are mapped through insert
         // (10,20), u vector (4,0) and v vector (0,2); for example (0.5, -0.5) gives x = 10 + (0.5
         // + 0.5) * 4 = 14 and y = 20 + (0.5 - -0.5) * 2 = 22.
         const auto& g = std::get<WipeoutEnt>(e.geometry);
         ASSERT_EQ(g.boundary.size(), 4u);
         // The frame's y axis points down: +0.5 is the bottom edge.
         near(g.boundary[0], {10, 20});
         near(g.boundary[1], {14, 20});
         near(g.boundary[2], {14, 22});
         near(g.boundary[3], {10, 22});
         // The frame flag comes from the WIPEOUTVARIABLES object's group 70 in the objects
         // section, not from the entity.
         EXPECT_TRUE(g.frame);
       },
       {},
       {{0, "WIPEOUTVARIABLES"}, {5, "90"}, {100, "AcDbWipeoutVariables"}, {70, "1"}}},
      {"WIPEOUT with a rectangle of two corners", "AC1015",
       head("WIPEOUT", "AcDbWipeout") + DxfTags{{10, "0"}, {20, "0"}, {11, "2"}, {21, "0"}, {12, "0"}, {22, "2"},
                                                {13, "1"}, {23, "1"}, {71, "1"}, {91, "2"}, {14, "-0.5"},
                                                {24, "-0.5"}, {14, "0.5"}, {24, "0.5"}},
       [](const Entity& e) {
         // Group 71 value 1 gives a rectangle from two opposite corners, which is expanded to
         // four; with insert (0,0), u (2,0) and v (0,2), corner (-0.5,-0.5) maps to (0,2) and
         // (0.5,0.5) to (2,0). With no WIPEOUTVARIABLES object the frame is off.
         const auto& g = std::get<WipeoutEnt>(e.geometry);
         ASSERT_EQ(g.boundary.size(), 4u);
         near(g.boundary[0], {0, 2});
         near(g.boundary[2], {2, 0});
         EXPECT_FALSE(g.frame);
       }},
      {"IMAGE with its file and clip", "AC1015",
       head("IMAGE", "AcDbRasterImage") + DxfTags{{90, "0"}, {10, "1"}, {20, "2"}, {30, "0"}, {11, "0.1"},
                                                  {21, "0"}, {31, "0"}, {12, "0"}, {22, "0.1"}, {32, "0"},
                                                  {13, "640"}, {23, "480"}, {340, "7A"}, {70, "7"}, {280, "1"},
                                                  {71, "2"}, {91, "3"}, {14, "0"}, {24, "0"}, {14, "100"},
                                                  {24, "0"}, {14, "50"}, {24, "80"}},
       [](const Entity& e) {
         // The file path is not on the entity; the 340 handle 7A is resolved to the IMAGEDEF
         // object of that handle and its group 1 is copied over.
         const auto& g = std::get<ImageEnt>(e.geometry);
         near(g.insert, {1, 2, 0});
         near(g.u_vector, {0.1, 0, 0});
         near(g.v_vector, {0, 0.1, 0});
         near(g.size_pixels, {640, 480});
         EXPECT_EQ(g.file_path, "C:\\maps\\site.png");
         ASSERT_EQ(g.clip.size(), 3u);
         // Unlike WIPEOUT, the clip points stay in pixel coordinates as read, so the third is (50,
         // 80).
         near(g.clip[2], {50, 80});
       },
       {},
       {{0, "IMAGEDEF"}, {5, "7A"}, {100, "AcDbRasterImageDef"}, {90, "0"}, {1, "C:\\maps\\site.png"},
        {10, "640"}, {20, "480"}}},
      {"XLINE", "AC1015",
       head("XLINE", "AcDbXline") + DxfTags{{10, "1"}, {20, "1"}, {30, "0"}, {11, "0"}, {21, "1"}, {31, "0"}},
       [](const Entity& e) {
         // XLINE and RAY share one type; ray is false for XLINE, and the 11/21/31 direction is
         // stored as given.
         const auto& g = std::get<XLineEnt>(e.geometry);
         EXPECT_FALSE(g.ray);
         near(g.direction, {0, 1, 0});
       }},
      {"RAY", "AC1015", head("RAY", "AcDbRay") + DxfTags{{10, "1"}, {20, "1"}, {11, "1"}, {21, "0"}},
       [](const Entity& e) {
         // Without group 30 the base point's z is 0.
         const auto& g = std::get<XLineEnt>(e.geometry);
         EXPECT_TRUE(g.ray);
         near(g.base, {1, 1, 0});
       }},
      // A quad and a triangle sharing an edge; a face naming a vertex that
      // is not there is dropped, and the edge and crease lists are not faces.
      {"MESH", "AC1027",
       head("MESH", "AcDbSubDMesh") + DxfTags{{71, "2"},  {72, "0"},  {91, "0"},  {92, "5"},  {10, "0"},  {20, "0"},
                                              {30, "0"},  {10, "1"},  {20, "0"},  {30, "0"},  {10, "1"},  {20, "1"},
                                              {30, "0"},  {10, "0"},  {20, "1"},  {30, "0"},  {10, "2"},  {20, "0.5"},
                                              {30, "1"},  {93, "12"}, {90, "4"},  {90, "0"},  {90, "1"},  {90, "2"},
                                              {90, "3"},  {90, "3"},  {90, "1"},  {90, "4"},  {90, "2"},  {90, "2"},
                                              {90, "0"},  {90, "9"},  {94, "1"},  {90, "0"},  {90, "1"},  {95, "1"},
                                              {140, "0"}},
       [](const Entity& e) {
         // A MESH becomes a polyface mesh: 92 counts five vertices, and the 93 list of 12 values
         // is read as count-prefixed faces "4 0 1 2 3", "3 1 4 2" and "2 0 9", whose zero-based
         // indices become one-based.
         const auto& g = std::get<PolylineEnt>(e.geometry);
         EXPECT_EQ(g.kind, PolylineEnt::Kind::PolyfaceMesh);
         ASSERT_EQ(g.points.size(), 5u);
         near(g.points[4], {2, 0.5, 1});
         // Worked example: the second face 1, 4, 2 becomes 2, 5, 3; the third face names vertex 9
         // of only five and is dropped, leaving two faces.
         EXPECT_EQ(g.faces, (std::vector<std::vector<int>>{{1, 2, 3, 4}, {2, 5, 3}}));
       }},
      // Two vertices of a two-element multiline; the second element has
      // breaks along its first segment.
      {"MLINE", "AC1015",
       head("MLINE", "AcDbMline") + DxfTags{{2, "WALL"},  {340, "18"}, {40, "2"},   {70, "1"},   {71, "1"},  {72, "2"},
                                            {73, "2"},    {10, "0"},   {20, "0"},   {30, "0"},   {11, "0"},  {21, "0"},
                                            {31, "0"},    {12, "1"},   {22, "0"},   {32, "0"},   {13, "0"},  {23, "1"},
                                            {33, "0"},    {74, "2"},   {41, "1"},   {41, "0"},   {75, "0"},  {74, "4"},
                                            {41, "-1"},   {41, "0"},   {41, "2"},   {41, "3"},   {75, "0"},  {11, "10"},
                                            {21, "0"},    {31, "0"},   {12, "1"},   {22, "0"},   {32, "0"},  {13, "0"},
                                            {23, "1"},    {33, "0"},   {74, "1"},   {41, "1"},   {75, "0"},  {74, "1"},
                                            {41, "-1"},   {75, "0"}},
       [](const Entity& e) {
         // Each vertex starts at its 11 point and carries a 12 direction and a 13 miter, followed
         // by one 74 run of 41 parameters and one 75 fill count per element; 40 gives scale 2 and
         // 70 justification 1.
         const auto& g = std::get<MLineEnt>(e.geometry);
         EXPECT_EQ(g.style, "WALL");
         EXPECT_EQ(g.scale, 2);
         EXPECT_EQ(g.justification, 1);
         ASSERT_EQ(g.vertices.size(), 2u);
         near(g.vertices[1].point, {10, 0, 0});
         near(g.vertices[1].miter, {0, 1, 0});
         // Worked example: the first vertex has runs "74 2: 1, 0" and "74 4: -1, 0, 2, 3", so its
         // two elements hold {1, 0} and {-1, 0, 2, 3}; the second vertex has one parameter per
         // element.
         EXPECT_EQ(g.vertices[0].elements, (std::vector<std::vector<double>>{{1, 0}, {-1, 0, 2, 3}}));
         EXPECT_EQ(g.vertices[1].elements, (std::vector<std::vector<double>>{{1}, {-1}}));
       }},
  };
  return all;
}

// An MLINESTYLE object is keyed in mline_styles by its group 2 name; the first 62 sets the fill
// colour, and after 71, each element is a 49 offset followed by its own 62 colour and 6 linetype.
TEST(DxfEntities, MultilineStylesAreReadFromTheObjects) {
  const DxfTags style = {{0, "MLINESTYLE"}, {5, "18"},  {100, "AcDbMlineStyle"}, {2, "WALL"}, {70, "1105"},
                         {3, ""},           {62, "3"},  {51, "90"},             {52, "90"},  {71, "2"},
                         {49, "0.5"},       {62, "1"},  {6, "DASHED"},           {49, "-0.5"}, {62, "256"},
                         {6, "BYLAYER"}};
  // The style tags go in the objects position of dxf_document, with no tables or entities around
  // them.
  const Drawing d = read_dxf(test::ascii_dxf(test::dxf_document("AC1015", {}, {}, {}, {}, style)));
  const auto it = d.mline_styles.find("WALL");
  ASSERT_NE(it, d.mline_styles.end());
  const MLineStyle& s = it->second;
  // The flags must equal exactly this combination of four named bits.
  EXPECT_EQ(s.flags, MLineStyle::kFill | MLineStyle::kStartSquare | MLineStyle::kStartRound | MLineStyle::kEndRound);
  EXPECT_EQ(s.fill_color.aci, 3);
  ASSERT_EQ(s.elements.size(), 2u);
  EXPECT_EQ(s.elements[0].offset, 0.5);
  EXPECT_EQ(s.elements[0].color.aci, 1);
  EXPECT_EQ(s.elements[0].linetype, "DASHED");
  // An element colour of 256 is kept as the raw index 256.
  EXPECT_EQ(s.elements[1].color.aci, 256);
}

// Runs every table row twice, through the ASCII and the binary writer, so both readers must
// produce the same model.
TEST(DxfEntities, EachKindFillsItsFields) {
  for (const Case& c : cases()) {
    for (const bool binary : {false, true}) {
      // Names the row and the encoding in any failure, since one loop covers every row.
      SCOPED_TRACE(std::string(c.name) + (binary ? ", binary" : ", ASCII"));
      const DxfTags doc = test::dxf_document(c.acadver, {}, c.tables, {}, c.entity, c.objects);
      // The second binary_dxf argument is true only for AC1009 rows, so R12 documents get the R12
      // binary form.
      const Drawing d = read_dxf(binary ? test::binary_dxf(doc, c.acadver == "AC1009") : test::ascii_dxf(doc));
      // Exactly one entity is required, so leftover tags of a row must not start a second entity;
      // a failing ASSERT here also ends the loop and skips the rows after it.
      ASSERT_EQ(d.model_space()->entities.size(), 1u);
      c.check(d.model_space()->entities[0]);
    }
  }
}

// A POLYLINE with 66 set is followed by VERTEX records up to SEQEND, and all of them must fold
// into one PolylineEnt; these R12 cases are read from ASCII only.
TEST(DxfEntities, PolylineKindsCollectTheirVertices) {
  const struct {
    const char* name;
    DxfTags tags;
    std::function<void(const PolylineEnt&)> check;
  } polylines[] = {
      {"2D with widths, bulges and a spline frame vertex",
       {{0, "POLYLINE"}, {8, "0"}, {66, "1"}, {10, "0"}, {20, "0"}, {30, "4"}, {70, "1"}, {40, "0.5"},
        {41, "0.25"}, {0, "VERTEX"}, {8, "0"}, {10, "1"}, {20, "2"}, {42, "1"}, {0, "VERTEX"}, {8, "0"},
        {10, "3"}, {20, "4"}, {40, "2"}, {41, "3"}, {0, "VERTEX"}, {8, "0"}, {10, "9"}, {20, "9"}, {70, "16"},
        {0, "SEQEND"}},
       [](const PolylineEnt& p) {
         // Flag 1 closes it, group 30 gives elevation 4, and the polyline's 40/41 widths become
         // the default for a vertex without its own, so vertex 0 gets 0.5 and 0.25; the flag-16
         // spline frame vertex is left out, leaving two vertices.
         EXPECT_EQ(p.kind, PolylineEnt::Kind::Polyline2D);
         EXPECT_TRUE(p.closed);
         near(p.elevation, 4);
         ASSERT_EQ(p.vertices.size(), 2u);
         near(p.vertices[0].point, {1, 2});
         near(p.vertices[0].bulge, 1);
         near(p.vertices[0].start_width, 0.5);
         near(p.vertices[0].end_width, 0.25);
         near(p.vertices[1].start_width, 2);
         near(p.vertices[1].end_width, 3);
       }},
      {"3D",
       {{0, "POLYLINE"}, {8, "0"}, {66, "1"}, {70, "8"}, {0, "VERTEX"}, {10, "1"}, {20, "2"}, {30, "3"},
        {70, "32"}, {0, "VERTEX"}, {10, "4"}, {20, "5"}, {30, "6"}, {70, "32"}, {0, "SEQEND"}},
       [](const PolylineEnt& p) {
         // Flag 8 makes a 3D polyline, whose flag-32 vertices fill points while the 2D vertex list
         // stays empty.
         EXPECT_EQ(p.kind, PolylineEnt::Kind::Polyline3D);
         ASSERT_EQ(p.points.size(), 2u);
         near(p.points[1], {4, 5, 6});
         EXPECT_TRUE(p.vertices.empty());
       }},
      {"polygon mesh",
       {{0, "POLYLINE"}, {66, "1"}, {70, "49"}, {71, "2"}, {72, "2"}, {0, "VERTEX"}, {10, "0"}, {20, "0"},
        {70, "64"}, {0, "VERTEX"}, {10, "1"}, {20, "0"}, {70, "64"}, {0, "VERTEX"}, {10, "0"}, {20, "1"},
        {70, "64"}, {0, "VERTEX"}, {10, "1"}, {20, "1"}, {70, "64"}, {0, "SEQEND"}},
       [](const PolylineEnt& p) {
         // Flag 49 is 1 + 16 + 32: polygon mesh, closed in M and closed in N; 71 and 72 give the 2
         // by 2 size and all four vertices go to points.
         EXPECT_EQ(p.kind, PolylineEnt::Kind::PolygonMesh);
         EXPECT_EQ(p.mesh_m, 2);
         EXPECT_EQ(p.mesh_n, 2);
         EXPECT_TRUE(p.closed);
         EXPECT_TRUE(p.closed_n);
         EXPECT_EQ(p.points.size(), 4u);
       }},
      {"polyface mesh",
       {{0, "POLYLINE"}, {66, "1"}, {70, "64"}, {71, "4"}, {72, "1"}, {0, "VERTEX"}, {10, "0"}, {20, "0"},
        {70, "192"}, {0, "VERTEX"}, {10, "1"}, {20, "0"}, {70, "192"}, {0, "VERTEX"}, {10, "1"}, {20, "1"},
        {70, "192"}, {0, "VERTEX"}, {10, "0"}, {20, "1"}, {70, "192"}, {0, "VERTEX"}, {10, "0"}, {20, "0"},
        {70, "128"}, {71, "1"}, {72, "2"}, {73, "-3"}, {74, "4"}, {0, "SEQEND"}},
       [](const PolylineEnt& p) {
         // Vertices flagged 192 are positions and the one flagged 128 only is a face record; its
         // 71 to 74 indices stay one-based, and the minus sign on -3 is kept.
         EXPECT_EQ(p.kind, PolylineEnt::Kind::PolyfaceMesh);
         EXPECT_EQ(p.points.size(), 4u);
         ASSERT_EQ(p.faces.size(), 1u);
         EXPECT_EQ(p.faces[0], (std::vector<int>{1, 2, -3, 4}));
       }},
      {"ended by another entity instead of SEQEND",
       {{0, "POLYLINE"}, {66, "1"}, {70, "0"}, {0, "VERTEX"}, {10, "1"}, {20, "1"}, {0, "POINT"}, {10, "0"},
        {20, "0"}},
       [](const PolylineEnt& p) { EXPECT_EQ(p.vertices.size(), 1u); }},
  };
  // Each case is traced by name, because they share one loop.
  for (const auto& c : polylines) {
    SCOPED_TRACE(c.name);
    const Drawing d = read_dxf(test::ascii_dxf(test::dxf_document("AC1009", {}, {}, {}, c.tags)));
    // Only a non-empty result is required, since the last case leaves a POINT after the polyline
    // as well.
    ASSERT_FALSE(d.model_space()->entities.empty());
    // The polyline must be the first entity, so std::get throws if anything else came first.
    c.check(std::get<PolylineEnt>(d.model_space()->entities[0].geometry));
  }
}

// One HATCH with a polyline path, an edge path holding every edge type, a two-line pattern, a seed
// point and a two-colour gradient, read both as ASCII and as binary.
TEST(DxfEntities, HatchPathsPatternAndGradient) {
  const DxfTags hatch =
      head("HATCH", "AcDbHatch") +
      DxfTags{{10, "0"}, {20, "0"}, {30, "2"}, {210, "0"}, {220, "0"}, {230, "1"}, {2, "ANSI31"}, {70, "0"},
              {71, "0"}, {91, "2"},
              // A polyline path with a bulge.
              {92, "7"}, {72, "1"}, {73, "1"}, {93, "3"}, {10, "0"}, {20, "0"}, {42, "0.5"}, {10, "4"},
              {20, "0"}, {42, "0"}, {10, "4"}, {20, "4"}, {42, "0"}, {97, "1"}, {330, "AB"},
              // An edge path with a line, an arc, an ellipse and a spline.
              {92, "16"}, {93, "4"}, {72, "1"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "0"}, {72, "2"},
              {10, "1"}, {20, "1"}, {40, "1"}, {50, "270"}, {51, "90"}, {73, "0"}, {72, "3"}, {10, "0"},
              {20, "2"}, {11, "2"}, {21, "0"}, {40, "0.5"}, {50, "0"}, {51, "180"}, {73, "1"}, {72, "4"},
              {94, "3"}, {73, "0"}, {74, "0"}, {95, "8"}, {96, "4"}, {40, "0"}, {40, "0"}, {40, "0"},
              {40, "0"}, {40, "1"}, {40, "1"}, {40, "1"}, {40, "1"}, {10, "0"}, {20, "0"}, {10, "1"},
              {20, "1"}, {10, "2"}, {20, "1"}, {10, "3"}, {20, "0"}, {97, "2"}, {11, "0"}, {21, "0"},
              {11, "3"}, {21, "0"}, {12, "1"}, {22, "0"}, {13, "0"}, {23, "-1"}, {97, "0"},
              // Style, pattern lines, seed points, gradient.
              {75, "1"}, {76, "1"}, {52, "45"}, {41, "1"}, {77, "0"}, {78, "2"}, {53, "45"}, {43, "0"},
              {44, "0"}, {45, "-2.2"}, {46, "2.2"}, {79, "0"}, {53, "135"}, {43, "1"}, {44, "2"},
              {45, "-1"}, {46, "1"}, {79, "2"}, {49, "3"}, {49, "-1"}, {98, "1"}, {10, "9"}, {20, "9"},
              {450, "1"}, {451, "0"}, {452, "0"}, {453, "2"}, {460, "0"}, {461, "0"}, {462, "1"},
              {463, "0"}, {63, "5"}, {421, "255"}, {463, "1"}, {63, "2"}, {421, "16776960"},
              {470, "LINEAR"}};
  for (const bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "ASCII");
    const DxfTags doc = test::dxf_document("AC1027", {}, {}, {}, hatch);
    const Drawing d = read_dxf(binary ? test::binary_dxf(doc) : test::ascii_dxf(doc));
    // at(0) throws rather than reading past the end if no entity was produced.
    const auto& h = std::get<HatchEnt>(d.model_space()->entities.at(0).geometry);
    EXPECT_EQ(h.pattern_name, "ANSI31");
    EXPECT_FALSE(h.solid);
    // Elevation is the z of the 10/20/30 point, 2, not the 230 normal.
    near(h.elevation, 2);
    EXPECT_EQ(h.style, 1);
    ASSERT_EQ(h.paths.size(), 2u);
    const HatchPath& poly = h.paths[0];
    // Flags 7 include the polyline bit, so 72, 73 and 93 are read as bulge flag, closed flag and
    // vertex count; the 97 count and its 330 handle are not vertices.
    EXPECT_TRUE(poly.is_polyline);
    EXPECT_EQ(poly.flags, 7);
    EXPECT_TRUE(poly.closed);
    ASSERT_EQ(poly.vertices.size(), 3u);
    near(poly.vertices[0].bulge, 0.5);
    near(poly.vertices[2].point, {4, 4});
    const HatchPath& edges = h.paths[1];
    EXPECT_FALSE(edges.is_polyline);
    ASSERT_EQ(edges.edges.size(), 4u);
    EXPECT_EQ(edges.edges[0].type, HatchEdge::Type::Line);
    near(edges.edges[0].end, {1, 0});
    EXPECT_EQ(edges.edges[1].type, HatchEdge::Type::Arc);
    near(edges.edges[1].radius, 1);
    near(edges.edges[1].start_angle, 270);
    // Group 73 value 0 makes the arc clockwise; the ellipse's 73 value 1 makes it
    // counter-clockwise.
    EXPECT_FALSE(edges.edges[1].ccw);
    EXPECT_EQ(edges.edges[2].type, HatchEdge::Type::Ellipse);
    near(edges.edges[2].major_axis, {2, 0});
    near(edges.edges[2].ratio, 0.5);
    EXPECT_TRUE(edges.edges[2].ccw);
    // Inside the spline edge, 94 is the degree, 95 and 96 count knots and control points, and 97
    // counts fit points, while the 97 "0" after the tangents is the path's own boundary count.
    const SplineEnt& sp = edges.edges[3].spline;
    EXPECT_EQ(edges.edges[3].type, HatchEdge::Type::Spline);
    EXPECT_EQ(sp.degree, 3);
    EXPECT_EQ(sp.knots.size(), 8u);
    ASSERT_EQ(sp.control_points.size(), 4u);
    near(sp.control_points[2], {2, 1, 0});
    ASSERT_EQ(sp.fit_points.size(), 2u);
    ASSERT_TRUE(sp.end_tangent.has_value());
    near(*sp.end_tangent, {0, -1, 0});
    ASSERT_EQ(h.pattern_lines.size(), 2u);
    near(h.pattern_lines[0].angle_deg, 45);
    // Groups 45/46 are the offset between pattern lines, read after the 43/44 base point.
    near(h.pattern_lines[0].offset, {-2.2, 2.2});
    // A 79 count of 0 gives a solid line with no dashes.
    EXPECT_TRUE(h.pattern_lines[0].dashes.empty());
    near(h.pattern_lines[1].base, {1, 2});
    // Two 49 values after 79 value 2 give dash 3 and gap -1.
    EXPECT_EQ(h.pattern_lines[1].dashes, (std::vector<double>{3, -1}));
    // Each gradient colour is a 463 entry followed by its 63 index and 421 true colour; 255 is
    // 0x0000FF and 16776960 is 0xFFFF00.
    EXPECT_TRUE(h.gradient);
    EXPECT_EQ(h.gradient_color1.aci, 5);
    EXPECT_EQ(h.gradient_color1.rgb, 0x0000FFu);
    EXPECT_EQ(h.gradient_color2.aci, 2);
    EXPECT_EQ(h.gradient_color2.rgb, 0xFFFF00u);
  }
}

// A VIEWPORT with 67 set goes to paper space; its frozen layers are given as handles, and its clip
// boundary is another entity named by handle.
TEST(DxfEntities, ViewportFieldsFrozenLayersAndClipping) {
  DxfTags tables = test::dxf_table("LAYER", {{0, "LAYER"}, {5, "A1"}, {2, "Hidden"}, {62, "7"},
                                             {0, "LAYER"}, {5, "A2"}, {2, "Notes"}, {62, "7"}});
  DxfTags entities =
      DxfTags{{0, "VIEWPORT"}, {5, "B0"}, {100, "AcDbEntity"}, {67, "1"}, {8, "0"}, {100, "AcDbViewport"},
              {10, "150"}, {20, "100"}, {30, "0"}, {40, "200"}, {41, "120"}, {68, "2"}, {69, "3"},
              {12, "50"}, {22, "40"}, {13, "0"}, {23, "0"}, {16, "0"}, {26, "0"}, {36, "1"}, {17, "1"},
              {27, "2"}, {37, "0"}, {42, "50"}, {43, "0"}, {44, "0"}, {45, "80"}, {50, "0"}, {51, "30"},
              {72, "1000"}, {331, "A1"}, {331, "A1"}, {341, "A2"}, {341, "FF"}, {331, "B0"}, {90, "98304"}, {340, "C0"},
              {1, ""}, {281, "0"}, {71, "1"}, {74, "0"}} +
      DxfTags{{0, "LWPOLYLINE"}, {5, "C0"}, {100, "AcDbEntity"}, {67, "1"}, {8, "0"}, {100, "AcDbPolyline"},
              {90, "3"}, {70, "1"}, {10, "60"}, {20, "50"}, {10, "240"}, {20, "50"}, {10, "150"}, {20, "150"}};
  const Drawing d = read_dxf(test::ascii_dxf(test::dxf_document("AC1015", {}, tables, {}, entities)));
  // The block is looked up here as "*Paper_Space" and later, for the same version, as
  // "*PAPER_SPACE", so either spelling must find it.
  const Block* paper = d.block("*Paper_Space");
  ASSERT_NE(paper, nullptr);
  // The clipping LWPOLYLINE stays in paper space as an entity of its own beside the viewport.
  ASSERT_EQ(paper->entities.size(), 2u);
  const auto& v = std::get<ViewportEnt>(paper->entities[0].geometry);
  near(v.center, {150, 100, 0});
  near(v.width, 200);
  near(v.height, 120);
  // The id comes from group 69; group 68 is the status.
  EXPECT_EQ(v.id, 3);
  near(v.view_center, {50, 40});
  near(v.view_height, 80);
  near(v.view_direction, {0, 0, 1});
  near(v.view_target, {1, 2, 0});
  near(v.twist_deg, 30);
  EXPECT_FALSE(v.off);
  // 331 and 341 are handled alike: the repeated A1 appears once, and FF (no record) and B0 (the
  // viewport itself, not a layer) are dropped, leaving Hidden and Notes in order.
  EXPECT_EQ(v.frozen_layers, (std::vector<std::string>{"Hidden", "Notes"}));
  ASSERT_EQ(v.clip_boundary.size(), 3u);
  // The 340 handle C0 names the LWPOLYLINE, whose three vertices become the clip boundary.
  near(v.clip_boundary[1], {240, 50});

  // R12 keeps the view in the extended data.
  const DxfTags r12 = {{0, "VIEWPORT"}, {67, "1"}, {8, "0"}, {10, "100"}, {20, "80"}, {40, "200"}, {41, "150"},
                       {68, "1"}, {69, "2"}, {1001, "ACAD"}, {1000, "MVIEW"}, {1002, "{"}, {1070, "16"},
                       {1010, "1"}, {1020, "2"}, {1030, "3"}, {1010, "0"}, {1020, "0"}, {1030, "1"},
                       {1040, "15"}, {1040, "120"}, {1040, "40"}, {1040, "30"}, {1040, "50"}, {1040, "0"},
                       {1040, "0"}, {1070, "0"}, {1070, "1000"}, {1002, "{"}, {1003, "Hidden"}, {1003, "Dims"},
                       {1002, "}"}, {1002, "}"}};
  for (const bool binary : {false, true}) {
    const DxfTags doc = test::dxf_document("AC1009", {}, {}, {}, r12);
    const Drawing d3 = read_dxf(binary ? test::binary_dxf(doc, true) : test::ascii_dxf(doc));
    const auto& v3 = std::get<ViewportEnt>(d3.block("*PAPER_SPACE")->entities.at(0).geometry);
    // R12 has no subclass groups, so the id again comes from 69 while the view comes from the
    // MVIEW extended data.
    EXPECT_EQ(v3.id, 2);
    // After the first 1070 come the 1010 target (1,2,3), the 1010 direction (0,0,1), then 1040
    // values in order: twist 15, view height 120 and centre x 40, y 30.
    near(v3.view_target, {1, 2, 3});
    near(v3.view_direction, {0, 0, 1});
    near(v3.twist_deg, 15);
    near(v3.view_height, 120);
    near(v3.view_center, {40, 30});
    // Frozen layers are named directly by the 1003 strings of the nested braces, with no handle
    // lookup.
    EXPECT_EQ(v3.frozen_layers, (std::vector<std::string>{"Hidden", "Dims"}));
  }

  // Each row pairs a group 68 status with group 90 flags and the off value expected from them.
  const struct {
    const char* status;
    const char* flags;
    bool off;
  } states[] = {{"1", "0", false}, {"0", "0", true}, {"2", "131072", true}, {"-1", "32768", false}};
  for (const auto& s : states) {
    const Drawing d2 = read_dxf(test::ascii_dxf(test::dxf_document(
        "AC1015", {}, {}, {}, {{0, "VIEWPORT"}, {67, "1"}, {40, "1"}, {41, "1"}, {68, s.status}, {90, s.flags}})));
    // The status and flags are streamed on failure, since the rows have no names.
    EXPECT_EQ(std::get<ViewportEnt>(d2.block("*PAPER_SPACE")->entities.at(0).geometry).off, s.off)
        << s.status << " " << s.flags;
  }
}

}  // namespace
}  // namespace velloran::engine::dxf
