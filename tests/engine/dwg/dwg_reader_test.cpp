// The DWG reader on small drawings of our own (tests/engine/dwg/fixtures,
// made from the DXF files beside them): what ends up in the drawing model.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/dwg/reader.h"
#include "engine/model/entity_kinds.h"
#include "engine/errors.h"
#include "engine/geom/geom.h"
#include "engine/support/external_tool.h"

namespace velloran::engine::dwg {
namespace {

std::string fixture(const std::string& name) { return std::string(VELLORAN_DWG_FIXTURES) + "/" + name; }

std::map<std::string, int> kinds(const Block& b) {
  std::map<std::string, int> out;
  for (const Entity& e : b.entities) ++out[std::string(kind_name(e))];
  return out;
}

const Entity* first_of(const Block& b, std::string_view kind) {
  for (const Entity& e : b.entities) {
    if (kind_name(e) == kind) return &e;
  }
  return nullptr;
}

TEST(DwgReader, ModelSpaceHoldsEveryEntityKindOfTheSource) {
  const Drawing d = read_dwg_file(fixture("basic.dwg")).drawing;
  ASSERT_NE(d.model_space(), nullptr);
  const auto got = kinds(*d.model_space());
  const std::map<std::string, int> expected = {
      {"LINE", 4},   {"CIRCLE", 1}, {"ARC", 1},   {"ELLIPSE", 1}, {"LWPOLYLINE", 1}, {"POLYLINE", 2},
      {"SPLINE", 1}, {"POINT", 1},  {"TEXT", 1},  {"SOLID", 1},   {"3DFACE", 1},     {"HATCH", 1},
      {"XLINE", 1},  {"RAY", 1}};
  for (const auto& [kind, count] : expected) {
    auto it = got.find(kind);
    EXPECT_EQ(it == got.end() ? 0 : it->second, count) << kind;
  }
  EXPECT_EQ(d.header.acadver.substr(0, 4), "AC10");
  EXPECT_DOUBLE_EQ(d.header.ltscale, 2.0);
  EXPECT_TRUE(d.header.tilemode);
  EXPECT_EQ(d.active_layout_block, "*MODEL_SPACE");
}

TEST(DwgReader, LayerStatesColoursAndLinetypes) {
  const Drawing d = read_dwg_file(fixture("basic.dwg")).drawing;
  struct Case {
    const char* name;
    bool off, frozen, plot;
    int aci;
  };
  const Case cases[] = {
      {"0", false, false, true, 7},       {"Walls", false, false, true, 1}, {"Hidden", true, false, true, -3},
      {"Frozen", false, true, true, 4},   {"NoPlot", false, false, true, 5},
  };
  // (LibreDWG's DXF import, which made the fixture, drops the layer's plot
  // flag: "NoPlot" is stored as plotted.)
  for (const Case& c : cases) {
    const Layer* l = d.layer(c.name);
    ASSERT_NE(l, nullptr) << c.name;
    EXPECT_EQ(l->off, c.off) << c.name;
    EXPECT_EQ(l->frozen, c.frozen) << c.name;
    EXPECT_EQ(l->plot, c.plot) << c.name;
    EXPECT_EQ(l->color.aci, c.aci) << c.name;
  }
  const Layer* walls = d.layer("WALLS");
  ASSERT_NE(walls, nullptr);
  EXPECT_EQ(table_key(walls->linetype), "DASHED2");
  EXPECT_EQ(walls->lineweight, 50);
  const Linetype* lt = d.linetype("DASHED2");
  ASSERT_NE(lt, nullptr);
  ASSERT_EQ(lt->elements.size(), 2u);
  EXPECT_DOUBLE_EQ(lt->elements[0], 0.5);
  EXPECT_DOUBLE_EQ(lt->elements[1], -0.25);
  EXPECT_DOUBLE_EQ(lt->total_length, 0.75);
}

TEST(DwgReader, EntityPropertiesAndGeometry) {
  const Drawing d = read_dwg_file(fixture("basic.dwg")).drawing;
  const Block& ms = *d.model_space();
  // R2000 stores no true colours; the line that had one keeps its lineweight.
  int lineweights = 0;
  for (const Entity& e : ms.entities) {
    if (e.props.lineweight == 35) ++lineweights;
    EXPECT_FALSE(e.props.color.rgb.has_value());
  }
  EXPECT_EQ(lineweights, 1);
  const Entity* circle = first_of(ms, "CIRCLE");
  ASSERT_NE(circle, nullptr);
  EXPECT_EQ(circle->props.color.aci, 2);
  EXPECT_DOUBLE_EQ(std::get<CircleEnt>(circle->geometry).radius, 10);
  const Entity* arc = first_of(ms, "ARC");
  ASSERT_NE(arc, nullptr);
  EXPECT_NEAR(std::get<ArcEnt>(arc->geometry).end_deg, 90, 1e-9);
  const Entity* lw = first_of(ms, "LWPOLYLINE");
  ASSERT_NE(lw, nullptr);
  const auto& poly = std::get<LwPolylineEnt>(lw->geometry);
  EXPECT_TRUE(poly.closed);
  ASSERT_EQ(poly.vertices.size(), 3u);
  EXPECT_DOUBLE_EQ(poly.vertices[0].bulge, 0.5);
  const Entity* text = first_of(ms, "TEXT");
  ASSERT_NE(text, nullptr);
  const auto& t = std::get<TextEnt>(text->geometry);
  EXPECT_EQ(t.text, "Hello DWG");
  EXPECT_NEAR(t.rotation_deg, 10, 1e-9);
  EXPECT_DOUBLE_EQ(t.height, 3);
  const Entity* spline = first_of(ms, "SPLINE");
  ASSERT_NE(spline, nullptr);
  EXPECT_FALSE(std::get<SplineEnt>(spline->geometry).control_points.empty());
  const Entity* hatch = first_of(ms, "HATCH");
  ASSERT_NE(hatch, nullptr);
  const auto& h = std::get<HatchEnt>(hatch->geometry);
  EXPECT_TRUE(h.solid);
  ASSERT_EQ(h.paths.size(), 1u);
  EXPECT_EQ(h.paths[0].vertices.size(), 4u);
}

TEST(DwgReader, ChineseTextFromTheDrawingsCodePage) {
  const Drawing d = read_dwg_file(fixture("chinese.dwg")).drawing;
  const Block& ms = *d.model_space();
  const Entity* text = first_of(ms, "TEXT");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::get<TextEnt>(text->geometry).text, "中文标题");
  EXPECT_EQ(text->props.layer, "文字");
  EXPECT_EQ(table_key(std::get<TextEnt>(text->geometry).style), "HZ");
  const Entity* mtext = first_of(ms, "MTEXT");
  ASSERT_NE(mtext, nullptr);
  EXPECT_EQ(std::get<MTextEnt>(mtext->geometry).contents, "第一行\\P第二行 ABC");
  const TextStyle* hz = d.text_style("HZ");
  ASSERT_NE(hz, nullptr);
  EXPECT_EQ(hz->big_font_file, "gbcbig.shx");
  EXPECT_NE(d.layer("文字"), nullptr);
}

TEST(DwgReader, BlocksAttributesAndLayouts) {
  const Drawing d = read_dwg_file(fixture("blocks.dwg")).drawing;
  const Block* door = d.block("DOOR");
  ASSERT_NE(door, nullptr);
  const Entity* def = first_of(*door, "ATTDEF");
  ASSERT_NE(def, nullptr);
  EXPECT_TRUE(std::get<AttribEnt>(def->geometry).is_definition);
  EXPECT_EQ(std::get<AttribEnt>(def->geometry).tag, "NUMBER");
  const Block& ms = *d.model_space();
  EXPECT_EQ(kinds(ms)["INSERT"], 2);
  const Entity* ins = first_of(ms, "INSERT");
  ASSERT_NE(ins, nullptr);
  const auto& insert = std::get<InsertEnt>(ins->geometry);
  EXPECT_EQ(table_key(insert.block), "DOOR");
  ASSERT_EQ(insert.attribs.size(), 1u);
  EXPECT_EQ(insert.attribs[0].tag, "NUMBER");
  EXPECT_EQ(insert.attribs[0].text.text, "D-101");
  bool sheet = false;
  for (const Layout& l : d.layouts) {
    if (l.name != "Sheet1") continue;
    sheet = true;
    const Block* b = d.block(l.block_record);
    ASSERT_NE(b, nullptr) << l.block_record;
    const auto k = kinds(*b);
    EXPECT_GE(k.count("VIEWPORT") ? k.at("VIEWPORT") : 0, 1);
    EXPECT_EQ(k.count("TEXT") ? k.at("TEXT") : 0, 1);
  }
  EXPECT_TRUE(sheet);
}

TEST(DwgReader, ThreeDSolidsAreCountedNotDrawn) {
  const DwgReadResult r = read_dwg_file(fixture("solid3d.dwg"));
  EXPECT_EQ(r.solids_3d, 1);
  ASSERT_NE(r.drawing.model_space(), nullptr);
  EXPECT_TRUE(r.drawing.model_space()->entities.empty());
  EXPECT_EQ(r.report.count("entity.3DSOLID"), 1u);
  EXPECT_EQ(r.report.summary_line(), "未绘制：3DSOLID 1 个。");
  const DwgReadResult basic = read_dwg_file(fixture("basic.dwg"));
  EXPECT_EQ(basic.solids_3d, 0);
  EXPECT_TRUE(basic.report.empty()) << basic.report.summary_line();
}

TEST(DwgReader, WipeoutsAndMultilinesWithTheirStyle) {
  const DwgReadResult r = read_dwg_file(fixture("masks.dwg"));
  EXPECT_TRUE(r.report.empty()) << r.report.summary_line();
  ASSERT_NE(r.drawing.model_space(), nullptr);
  const WipeoutEnt* wipeout = nullptr;
  const MLineEnt* mline = nullptr;
  for (const Entity& e : r.drawing.model_space()->entities) {
    if (const auto* w = std::get_if<WipeoutEnt>(&e.geometry)) wipeout = w;
    if (const auto* m = std::get_if<MLineEnt>(&e.geometry)) mline = m;
  }
  // The wipeout's boundary in drawing coordinates, its frame hidden.
  ASSERT_NE(wipeout, nullptr);
  ASSERT_EQ(wipeout->boundary.size(), 4u);
  geom::Box box;
  for (const Vec2& p : wipeout->boundary) box.add(p);
  EXPECT_NEAR(box.min_x, 10, 1e-6);
  EXPECT_NEAR(box.max_x, 30, 1e-6);
  EXPECT_NEAR(box.min_y, 0, 1e-6);
  EXPECT_NEAR(box.max_y, 10, 1e-6);
  EXPECT_FALSE(wipeout->frame);
  // The multiline's vertices and elements, and its style by name.
  ASSERT_NE(mline, nullptr);
  EXPECT_EQ(mline->style, "WALL");
  ASSERT_EQ(mline->vertices.size(), 3u);
  EXPECT_NEAR(mline->vertices[2].point.y, 40, 1e-9);
  ASSERT_EQ(mline->vertices[0].elements.size(), 2u);
  const auto style = r.drawing.mline_styles.find("WALL");
  ASSERT_NE(style, r.drawing.mline_styles.end());
  EXPECT_EQ(style->second.flags & (MLineStyle::kFill | MLineStyle::kStartSquare | MLineStyle::kEndSquare),
            MLineStyle::kFill | MLineStyle::kStartSquare | MLineStyle::kEndSquare);
  ASSERT_EQ(style->second.elements.size(), 2u);
  EXPECT_EQ(style->second.elements[0].color.aci, 1);
  EXPECT_EQ(style->second.elements[1].offset, -1.0);
}

TEST(DwgReader, UnicodeEscapesAreExpanded) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"\\U+4E2D\\U+6587", "中文"}, {"a\\U+00e9b", "aéb"}, {"\\U+12", "\\U+12"},
      {"\\U+D800x", "\\U+D800x"},  {"plain", "plain"},    {"\\U+GGGG", "\\U+GGGG"},
  };
  for (const Case& c : cases) EXPECT_EQ(expand_unicode_escapes(c.in), c.out) << c.in;
}

TEST(DwgReader, FilesThatAreNotDrawingsFailWithTheDwgMessage) {
  testing::ScratchFolder dir;
  const std::string cases[] = {dir.write("text.dwg", "hello, this is no drawing"),
                               dir.write("truncated.dwg", "AC1015\0\0\0"), dir.path("missing.dwg")};
  for (const std::string& path : cases) {
    try {
      read_dwg_file(path);
      ADD_FAILURE() << path << " was read";
    } catch (const ConversionError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("DWG 图纸读取失败：", 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace velloran::engine::dwg
