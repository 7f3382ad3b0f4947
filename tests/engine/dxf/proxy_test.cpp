// Proxy entities and custom entities in DXF: their graphics (group 310
// chunks after the 92 or 160 size) drawn in model space, paper space and
// blocks, through the reader and through a whole conversion to PDF.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/convert.h"
#include "engine/dxf/reader.h"
#include "engine/support/dxf_fixture.h"
#include "engine/support/external_tool.h"

namespace velloran::engine::dxf {
namespace {

using engine::testing::run_tool;
using engine::testing::ScratchFolder;
using engine::testing::tool_available;
using test::DxfTags;

std::string u32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}
std::string pt(double x, double y, double z = 0) {
  std::string s;
  for (double d : {x, y, z}) {
    std::uint64_t v;
    std::memcpy(&v, &d, 8);
    for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  return s;
}
std::string f64(double d) { return pt(d, 0).substr(0, 8); }
std::string record(std::uint32_t type, const std::string& data) {
  return u32(static_cast<std::uint32_t>(8 + data.size())) + u32(type) + data;
}
std::string stream(const std::vector<std::string>& records) {
  std::string body;
  for (const auto& r : records) body += r;
  return u32(static_cast<std::uint32_t>(8 + body.size())) + u32(static_cast<std::uint32_t>(records.size())) + body;
}
// A square with a label at (x, y): a polygon and a text record, after a
// layer record naming the table's second layer.
std::string square_with_label(double x, double y, const std::string& label) {
  std::string text = label;
  text.push_back('\0');
  while (text.size() % 4) text.push_back('\0');
  return stream({record(16, u32(1)),
                 record(7, u32(4) + pt(x, y) + pt(x + 10, y) + pt(x + 10, y + 10) + pt(x, y + 10)),
                 record(10, pt(x + 1, y + 1) + pt(0, 0, 1) + pt(1, 0) + f64(2.5) + f64(1) + f64(0) + text)});
}

std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}
// The size tag and the stream in chunks of 20 bytes, as CAD programs split it.
DxfTags graphics_tags(int size_code, const std::string& bytes, std::size_t declared = 0) {
  DxfTags t{{size_code, std::to_string(declared ? declared : bytes.size())}};
  for (std::size_t i = 0; i < bytes.size(); i += 20) t.push_back({310, hex(std::string_view(bytes).substr(i, 20))});
  return t;
}
DxfTags proxy(const std::string& handle, const std::string& owner, const std::string& layer, const DxfTags& graphics,
              bool paper = false) {
  DxfTags t{{0, "ACAD_PROXY_ENTITY"}, {5, handle}, {330, owner}, {100, "AcDbEntity"}};
  if (paper) t.push_back({67, "1"});
  t = t + DxfTags{{8, layer}, {62, "1"}, {370, "30"}, {100, "AcDbProxyEntity"}, {90, "498"}, {91, "500"},
                  {95, "0"}, {70, "0"}};
  // The object's own data follows its graphics in chunks of its own.
  return t + graphics + DxfTags{{93, "64"}, {310, "00112233445566778899AABBCCDDEEFF"}, {330, "0"}};
}

DxfTags document(const DxfTags& model_entities) {
  const DxfTags tables =
      test::dxf_table("LAYER", {{0, "LAYER"}, {5, "10"}, {2, "0"}, {70, "0"}, {62, "7"},
                                {0, "LAYER"}, {5, "11"}, {2, "WALLS"}, {70, "0"}, {62, "2"},
                                {0, "LAYER"}, {5, "12"}, {2, "P"}, {70, "0"}, {62, "3"}}) +
      test::dxf_table("BLOCK_RECORD", {{0, "BLOCK_RECORD"}, {5, "1F"}, {2, "*Model_Space"},
                                       {0, "BLOCK_RECORD"}, {5, "1B"}, {2, "*Paper_Space"},
                                       {0, "BLOCK_RECORD"}, {5, "2A"}, {2, "Win"}});
  const DxfTags blocks = DxfTags{{0, "BLOCK"}, {5, "2B"}, {330, "2A"}, {100, "AcDbEntity"}, {8, "0"},
                                 {100, "AcDbBlockBegin"}, {2, "Win"}, {70, "0"}, {10, "0"}, {20, "0"}, {30, "0"}} +
                         proxy("2D", "2A", "0", graphics_tags(92, square_with_label(0, 0, "BLOCKPROXY"))) +
                         DxfTags{{0, "ENDBLK"}, {5, "2C"}, {330, "2A"}};
  return test::dxf_document("AC1018", {}, tables, blocks, model_entities);
}

DxfTags model_entities() {
  const std::string model = square_with_label(0, 0, "MODELPROXY");
  const std::string custom = square_with_label(50, 0, "CUSTOMWALL");
  return proxy("30", "1F", "P", graphics_tags(92, model)) +
         DxfTags{{0, "INSERT"}, {5, "31"}, {330, "1F"}, {100, "AcDbEntity"}, {8, "0"}, {100, "AcDbBlockReference"},
                 {2, "Win"}, {10, "100"}, {20, "0"}, {30, "0"}} +
         // A custom entity of a class the reader does not know, its graphics
         // with its common properties (R2010's 160 size).
         DxfTags{{0, "TCH_WALL"}, {5, "32"}, {330, "1F"}, {100, "AcDbEntity"}, {8, "P"}} +
         graphics_tags(160, custom) + DxfTags{{100, "TDbWall"}, {92, "7"}, {10, "0"}, {20, "0"}} +
         // One without graphics, a proxy without graphics, a proxy whose
         // graphics are cut short, and one in paper space.
         DxfTags{{0, "TCH_AXIS"}, {5, "33"}, {330, "1F"}, {100, "AcDbEntity"}, {8, "P"}, {100, "TDbAxis"}} +
         proxy("34", "1F", "P", {}) +
         // A kind of the CAD program's own whose graphics draw nothing.
         DxfTags{{0, "LIGHT"}, {5, "37"}, {330, "1F"}, {100, "AcDbEntity"}, {8, "P"}} + graphics_tags(92, stream({})) +
         DxfTags{{100, "AcDbLight"}, {1, "Light1"}} +
         proxy("35", "1F", "P", graphics_tags(92, model.substr(0, 40), model.size())) +
         proxy("36", "1B", "P", graphics_tags(92, square_with_label(0, 0, "PAPERPROXY")), true);
}

std::vector<std::string> texts(const Block& b) {
  std::vector<std::string> out;
  for (const Entity& e : b.entities) {
    if (const auto* t = std::get_if<TextEnt>(&e.geometry)) out.push_back(t->text);
  }
  return out;
}

TEST(DxfProxy, GraphicsAreDrawnInModelSpacePaperSpaceAndBlocksWithTheEntitysProperties) {
  const DxfTags doc = document(model_entities());
  for (const bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "ASCII");
    Report report;
    const Drawing d = read_dxf(binary ? test::binary_dxf(doc) : test::ascii_dxf(doc), &report);
    const Block& model = *d.model_space();
    // The proxy's polygon and text, the INSERT, the custom entity's two.
    ASSERT_EQ(model.entities.size(), 5u);
    EXPECT_EQ(texts(model), (std::vector<std::string>{"MODELPROXY", "CUSTOMWALL"}));
    const Entity& square = model.entities[0];
    const auto& pl = std::get<PolylineEnt>(square.geometry);
    EXPECT_TRUE(pl.closed);
    ASSERT_EQ(pl.points.size(), 4u);
    EXPECT_DOUBLE_EQ(pl.points[2].x, 10);
    // The layer record inside names the table's second layer; colour and
    // lineweight stay the entity's.
    EXPECT_EQ(square.props.layer, "WALLS");
    EXPECT_EQ(square.props.color.aci, 1);
    EXPECT_EQ(square.props.lineweight, 30);
    EXPECT_EQ(square.props.handle, "30");

    ASSERT_NE(d.block("Win"), nullptr);
    EXPECT_EQ(texts(*d.block("Win")), std::vector<std::string>{"BLOCKPROXY"});
    ASSERT_NE(d.block("*Paper_Space"), nullptr);
    EXPECT_EQ(texts(*d.block("*Paper_Space")), std::vector<std::string>{"PAPERPROXY"});

    EXPECT_EQ(report.count(kReportProxy), 1u) << report.summary_line();
    EXPECT_EQ(report.count(kReportProxyBad), 1u) << report.summary_line();
    EXPECT_EQ(report.count("entity.TCH_AXIS"), 1u) << report.summary_line();
    EXPECT_EQ(report.count("entity.TCH_WALL"), 0u) << report.summary_line();
    EXPECT_EQ(report.count("entity.LIGHT"), 1u) << report.summary_line();
  }
}

TEST(DxfProxy, ChunksThatAreNotHexadecimalMakeTheProxyBad) {
  DxfTags graphics = graphics_tags(92, square_with_label(0, 0, "X"));
  graphics[2].value = "ZZ" + graphics[2].value.substr(2);
  Report report;
  const Drawing d = read_dxf(test::ascii_dxf(document(proxy("30", "1F", "P", graphics))), &report);
  EXPECT_TRUE(d.model_space()->entities.empty());
  EXPECT_EQ(report.count(kReportProxyBad), 1u) << report.summary_line();
}

TEST(DxfProxy, APlotShowsTheGraphicsOfProxiesInModelSpaceAndInBlocks) {
  if (!tool_available("pdftotext")) GTEST_SKIP() << "pdftotext not installed";
  ScratchFolder dir;
  const std::string source = dir.write("proxy.dxf", test::ascii_dxf(document(model_entities())));
  Report report;
  ASSERT_EQ(convert_cad_to_pdf(source, dir.path("proxy.pdf"), plot::PlotOptions{}, &report), 1u);
  auto text = run_tool({"pdftotext", "-raw", "-enc", "UTF-8", dir.path("proxy.pdf"), "-"});
  ASSERT_TRUE(text);
  for (const char* word : {"MODELPROXY", "BLOCKPROXY", "CUSTOMWALL"}) {
    EXPECT_NE(text->out.find(word), std::string::npos) << word << " in " << text->out;
  }
  EXPECT_NE(report.summary_line().find("图形数据损坏的代理对象 1 个"), std::string::npos) << report.summary_line();
}

}  // namespace
}  // namespace velloran::engine::dxf
