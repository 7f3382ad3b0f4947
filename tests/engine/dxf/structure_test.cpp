// The reader's handling of the file's structure: ASCII and binary forms,
// versions, header variables, tables, blocks, layouts and where entities go.
#include <gtest/gtest.h>

#include "engine/dxf/reader.h"
#include "engine/errors.h"
#include "engine/support/dxf_fixture.h"

namespace velloran::engine::dxf {
namespace {

using test::DxfTags;

// Builds an R12-style LINE with no handle, owner or subclass markers; only the layer and start x
// vary (start y 2, end at (3, 4)), so tests find a particular line by its start x, such as the
// door block's line at x 100.
DxfTags line(std::string layer, std::string x1) {
  return {{0, "LINE"}, {8, std::move(layer)}, {10, std::move(x1)}, {20, "2"}, {30, "0"},
          {11, "3"},   {21, "4"},             {31, "0"}};
}

// One small R2000 document with tables, a block and model and paper space
// entities, used by several tests in both encodings.
DxfTags r2000_document(const std::string& acadver = "AC1015") {
  // No $EXTMAX is given, so extmax must stay empty while extmin is set; $TILEMODE 0 is what makes
  // paper space the active layout in the expectations below.
  DxfTags header = {{9, "$DWGCODEPAGE"}, {3, "ANSI_1252"}, {9, "$LTSCALE"}, {40, "2.5"},
                    {9, "$TILEMODE"},    {70, "0"},        {9, "$EXTMIN"},  {10, "-1"},
                    {20, "-2"},          {30, "0"},        {9, "$INSUNITS"}, {70, "4"},
                    {9, "$LWDISPLAY"},   {290, "1"},       {9, "$PDMODE"},  {70, "35"}};
  // One layer "Walls" whose values each drive an expectation: flag 70 of 1 is read as frozen, the
  // negative colour -3 as off, 290 of 0 as not plotted, and 420 of 16711680 as the RGB 0xFF0000.
  DxfTags tables =
      test::dxf_table("LAYER", {{0, "LAYER"}, {5, "10"}, {100, "AcDbSymbolTableRecord"}, {100, "AcDbLayerTableRecord"},
                                {2, "Walls"}, {70, "1"}, {62, "-3"}, {6, "DASHED"}, {290, "0"}, {370, "50"},
                                {420, "16711680"}}) +
      test::dxf_table("BLOCK_RECORD", {{0, "BLOCK_RECORD"}, {5, "1F"}, {2, "*Model_Space"}, {340, "22"},
                                       {0, "BLOCK_RECORD"}, {5, "1B"}, {2, "*Paper_Space"}, {340, "1E"},
                                       {0, "BLOCK_RECORD"}, {5, "2A"}, {2, "Door"}});
  // The block's owner 2A is the "Door" record, and its base point (5, 6) is checked through
  // base_point.x.
  DxfTags blocks = {{0, "BLOCK"}, {5, "2B"}, {330, "2A"}, {100, "AcDbEntity"}, {8, "0"}, {100, "AcDbBlockBegin"},
                    {2, "Door"},  {70, "0"}, {10, "5"},   {20, "6"},           {30, "0"}, {3, "Door"}};
  // Gives the block exactly one entity, the line starting at x 100.
  blocks = blocks + line("0", "100") + DxfTags{{0, "ENDBLK"}, {5, "2C"}};
  // The LINE names record 1F (*Model_Space) as owner; the CIRCLE names 1B (*Paper_Space) and also
  // carries 67=1, so it must land in paper space.
  DxfTags entities = DxfTags{{0, "LINE"}, {5, "30"}, {330, "1F"}, {100, "AcDbEntity"}, {8, "Walls"},
                             {100, "AcDbLine"}, {10, "1"}, {20, "2"}, {30, "0"}, {11, "3"}, {21, "4"}, {31, "0"}} +
                     DxfTags{{0, "CIRCLE"}, {5, "31"}, {330, "1B"}, {100, "AcDbEntity"}, {67, "1"}, {8, "0"},
                             {100, "AcDbCircle"}, {10, "0"}, {20, "0"}, {30, "0"}, {40, "7"}};
  // The first 330 is the owner. Plot settings give margins as 40 left, 41 bottom, 42 right and 43
  // top, paper size as 44/45 and rotation as 73. After AcDbLayout, 71 is the tab order and 10/11
  // the limits, 14/15 the extents. The closing 330 1B ties the layout to the paper space record.
  DxfTags objects = {{0, "LAYOUT"},       {5, "1E"},  {330, "1A"},  {100, "AcDbPlotSettings"},
                     {1, "setup"},        {2, "none_device"}, {4, "ISO_A3_(420.00_x_297.00_MM)"},
                     {40, "7.5"},         {41, "20"}, {42, "7.5"},  {43, "20"},
                     {44, "420"},         {45, "297"}, {73, "1"},   {100, "AcDbLayout"},
                     {1, "Layout1"},      {70, "1"},  {71, "1"},    {10, "0"},
                     {20, "0"},           {11, "420"}, {21, "297"}, {14, "1"},
                     {24, "2"},           {34, "0"},  {15, "3"},    {25, "4"},
                     {35, "0"},           {330, "1B"}};
  return test::dxf_document(acadver, header, tables, blocks, entities, objects);
}

// Shared checks for r2000_document, so every encoding and version is held to the same result;
// acadver is the only value that varies.
void expect_r2000_document(const Drawing& d, const std::string& acadver = "AC1015") {
  EXPECT_EQ(d.header.acadver, acadver);
  EXPECT_EQ(d.header.codepage, "ANSI_1252");
  EXPECT_DOUBLE_EQ(d.header.ltscale, 2.5);
  EXPECT_FALSE(d.header.tilemode);
  ASSERT_TRUE(d.header.extmin.has_value());
  EXPECT_DOUBLE_EQ(d.header.extmin->y, -2);
  // Absent because the header sets only $EXTMIN.
  EXPECT_FALSE(d.header.extmax.has_value());
  EXPECT_EQ(d.header.insunits, 4);
  EXPECT_TRUE(d.header.lwdisplay);
  EXPECT_EQ(d.header.pdmode, 35);

  // Looked up in upper case while the stored name keeps the file's spelling, so layer lookup must
  // ignore case.
  const Layer* walls = d.layer("WALLS");
  ASSERT_NE(walls, nullptr);
  EXPECT_EQ(walls->name, "Walls");
  EXPECT_TRUE(walls->off);
  // The sign of the colour is kept in aci even though it also switches the layer off.
  EXPECT_EQ(walls->color.aci, -3);
  EXPECT_EQ(walls->color.rgb, 0xFF0000u);
  EXPECT_TRUE(walls->frozen);
  EXPECT_FALSE(walls->plot);
  EXPECT_EQ(walls->lineweight, 50);
  EXPECT_EQ(walls->linetype, "DASHED");

  // A lower-case lookup finds the block stored as "Door".
  const Block* door = d.block("door");
  ASSERT_NE(door, nullptr);
  EXPECT_EQ(door->name, "Door");
  EXPECT_DOUBLE_EQ(door->base_point.x, 5);
  ASSERT_EQ(door->entities.size(), 1u);
  EXPECT_DOUBLE_EQ(std::get<LineEnt>(door->entities[0].geometry).start.x, 100);

  // Only the model-space LINE is here; the CIRCLE owned by 1B must not leak into model space.
  ASSERT_NE(d.model_space(), nullptr);
  ASSERT_EQ(d.model_space()->entities.size(), 1u);
  EXPECT_EQ(d.model_space()->entities[0].props.layer, "Walls");
  EXPECT_EQ(d.model_space()->entities[0].props.handle, "30");
  const Block* paper = d.block("*Paper_Space");
  ASSERT_NE(paper, nullptr);
  ASSERT_EQ(paper->entities.size(), 1u);
  EXPECT_DOUBLE_EQ(std::get<CircleEnt>(paper->entities[0].geometry).radius, 7);

  ASSERT_EQ(d.layouts.size(), 1u);
  const Layout& l = d.layouts[0];
  EXPECT_EQ(l.name, "Layout1");
  // The layout's block_record is the name, as written, of the record whose handle 1B follows
  // AcDbLayout.
  EXPECT_EQ(l.block_record, "*Paper_Space");
  EXPECT_EQ(l.tab_order, 1);
  EXPECT_EQ(l.paper_name, "ISO_A3_(420.00_x_297.00_MM)");
  EXPECT_EQ(l.plotter, "none_device");
  EXPECT_DOUBLE_EQ(l.paper_size_mm.x, 420);
  EXPECT_DOUBLE_EQ(l.paper_size_mm.y, 297);
  EXPECT_DOUBLE_EQ(l.margin_left, 7.5);
  EXPECT_DOUBLE_EQ(l.margin_bottom, 20);
  EXPECT_DOUBLE_EQ(l.margin_right, 7.5);
  EXPECT_DOUBLE_EQ(l.margin_top, 20);
  EXPECT_EQ(l.plot_rotation, 1);
  EXPECT_DOUBLE_EQ(l.limits_max.x, 420);
  // Extents min y comes from code 24 (2); extents max x comes from code 15 (3).
  EXPECT_DOUBLE_EQ(l.extents_min.y, 2);
  EXPECT_DOUBLE_EQ(l.extents_max.x, 3);
  // Upper case, unlike the layout's block_record, because $TILEMODE 0 selects the paper-space
  // block by its canonical name.
  EXPECT_EQ(d.active_layout_block, "*PAPER_SPACE");
}

// One tag list written four ways must read back identically.
TEST(DxfStructure, AsciiAndBothBinaryFormsReadTheSame) {
  const DxfTags doc = r2000_document();
  {
    SCOPED_TRACE("ASCII, LF");
    expect_r2000_document(read_dxf(test::ascii_dxf(doc)));
  }
  {
    SCOPED_TRACE("ASCII, CR LF");
    expect_r2000_document(read_dxf(test::ascii_dxf(doc, "\r\n")));
  }
  {
    // Per the trace labels, binary_dxf defaults to two-byte group codes, and passing true selects
    // one-byte codes.
    SCOPED_TRACE("binary, two-byte codes");
    expect_r2000_document(read_dxf(test::binary_dxf(doc)));
  }
  {
    SCOPED_TRACE("binary, one-byte codes");
    expect_r2000_document(read_dxf(test::binary_dxf(doc, true)));
  }
}

TEST(DxfStructure, LaterVersionsShareTheR2000Structure) {
  // Each version string goes into $ACADVER and must come back unchanged in header.acadver.
  for (const std::string v : {"AC1018", "AC1021", "AC1024", "AC1027", "AC1032"}) {
    SCOPED_TRACE(v);
    const DxfTags doc = r2000_document(v);
    expect_r2000_document(read_dxf(test::ascii_dxf(doc)), v);
    expect_r2000_document(read_dxf(test::binary_dxf(doc)), v);
  }
}

// The only record, "*U", has handle 1F, so the owner 330 1F names no known space. Placement then
// rests on group 67 alone: the line without it goes to model space, the one with 67=1 goes to
// paper space, and no "*U" block appears.
TEST(DxfStructure, EntitiesOwnedByAnOddlyNamedRecordFallBackToTheirSpaceFlag) {
  // Some converters name the model space record "*U" and keep its true name
  // in extended data; the ENTITIES section only holds model and paper space.
  DxfTags tables = test::dxf_table("BLOCK_RECORD", {{0, "BLOCK_RECORD"}, {5, "1F"}, {2, "*U"}, {1001, "X"},
                                                    {1000, "*MODEL_SPACE"}});
  DxfTags entities = DxfTags{{0, "LINE"}, {330, "1F"}, {100, "AcDbEntity"}, {8, "M"}, {100, "AcDbLine"}} +
                     DxfTags{{0, "LINE"}, {330, "1F"}, {100, "AcDbEntity"}, {67, "1"}, {8, "P"},
                             {100, "AcDbLine"}};
  // There is no paper space record, yet the expectations require a *Paper_Space block to exist for
  // the second line.
  const Drawing d = read_dxf(test::ascii_dxf(test::dxf_document("AC1014", {}, tables, {}, entities)));
  ASSERT_EQ(d.model_space()->entities.size(), 1u);
  EXPECT_EQ(d.model_space()->entities[0].props.layer, "M");
  ASSERT_NE(d.block("*Paper_Space"), nullptr);
  EXPECT_EQ(d.block("*Paper_Space")->entities.size(), 1u);
  EXPECT_EQ(d.block("*U"), nullptr);
}

TEST(DxfStructure, R12FilesRoutePaperSpaceByFlagAndBlocksByName) {
  // The R12 BLOCKS section holds a "$MODEL_SPACE" block and a block "B1" with flag 2 whose only
  // entity is the line at x 9.
  DxfTags blocks = {{0, "BLOCK"}, {8, "0"}, {2, "$MODEL_SPACE"}, {70, "0"}, {10, "0"}, {20, "0"},
                    {0, "ENDBLK"}, {0, "BLOCK"}, {8, "0"}, {2, "B1"}, {70, "2"}, {10, "1"}, {20, "1"}};
  blocks = blocks + line("0", "9") + DxfTags{{0, "ENDBLK"}, {8, "0"}};
  // With no owner handles, the middle LINE goes to paper space only through 67=1; the lines on
  // layers A and C keep their file order in model space.
  DxfTags entities = line("A", "1") + DxfTags{{0, "LINE"}, {67, "1"}, {8, "B"}, {10, "5"}, {20, "5"},
                                              {11, "6"},   {21, "6"}} +
                     line("C", "2");
  for (const bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "ASCII");
    const DxfTags doc = test::dxf_document("AC1009", {}, {}, blocks, entities);
    // The binary variant uses one-byte group codes.
    const Drawing d = read_dxf(binary ? test::binary_dxf(doc, true) : test::ascii_dxf(doc));
    ASSERT_EQ(d.model_space()->entities.size(), 2u);
    EXPECT_EQ(d.model_space()->entities[0].props.layer, "A");
    EXPECT_EQ(d.model_space()->entities[1].props.layer, "C");
    ASSERT_NE(d.block("*PAPER_SPACE"), nullptr);
    ASSERT_EQ(d.block("*PAPER_SPACE")->entities.size(), 1u);
    EXPECT_EQ(d.block("*PAPER_SPACE")->entities[0].props.layer, "B");
    // "b1" finds the block named "B1", and its flag 2 is kept.
    ASSERT_NE(d.block("b1"), nullptr);
    EXPECT_EQ(d.block("b1")->flags, 2);
    EXPECT_EQ(d.block("b1")->entities.size(), 1u);
    // No $TILEMODE is present, so model space is active by default.
    EXPECT_EQ(d.active_layout_block, "*MODEL_SPACE");
  }
}

TEST(DxfStructure, FilesWithoutHeaderOrVersionAreRead) {
  // Neither case has a version; the second has no HEADER section and no EOF tag either.
  const DxfTags cases[] = {
      test::dxf_document("", {}, {}, {}, line("A", "1")),
      // Only an ENTITIES section and no EOF: some writers stop there.
      test::dxf_section("ENTITIES", line("A", "1")),
  };
  for (const DxfTags& doc : cases) {
    const Drawing d = read_dxf(test::ascii_dxf(doc));
    EXPECT_EQ(d.header.acadver, "");
    ASSERT_EQ(d.model_space()->entities.size(), 1u);
    // A missing $TILEMODE is taken as 1.
    EXPECT_TRUE(d.header.tilemode);
    EXPECT_EQ(d.active_layout_block, "*MODEL_SPACE");
  }
}

TEST(DxfStructure, UnknownSectionsTablesObjectsAndEntitiesAreSkipped) {
  // The APPID table, an unknown table, a 3DSOLID, an unknown entity class, CLASSES and
  // THUMBNAILIMAGE sections before the document, and a DICTIONARY object must all be passed over.
  // Only the line on layer A remains in model space.
  DxfTags tables = test::dxf_table("APPID", {{0, "APPID"}, {2, "ACAD"}, {70, "0"}}) +
                   test::dxf_table("NEWTABLE", {{0, "NEWENTRY"}, {2, "X"}, {10, "1"}});
  DxfTags entities = DxfTags{{0, "3DSOLID"}, {8, "Z"}, {1, "opaque"}, {10, "5"}} + line("A", "1") +
                     DxfTags{{0, "PROXY_THING"}, {10, "0"}};
  DxfTags doc = test::dxf_section("CLASSES", {{0, "CLASS"}, {1, "X"}, {2, "Y"}}) +
                test::dxf_section("THUMBNAILIMAGE", {{90, "3"}, {310, "0102FF"}}) +
                test::dxf_document("AC1018", {}, tables, {}, entities, {{0, "DICTIONARY"}, {3, "A"}, {350, "1"}});
  for (const bool binary : {false, true}) {
    const Drawing d = read_dxf(binary ? test::binary_dxf(doc) : test::ascii_dxf(doc));
    ASSERT_EQ(d.model_space()->entities.size(), 1u);
    EXPECT_EQ(d.model_space()->entities[0].props.layer, "A");
  }
}

TEST(DxfStructure, TablesFillLinetypesStylesAndDimensionStyles) {
  // A linetype with four elements (73=4) and a total length of 2. Its last element is complex
  // (74=2), so shape fields 75, 340, 46 and 9 follow it; only the 49 lengths are kept as elements.
  DxfTags tables =
      test::dxf_table("LTYPE", {{0, "LTYPE"}, {2, "DASHDOT"}, {3, "Dash dot __ . __"}, {72, "65"}, {73, "4"},
                                {40, "2"},    {49, "1.2"},     {74, "0"},                {49, "-0.3"}, {74, "0"},
                                {49, "0"},    {74, "0"},       {49, "-0.5"},             {74, "2"},    {75, "0"},
                                {340, "11"},  {46, "0.1"},     {9, "GAS"}}) +
      test::dxf_table("STYLE", {{0, "STYLE"}, {5, "40"},  {2, "Notes"}, {70, "4"},    {40, "3.5"},
                                {41, "0.8"},   {50, "15"}, {3, "simsun.ttf"}, {4, "gbcbig.shx"},
                                {1001, "ACAD"}, {1000, "SimSun"}, {1071, "50331648"}}) +
      test::dxf_table("DIMSTYLE", {{0, "DIMSTYLE"}, {105, "50"}, {2, "ISO-25"}, {40, "10"}, {41, "2.5"}});
  const Drawing d = read_dxf(test::ascii_dxf(test::dxf_document("AC1018", {}, tables, {}, {})));
  // A lower-case name finds the linetype "DASHDOT".
  const Linetype* lt = d.linetype("dashdot");
  ASSERT_NE(lt, nullptr);
  EXPECT_EQ(lt->description, "Dash dot __ . __");
  EXPECT_DOUBLE_EQ(lt->total_length, 2);
  // The zero-length dot and the complex element's -0.5 both stay in order.
  EXPECT_EQ(lt->elements, (std::vector<double>{1.2, -0.3, 0, -0.5}));
  const TextStyle* st = d.text_style("NOTES");
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->font_file, "simsun.ttf");
  EXPECT_EQ(st->big_font_file, "gbcbig.shx");
  EXPECT_EQ(st->family, "SimSun");
  EXPECT_TRUE(st->bold);
  EXPECT_TRUE(st->italic);
  EXPECT_TRUE(st->vertical);
  EXPECT_DOUBLE_EQ(st->fixed_height, 3.5);
  EXPECT_DOUBLE_EQ(st->width_factor, 0.8);
  EXPECT_DOUBLE_EQ(st->oblique_deg, 15);
  // dim_styles is a map keyed by the exact name, checked with count before at.
  ASSERT_EQ(d.dim_styles.count("ISO-25"), 1u);
  EXPECT_DOUBLE_EQ(d.dim_styles.at("ISO-25").arrow_size, 2.5);
  EXPECT_DOUBLE_EQ(d.dim_styles.at("ISO-25").scale, 10);
}

TEST(DxfStructure, AttributesBelongToTheirInsertUntilSeqend) {
  // With 66=1 the INSERT is followed by attributes. Scale is 41/42 (2, 3), rotation 50, a 2-column
  // by 3-row array from 70/71, spacing 44/45. The first ATTRIB has flag 70=1, read as invisible;
  // the second has valign 74=2. SEQEND closes the list.
  DxfTags entities = {{0, "INSERT"}, {8, "0"},   {66, "1"},  {2, "Door"},  {10, "1"},  {20, "2"},
                      {41, "2"},     {42, "3"},  {50, "30"}, {70, "2"},    {71, "3"},  {44, "10"},
                      {45, "20"},    {0, "ATTRIB"}, {8, "Tags"}, {62, "1"}, {10, "1"}, {20, "2"},
                      {40, "2.5"},   {1, "D-01"}, {2, "NO"},  {70, "1"},   {0, "ATTRIB"}, {8, "0"},
                      {10, "0"},     {20, "0"},   {1, "Oak"}, {2, "WOOD"}, {74, "2"},  {0, "SEQEND"},
                      {8, "0"}};
  entities = entities + line("After", "0");
  const Drawing d = read_dxf(test::ascii_dxf(test::dxf_document("AC1009", {}, {}, {}, entities)));
  // The ATTRIBs and SEQEND are not separate entities, and the line after SEQEND is an ordinary
  // model-space entity rather than part of the insert.
  ASSERT_EQ(d.model_space()->entities.size(), 2u);
  const auto& ins = std::get<InsertEnt>(d.model_space()->entities[0].geometry);
  EXPECT_EQ(ins.block, "Door");
  EXPECT_DOUBLE_EQ(ins.scale.y, 3);
  EXPECT_DOUBLE_EQ(ins.rotation_deg, 30);
  EXPECT_EQ(ins.columns, 2);
  EXPECT_EQ(ins.rows, 3);
  EXPECT_DOUBLE_EQ(ins.column_spacing, 10);
  EXPECT_DOUBLE_EQ(ins.row_spacing, 20);
  ASSERT_EQ(ins.attribs.size(), 2u);
  EXPECT_EQ(ins.attribs[0].tag, "NO");
  EXPECT_EQ(ins.attribs[0].text.text, "D-01");
  EXPECT_TRUE(ins.attribs[0].invisible);
  // attrib_props runs parallel to attribs: each attribute keeps its own layer and colour.
  ASSERT_EQ(ins.attrib_props.size(), 2u);
  EXPECT_EQ(ins.attrib_props[0].layer, "Tags");
  EXPECT_EQ(ins.attrib_props[0].color.aci, 1);
  EXPECT_EQ(ins.attrib_props[1].layer, "0");
  EXPECT_EQ(ins.attribs[1].text.text, "Oak");
  EXPECT_EQ(ins.attribs[1].text.valign, 2);
  EXPECT_EQ(d.model_space()->entities[1].props.layer, "After");
}

TEST(DxfStructure, EmbeddedMtextOfAnAttributeGivesItsText) {
  // The ATTRIB's own 1 is empty. After the 101 "Embedded Object" marker, the embedded text's 3
  // chunk and 1 tail are joined in file order to give "first second".
  DxfTags entities = {{0, "INSERT"},  {66, "1"}, {2, "B"},  {10, "0"}, {20, "0"},
                      {0, "ATTRIB"},  {100, "AcDbEntity"}, {8, "0"}, {100, "AcDbText"}, {10, "0"}, {20, "0"},
                      {40, "1"},      {1, ""},  {100, "AcDbAttribute"}, {280, "0"}, {2, "NOTE"}, {70, "0"},
                      {101, "Embedded Object"}, {10, "0"}, {20, "0"}, {40, "1"}, {3, "first "},
                      {1, "second"},  {0, "SEQEND"}};
  const Drawing d = read_dxf(test::ascii_dxf(test::dxf_document("AC1032", {}, {}, {}, entities)));
  const auto& ins = std::get<InsertEnt>(d.model_space()->entities.at(0).geometry);
  ASSERT_EQ(ins.attribs.size(), 1u);
  EXPECT_EQ(ins.attribs[0].tag, "NOTE");
  EXPECT_EQ(ins.attribs[0].text.text, "first second");
}

TEST(DxfStructure, ModelSpaceIsActiveWhenTilemodeIsOneOrMissing) {
  // Each header variant pairs with the active block it must select.
  const struct {
    DxfTags header;
    std::string expected;
  } cases[] = {
      {{}, "*MODEL_SPACE"},
      {{{9, "$TILEMODE"}, {70, "1"}}, "*MODEL_SPACE"},
      {{{9, "$TILEMODE"}, {70, "0"}}, "*PAPER_SPACE"},
  };
  for (const auto& c : cases) {
    const Drawing d = read_dxf(test::ascii_dxf(test::dxf_document("AC1015", c.header, {}, {}, {})));
    EXPECT_EQ(d.active_layout_block, c.expected);
    // Even with no blocks or entities, both model space and the active layout's block must exist.
    EXPECT_NE(d.model_space(), nullptr);
    EXPECT_NE(d.block(d.active_layout_block), nullptr);
  }
}

TEST(DxfStructure, EntitiesOfOtherLayoutsStayInTheirPaperSpaceBlocks) {
  // A second paper space record, "*Paper_Space0", has handle 60.
  DxfTags tables = test::dxf_table(
      "BLOCK_RECORD", {{0, "BLOCK_RECORD"}, {5, "1F"}, {2, "*Model_Space"}, {0, "BLOCK_RECORD"}, {5, "1B"},
                       {2, "*Paper_Space"}, {0, "BLOCK_RECORD"}, {5, "60"}, {2, "*Paper_Space0"}});
  // The CIRCLE inside that block carries 67=1, yet it must stay in *Paper_Space0 and not move to
  // *Paper_Space.
  DxfTags blocks = DxfTags{{0, "BLOCK"}, {330, "60"}, {100, "AcDbEntity"}, {8, "0"}, {100, "AcDbBlockBegin"},
                           {2, "*Paper_Space0"}, {70, "0"}, {10, "0"}, {20, "0"}} +
                   DxfTags{{0, "CIRCLE"}, {330, "60"}, {100, "AcDbEntity"}, {67, "1"}, {8, "Second"},
                           {100, "AcDbCircle"}, {10, "0"}, {20, "0"}, {40, "1"}, {0, "ENDBLK"}};
  // A second layout with tab order 2, linked to record 60 by its last 330.
  DxfTags objects = {{0, "LAYOUT"}, {5, "61"}, {100, "AcDbPlotSettings"}, {100, "AcDbLayout"},
                     {1, "Second"}, {71, "2"}, {330, "60"}};
  const Drawing d = read_dxf(test::ascii_dxf(test::dxf_document(
      "AC1015", {{9, "$TILEMODE"}, {70, "0"}}, tables, blocks, line("M", "0"), objects)));
  ASSERT_NE(d.block("*PAPER_SPACE0"), nullptr);
  ASSERT_EQ(d.block("*PAPER_SPACE0")->entities.size(), 1u);
  EXPECT_EQ(d.block("*PAPER_SPACE0")->entities[0].props.layer, "Second");
  ASSERT_EQ(d.layouts.size(), 1u);
  EXPECT_EQ(d.layouts[0].block_record, "*Paper_Space0");
  EXPECT_EQ(d.layouts[0].tab_order, 2);
}

TEST(DxfStructure, NumbersInTheFormsWritersUse) {
  // Each case pairs a text form of x and of flag 70 with the expected value. Flag bit 1 means
  // closed: "3" closes, "0" does not, and "1.0" is read as 1.
  const struct {
    std::string x, flags;
    double expected_x;
    bool closed;
  } cases[] = {
      {"1.5", "1", 1.5, true},        {"+1.5", "+1", 1.5, true},   {"  2  ", "  1", 2, true},
      {".5", "0", 0.5, false},        {"-.25", "1.0", -0.25, true}, {"1e3", "3", 1000, true},
      {"-1.5E-2", "0", -0.015, false}, {"7\t", "\t1", 7, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x + " / " + c.flags);
    const DxfTags e = {{0, "LWPOLYLINE"}, {8, "Walls"}, {70, c.flags}, {10, c.x}, {20, "0"}};
    // Lines end in "\r\r\n", so stray carriage returns must be stripped from values.
    const Drawing d = read_dxf(test::ascii_dxf(test::dxf_document("AC1015", {}, {}, {}, e), "\r\r\n"));
    const auto& g = std::get<LwPolylineEnt>(d.model_space()->entities.at(0).geometry);
    EXPECT_DOUBLE_EQ(g.vertices.at(0).point.x, c.expected_x);
    EXPECT_EQ(g.closed, c.closed);
    EXPECT_EQ(d.model_space()->entities.at(0).props.layer, "Walls");
  }
}

TEST(DxfStructure, ReadsAFileFromDiskAndNamesAMissingPath) {
  // A file in the test framework's temporary folder, removed after the first read.
  const std::string path = ::testing::TempDir() + "velloran_dxf_reader_test.dxf";
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string text = test::ascii_dxf(test::dxf_document("AC1015", {}, {}, {}, line("A", "1")));
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  EXPECT_EQ(read_dxf_file(path).model_space()->entities.size(), 1u);
  // After removal, the path no longer exists; the temporary folder itself is a second failing
  // case.
  std::remove(path.c_str());
  for (const std::string& bad : {path, ::testing::TempDir()}) {
    try {
      read_dxf_file(bad);
      ADD_FAILURE() << "no error for " << bad;
    } catch (const ConversionError& e) {
      // Both failures must throw ConversionError naming the path.
      EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace velloran::engine::dxf

namespace velloran::engine::dxf {
namespace {

// A sort table that reverses the file's order in a block, a wipeout among
// the entities: the block is drawn as the table says, entities outside the
// table by their own handles, those without one after their neighbour.
TEST(DxfStructure, TheSortTableSetsTheDrawOrderOfItsBlock) {
  DxfTags tables = test::dxf_table("BLOCK_RECORD", {{0, "BLOCK_RECORD"}, {5, "1F"}, {2, "*Model_Space"},
                                                    {0, "BLOCK_RECORD"}, {5, "2A"}, {2, "B"}});
  // This local lambda hides the file-level line helper and gives each line a handle and model
  // space owner but no coordinates.
  auto line = [](const char* handle, const char* layer) {
    return DxfTags{{0, "LINE"}, {5, handle}, {330, "1F"}, {100, "AcDbEntity"}, {8, layer}, {100, "AcDbLine"}};
  };
  // The wipeout 33 comes fourth and the handle-less line last.
  DxfTags entities = line("30", "first") + line("31", "second") + line("32", "third") +
                     DxfTags{{0, "WIPEOUT"}, {5, "33"}, {330, "1F"}, {100, "AcDbEntity"}, {8, "mask"},
                             {100, "AcDbWipeout"}, {13, "1"}, {23, "1"}} +
                     DxfTags{{0, "LINE"}, {330, "1F"}, {100, "AcDbEntity"}, {8, "no handle"}, {100, "AcDbLine"}};
  // The mask goes under everything; the three lines are reversed.
  DxfTags objects = {{0, "SORTENTSTABLE"}, {5, "40"}, {330, "41"}, {100, "AcDbSortentsTable"}, {330, "1F"},
                     {331, "30"},          {5, "92"}, {331, "31"}, {5, "91"},  {331, "32"},
                     {5, "90"},            {331, "33"}, {5, "1"}};
  // The table's 331/5 pairs give 33 the sort key 1 and 32, 31 and 30 the keys 90, 91 and 92.
  // Sorting by key yields mask, third, second, first, and the handle-less line stays right after
  // the wipeout it followed.
  const Drawing d = read_dxf(test::ascii_dxf(test::dxf_document("AC1015", {}, tables, {}, entities, objects)));
  std::vector<std::string> order;
  for (const Entity& e : d.model_space()->entities) order.push_back(e.props.layer);
  EXPECT_EQ(order, (std::vector<std::string>{"mask", "no handle", "third", "second", "first"}));
}

TEST(DrawOrder, HandlesAreNumbersAndAnEmptyTableChangesNothing) {
  // Handles are read as hexadecimal, so "1F" is 31.
  EXPECT_EQ(handle_value("1F"), 31u);
  // Sixteen hex digits fit exactly in 64 bits.
  EXPECT_EQ(handle_value("ffffffffffffffff"), UINT64_MAX);
  EXPECT_EQ(handle_value(""), std::nullopt);
  EXPECT_EQ(handle_value("12G"), std::nullopt);
  // Seventeen digits overflow 64 bits, so no value is returned, as with an empty or non-hex
  // handle.
  EXPECT_EQ(handle_value("10000000000000000"), std::nullopt);
  Block b;
  // The handles are added in file order A, 2, B.
  for (const char* h : {"A", "2", "B"}) {
    Entity e;
    e.props.handle = h;
    b.entities.push_back(e);
  }
  // With no table entries, the order stays as the file gave it.
  apply_draw_order(b, {});
  EXPECT_EQ(b.entities[1].props.handle, "2");  // file order, not handle order
  // Entity B takes sort key 1 while A and 2 sort by their own values 10 and 2, so the order
  // becomes B (1), 2 (2), A (10).
  apply_draw_order(b, {{0xB, 0x1}});
  std::vector<std::string> order;
  for (const Entity& e : b.entities) order.push_back(e.props.handle);
  EXPECT_EQ(order, (std::vector<std::string>{"B", "2", "A"}));
}

}  // namespace
}  // namespace velloran::engine::dxf
