// The model's list of entity kinds against the readers' entity tables: each
// reader reads every kind or names it as a known gap, each table row becomes
// a kind of the model, and a record of each DXF name becomes the kind its row
// says. What the readers leave out is counted in the report by kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "engine/dwg/reader.h"
#include "engine/dxf/reader.h"
#include "engine/messages.h"
#include "engine/model/entity_kinds.h"
#include "engine/support/dxf_fixture.h"

namespace velloran::engine {
namespace {

using test::DxfTags;

std::set<std::string, std::less<>> kinds_of(const std::vector<ReaderKind>& rows) {
  std::set<std::string, std::less<>> out;
  for (const ReaderKind& r : rows) out.emplace(r.kind);
  return out;
}

TEST(EntityKinds, EveryReaderReadsOrKnowinglySkipsEveryKind) {
  struct Reader {
    const char* name;
    std::vector<ReaderKind> read;
    std::vector<KnownGap> gaps;
  };
  const auto dwg_gaps = dwg::entity_kinds_not_read();
  const Reader readers[] = {
      {"DXF", dxf::entity_kinds_read(), {}},
      {"DWG", dwg::entity_kinds_read(), {dwg_gaps.begin(), dwg_gaps.end()}},
  };
  for (const Reader& reader : readers) {
    const auto read = kinds_of(reader.read);
    for (const EntityKind& kind : kEntityKinds) {
      const bool is_read = read.count(kind.name) != 0;
      const bool is_gap = std::any_of(reader.gaps.begin(), reader.gaps.end(),
                                      [&](const KnownGap& g) { return g.kind == kind.name; });
      EXPECT_TRUE(is_read != is_gap) << reader.name << " " << kind.name
                                     << (is_read ? ": read and listed as a gap" : ": neither read nor a known gap");
    }
    // Every row and every gap names a kind of the model.
    for (const ReaderKind& row : reader.read) {
      EXPECT_TRUE(is_entity_kind(row.kind)) << reader.name << " " << row.name << " -> " << row.kind;
    }
    for (const KnownGap& gap : reader.gaps) {
      EXPECT_TRUE(is_entity_kind(gap.kind)) << reader.name << " gap " << gap.kind;
      EXPECT_FALSE(gap.why.empty()) << reader.name << " gap " << gap.kind;
    }
  }
}

TEST(EntityKinds, TheDwgReaderKnowsItsGaps) {
  std::set<std::string> gaps;
  for (const KnownGap& g : dwg::entity_kinds_not_read()) gaps.emplace(g.kind);
  EXPECT_EQ(gaps, (std::set<std::string>{"ACAD_TABLE", "MULTILEADER"}));
}

TEST(EntityKinds, KindNamesTellGeometriesApart) {
  struct Case {
    Geometry geometry;
    std::string_view kind;
  };
  SolidEnt face;
  face.kind = SolidEnt::Kind::Face3D;
  SolidEnt trace;
  trace.kind = SolidEnt::Kind::Trace;
  AttribEnt attdef;
  attdef.is_definition = true;
  BlockRefEnt table;
  table.kind = "ACAD_TABLE";
  BlockRefEnt dimension;
  dimension.kind = "DIMENSION";
  PolylineEnt mesh;
  mesh.subdivision_mesh = true;
  const Case cases[] = {
      {LineEnt{}, "LINE"},       {SolidEnt{}, "SOLID"},     {face, "3DFACE"},       {trace, "TRACE"},
      {XLineEnt{}, "XLINE"},     {XLineEnt{{}, {}, true}, "RAY"}, {AttribEnt{}, "ATTRIB"}, {attdef, "ATTDEF"},
      {table, "ACAD_TABLE"},     {dimension, "DIMENSION"},  {MLeaderEnt{}, "MULTILEADER"}, {ViewportEnt{}, "VIEWPORT"},
      {PolylineEnt{}, "POLYLINE"},  {mesh, "MESH"},
  };
  for (const Case& c : cases) EXPECT_EQ(kind_name(c.geometry), c.kind);
}

Drawing read_entities(const DxfTags& entities, Report* report = nullptr) {
  return dxf::read_dxf(test::ascii_dxf(test::dxf_document("AC1018", {}, {}, {}, entities)), report);
}

// A bare record of each name in the DXF reader's table becomes an entity of
// the kind the row names.
TEST(EntityKinds, EachDxfRecordBecomesTheKindItsRowNames) {
  for (const ReaderKind& row : dxf::entity_kinds_read()) {
    DxfTags entities;
    std::string_view expected = row.kind;
    if (row.name == "VERTEX" || row.name == "SEQEND") {
      entities = {{0, "POLYLINE"}, {8, "0"}, {66, "1"}, {0, "VERTEX"}, {8, "0"}, {0, "SEQEND"}, {8, "0"}};
    } else if (row.name == "ATTRIB") {
      entities = {{0, "INSERT"}, {8, "0"}, {66, "1"}, {2, "B"}, {0, "ATTRIB"}, {8, "0"}, {1, "v"}, {2, "T"},
                  {0, "SEQEND"}, {8, "0"}};
      expected = "INSERT";  // the attribute is held by its INSERT
    } else {
      entities = {{0, std::string(row.name)}, {8, "0"}};
    }
    Report report;
    const Drawing d = read_entities(entities, &report);
    ASSERT_NE(d.model_space(), nullptr);
    const auto& list = d.model_space()->entities;
    ASSERT_EQ(list.size(), 1u) << row.name;
    EXPECT_EQ(kind_name(list.front()), expected) << row.name;
    EXPECT_TRUE(report.empty()) << row.name << ": " << report.summary_line();
    if (row.name == "ATTRIB") {
      ASSERT_EQ(std::get<InsertEnt>(list.front().geometry).attribs.size(), 1u);
    }
  }
}

TEST(EntityKinds, TheDxfReaderCountsWhatItLeavesOutByKind) {
  const DxfTags entities = {{0, "HELIX"}, {8, "0"}, {0, "LINE"}, {8, "0"}, {0, "ACAD_PROXY_ENTITY"}, {8, "0"},
                            {0, "HELIX"}, {8, "0"}, {0, "3DSOLID"}, {8, "0"}, {0, "ACAD_PROXY_ENTITY"}, {8, "0"},
                            {0, "ACAD_PROXY_ENTITY"}, {8, "0"}};
  Report report;
  const Drawing d = read_entities(entities, &report);
  EXPECT_EQ(d.model_space()->entities.size(), 1u);
  EXPECT_EQ(report.count("entity.HELIX"), 2u);
  EXPECT_EQ(report.count("entity.3DSOLID"), 1u);
  EXPECT_EQ(report.count(kReportProxy), 3u);
  EXPECT_EQ(report.summary_line(), "未绘制：HELIX 2 个，代理对象 3 个，3DSOLID 1 个。");
}

}  // namespace
}  // namespace velloran::engine
