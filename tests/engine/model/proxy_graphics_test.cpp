// The proxy graphics decoder: a stream written here holding every record
// type, checked entity by entity (with nested transforms), then broken and
// hostile streams, which must end as "bad" without a crash.
#include "engine/model/proxy_graphics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

namespace velloran::engine {
namespace {

constexpr double kPi = std::numbers::pi;

std::string u32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}
std::string f64(double d) {
  std::uint64_t v;
  std::memcpy(&v, &d, 8);
  std::string s(8, '\0');
  for (int i = 0; i < 8; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}
std::string pt(double x, double y, double z = 0) { return f64(x) + f64(y) + f64(z); }
std::string padded(std::string s) {
  s.push_back('\0');
  while (s.size() % 4) s.push_back('\0');
  return s;
}
std::string padded16(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  out.append(2, '\0');
  while (out.size() % 4) out.push_back('\0');
  return out;
}

// Writes records and frames them with the stream's size and count.
class Stream {
 public:
  Stream& rec(std::uint32_t type, const std::string& data) {
    body_ += u32(static_cast<std::uint32_t>(8 + data.size())) + u32(type) + data;
    ++count_;
    return *this;
  }
  std::string bytes() const { return u32(static_cast<std::uint32_t>(8 + body_.size())) + u32(count_) + body_; }

 private:
  std::string body_;
  std::uint32_t count_ = 0;
};

// The DWG bit encoding, for the lightweight polyline record.
class BitWriter {
 public:
  void bit(unsigned b) {
    if (n_ % 8 == 0) bytes_.push_back('\0');
    if (b) bytes_.back() = static_cast<char>(bytes_.back() | (0x80 >> (n_ % 8)));
    ++n_;
  }
  void bits(unsigned v, int n) {
    for (int i = n - 1; i >= 0; --i) bit((v >> i) & 1);
  }
  void byte(unsigned char c) { bits(c, 8); }
  void raw_double(double d) {
    for (char c : f64(d)) byte(static_cast<unsigned char>(c));
  }
  void bs(unsigned v) {
    bits(1, 2);  // one byte follows
    byte(static_cast<unsigned char>(v));
  }
  void bs16(unsigned v) {
    bits(0, 2);
    byte(static_cast<unsigned char>(v & 0xFF));
    byte(static_cast<unsigned char>(v >> 8));
  }
  void bl(std::uint32_t v) {
    bits(0, 2);
    for (int i = 0; i < 4; ++i) byte(static_cast<unsigned char>(v >> (8 * i)));
  }
  void bd(double d) {
    if (d == 0) {
      bits(2, 2);
    } else {
      bits(0, 2);
      raw_double(d);
    }
  }
  void dd_default() { bits(0, 2); }
  void dd_full(double d) {
    bits(3, 2);
    raw_double(d);
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  std::size_t n_ = 0;
};

// Record types.
enum : std::uint32_t {
  kExtents = 1, kCircle, kCircle3P, kArc, kArc3P, kPolyline, kPolygon, kMesh, kShell, kText, kText2, kXLine,
  kRay, kColor, kLayer = 16, kLinetype = 18, kMarker, kFill, kTrueColor = 22, kLineweight, kLtscale, kThickness,
  kPlotStyle, kPushClip, kPopClip, kPushMatrix, kPushMatrix2, kPopMatrix, kPolylineNormals, kLwPolyline,
  kMaterial, kMapper, kUnicodeText, kUnicodeText2 = 38
};

std::string matrix(const std::array<double, 16>& m) {
  std::string s;
  for (double v : m) s += f64(v);
  return s;
}

ProxyTables tables() {
  ProxyTables t;
  t.layers = {"0", "WALLS", "WINDOWS"};
  t.linetypes = {"BYBLOCK", "BYLAYER", "CONTINUOUS", "DASHED"};
  t.style_for_font = [](std::string_view font) { return font == "simplex.shx" ? std::string("S1") : std::string(); };
  t.decode_text = [](std::string_view s) { return "<" + std::string(s) + ">"; };
  return t;
}

EntityProps proxy_props() {
  EntityProps p;
  p.handle = "2A";
  p.layer = "PROXY";
  p.color.aci = 5;
  p.linetype = "HIDDEN";
  p.lineweight = 35;
  return p;
}

void near(Vec3 a, Vec3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-9);
  EXPECT_NEAR(a.y, b.y, 1e-9);
  EXPECT_NEAR(a.z, b.z, 1e-9);
}

std::string every_record() {
  BitWriter lw;
  lw.bs16(16 | 512);  // bulges, closed
  lw.bl(3);           // points
  lw.bl(3);           // bulges
  lw.raw_double(0);
  lw.raw_double(0);
  lw.dd_full(4);      // x of the second point
  lw.dd_default();    // y as the first
  lw.dd_default();    // x as the second
  lw.dd_full(3);
  lw.bd(0);
  lw.bd(1);
  lw.bd(0);
  const std::string lwdata = u32(static_cast<std::uint32_t>(lw.bytes().size())) + lw.bytes();

  const std::string text2 = pt(0, 10) + pt(0, 0, 1) + pt(1, 0) + padded("T2") + u32(2) + u32(0) + f64(3) +
                            f64(0.8) + f64(0) + f64(100) + u32(0) + u32(0) + u32(0) + u32(0) + u32(0) +
                            padded("simplex.shx") + padded("");
  const std::string utext2 = pt(0, 20) + pt(0, 0, 1) + pt(1, 0) + padded16(u"门") + u32(1) + u32(0) + f64(2) +
                             f64(1) + f64(0) + f64(100) + u32(0) + u32(0) + u32(0) + u32(0) + u32(0) + u32(0) +
                             u32(0) + u32(0) + u32(0) + padded16(u"SimSun") + padded16(u"simplex.shx") +
                             padded16(u"");
  Stream s;
  s.rec(kExtents, pt(-100, -100) + pt(100, 100))
      .rec(kCircle, pt(1, 2) + f64(3) + pt(0, 0, 1))                                     // 0
      .rec(kLayer, u32(1))
      .rec(kLinetype, u32(3))
      .rec(kColor, u32(3))
      .rec(kLineweight, u32(50))
      .rec(kCircle3P, pt(1, 0) + pt(0, 1) + pt(-1, 0))                                   // 1
      .rec(kArc, pt(0, 0) + f64(2) + pt(0, 0, 1) + pt(0, 1) + f64(kPi / 2) + u32(0))     // 2
      .rec(kArc3P, pt(1, 0) + pt(0, 1) + pt(-1, 0) + u32(0))                             // 3
      .rec(kPolyline, u32(3) + pt(0, 0) + pt(1, 0) + pt(1, 1))                           // 4
      .rec(kPolyline, u32(2) + pt(0, 0) + pt(5, 5))                                      // 5
      .rec(kPolygon, u32(3) + pt(0, 0) + pt(1, 0) + pt(1, 1))                            // 6
      .rec(kFill, u32(1))
      .rec(kTrueColor, u32(0xC2FF0000))
      .rec(kPolygon, u32(4) + pt(0, 0, 2) + pt(4, 0, 2) + pt(4, 3, 2) + pt(0, 3, 2))     // 7
      .rec(kFill, u32(0))
      .rec(kPolylineNormals, u32(2) + pt(0, 0) + pt(0, 7) + pt(0, 0, 1))                 // 8
      .rec(kMesh, u32(2) + u32(2) + pt(0, 0) + pt(1, 0) + pt(0, 1) + pt(1, 1) + u32(0) + u32(0))  // 9
      .rec(kShell, u32(4) + pt(0, 0) + pt(1, 0) + pt(1, 1) + pt(0, 1) + u32(8) + u32(3) + u32(0) + u32(1) +
                       u32(2) + u32(0xFFFFFFFD) + u32(0) + u32(2) + u32(3) + u32(0) + u32(0))  // 10
      .rec(kText, pt(5, 5) + pt(0, 0, 1) + pt(0, 1) + f64(2.5) + f64(1) + f64(0) + padded("AB"))  // 11
      .rec(kUnicodeText, pt(6, 6) + pt(0, 0, 1) + pt(1, 0) + f64(1) + f64(1) + f64(0) + padded16(u"墙"))  // 12
      .rec(kText2, text2)                                                                // 13
      .rec(kUnicodeText2, utext2)                                                        // 14
      .rec(kXLine, pt(0, 0) + pt(0, 2))                                                  // 15
      .rec(kRay, pt(1, 1) + pt(2, 1))                                                    // 16
      .rec(kLwPolyline, lwdata)                                                          // 17
      .rec(kMarker, u32(0))
      .rec(kThickness, f64(0))
      .rec(kPlotStyle, u32(0) + u32(0))
      .rec(kMaterial, u32(0) + u32(0))
      .rec(kMapper, std::string(64, '\0'))
      .rec(kPushClip, std::string(16, '\0'))
      .rec(kPopClip, "")
      .rec(kLtscale, f64(2))
      .rec(kLinetype, u32(0x7FFE))
      // Scale by 2 and move by (10, 0, 0); inside it, a quarter turn.
      .rec(kPushMatrix, matrix({2, 0, 0, 10, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}))
      .rec(kPushMatrix, matrix({0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}))
      .rec(kPolyline, u32(2) + pt(1, 0) + pt(2, 0))                                      // 18
      .rec(kCircle, pt(1, 0) + f64(1) + pt(0, 0, 1))                                     // 19
      .rec(kText, pt(0, 0) + pt(0, 0, 1) + pt(1, 0) + f64(1) + f64(1) + f64(0) + padded("R"))  // 20
      .rec(kPopMatrix, "")
      // A squeeze along y: a circle becomes an ellipse.
      .rec(kPushMatrix, matrix({1, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}))
      .rec(kCircle, pt(0, 0) + f64(2) + pt(0, 0, 1))                                     // 21
      .rec(kPopMatrix, "")
      .rec(kPopMatrix, "")
      .rec(kPushMatrix2, pt(0, 0, -1))
      .rec(kPolyline, u32(2) + pt(1, 0) + pt(1, 1))                                      // 22
      .rec(kPopMatrix, "")
      .rec(kPolyline, u32(2) + pt(1, 0) + pt(2, 0))                                      // 23
      .rec(99, "unknown");
  return s.bytes();
}

TEST(ProxyGraphics, EveryRecordTypeBecomesEntitiesWithTraitsAndNestedTransforms) {
  const ProxyTables t = tables();
  const ProxyGraphicsResult r = decode_proxy_graphics(every_record(), proxy_props(), t);
  ASSERT_EQ(r.status, ProxyGraphicsStatus::drawn);
  const auto& e = r.entities;
  ASSERT_EQ(e.size(), 24u);

  // Before any trait record: the proxy's own properties.
  EXPECT_EQ(e[0].props.layer, "PROXY");
  EXPECT_EQ(e[0].props.linetype, "HIDDEN");
  EXPECT_EQ(e[0].props.color.aci, 5);
  EXPECT_EQ(e[0].props.lineweight, 35);
  EXPECT_EQ(e[0].props.handle, "2A");
  near(std::get<CircleEnt>(e[0].geometry).center, {1, 2, 0});
  EXPECT_DOUBLE_EQ(std::get<CircleEnt>(e[0].geometry).radius, 3);

  // Layer and linetype by their index in the tables, colour, lineweight.
  EXPECT_EQ(e[1].props.layer, "WALLS");
  EXPECT_EQ(e[1].props.linetype, "DASHED");
  EXPECT_EQ(e[1].props.color.aci, 3);
  EXPECT_EQ(e[1].props.lineweight, 50);
  const auto& c3 = std::get<CircleEnt>(e[1].geometry);
  near(c3.center, {0, 0, 0});
  EXPECT_NEAR(c3.radius, 1, 1e-12);

  const auto& arc = std::get<ArcEnt>(e[2].geometry);
  EXPECT_NEAR(arc.radius, 2, 1e-12);
  EXPECT_NEAR(arc.start_deg, 90, 1e-9);
  EXPECT_NEAR(arc.end_deg, 180, 1e-9);
  const auto& arc3 = std::get<ArcEnt>(e[3].geometry);
  EXPECT_NEAR(arc3.radius, 1, 1e-12);
  EXPECT_NEAR(arc3.start_deg, 0, 1e-9);
  EXPECT_NEAR(arc3.end_deg, 180, 1e-9);

  const auto& pl = std::get<PolylineEnt>(e[4].geometry);
  EXPECT_EQ(pl.kind, PolylineEnt::Kind::Polyline3D);
  EXPECT_EQ(pl.points.size(), 3u);
  EXPECT_FALSE(pl.closed);
  near(std::get<LineEnt>(e[5].geometry).end, {5, 5, 0});
  EXPECT_TRUE(std::get<PolylineEnt>(e[6].geometry).closed);

  // A filled polygon: a solid hatch at its plane's height, in true colour.
  const auto& h = std::get<HatchEnt>(e[7].geometry);
  EXPECT_TRUE(h.solid);
  EXPECT_NEAR(h.elevation, 2, 1e-12);
  ASSERT_EQ(h.paths.size(), 1u);
  EXPECT_EQ(h.paths[0].vertices.size(), 4u);
  EXPECT_EQ(e[7].props.color.rgb, 0xFF0000u);
  near(e[7].props.extrusion, {0, 0, 1});

  near(std::get<LineEnt>(e[8].geometry).end, {0, 7, 0});
  const auto& mesh = std::get<PolylineEnt>(e[9].geometry);
  EXPECT_EQ(mesh.kind, PolylineEnt::Kind::PolygonMesh);
  EXPECT_EQ(mesh.mesh_m, 2);
  EXPECT_EQ(mesh.mesh_n, 2);
  const auto& shell = std::get<PolylineEnt>(e[10].geometry);
  EXPECT_EQ(shell.kind, PolylineEnt::Kind::PolyfaceMesh);
  EXPECT_EQ(shell.faces, (std::vector<std::vector<int>>{{1, 2, 3}, {1, 3, 4}}));

  const auto& text = std::get<TextEnt>(e[11].geometry);
  EXPECT_EQ(text.text, "<AB>");  // in the drawing's code page
  near(text.insert, {5, 5, 0});
  EXPECT_NEAR(text.height, 2.5, 1e-12);
  EXPECT_NEAR(text.rotation_deg, 90, 1e-9);
  EXPECT_EQ(std::get<TextEnt>(e[12].geometry).text, "墙");
  const auto& t2 = std::get<TextEnt>(e[13].geometry);
  EXPECT_EQ(t2.text, "<T2>");
  EXPECT_EQ(t2.style, "S1");
  EXPECT_NEAR(t2.width_factor, 0.8, 1e-12);
  EXPECT_NEAR(t2.height, 3, 1e-12);
  const auto& ut2 = std::get<TextEnt>(e[14].geometry);
  EXPECT_EQ(ut2.text, "门");
  EXPECT_EQ(ut2.style, "S1");

  const auto& xl = std::get<XLineEnt>(e[15].geometry);
  EXPECT_FALSE(xl.ray);
  near(xl.direction, {0, 1, 0});
  EXPECT_TRUE(std::get<XLineEnt>(e[16].geometry).ray);

  const auto& lw = std::get<LwPolylineEnt>(e[17].geometry);
  ASSERT_EQ(lw.vertices.size(), 3u);
  EXPECT_TRUE(lw.closed);
  EXPECT_DOUBLE_EQ(lw.vertices[1].point.x, 4);
  EXPECT_DOUBLE_EQ(lw.vertices[1].point.y, 0);
  EXPECT_DOUBLE_EQ(lw.vertices[2].point.x, 4);
  EXPECT_DOUBLE_EQ(lw.vertices[2].point.y, 3);
  EXPECT_DOUBLE_EQ(lw.vertices[1].bulge, 1);

  // Nested transforms: a quarter turn, then scale 2 and move by 10.
  const auto& tl = std::get<LineEnt>(e[18].geometry);
  near(tl.start, {10, 2, 0});
  near(tl.end, {10, 4, 0});
  EXPECT_EQ(e[18].props.linetype, "BYBLOCK");
  EXPECT_DOUBLE_EQ(e[18].props.linetype_scale, 2);
  const auto& tc = std::get<CircleEnt>(e[19].geometry);
  near(tc.center, {10, 2, 0});
  EXPECT_NEAR(tc.radius, 2, 1e-12);
  const auto& tt = std::get<TextEnt>(e[20].geometry);
  near(tt.insert, {10, 0, 0});
  EXPECT_NEAR(tt.height, 2, 1e-12);
  EXPECT_NEAR(tt.rotation_deg, 90, 1e-9);
  EXPECT_NEAR(tt.width_factor, 1, 1e-12);
  // The squeeze inside the outer transform: an ellipse 4 wide, 2 high.
  const auto& el = std::get<EllipseEnt>(e[21].geometry);
  near(el.center, {10, 0, 0});
  EXPECT_NEAR(std::hypot(el.major_axis.x, el.major_axis.y), 4, 1e-9);
  EXPECT_NEAR(el.ratio, 0.5, 1e-9);
  // A plane's normal (0, 0, -1): its x axis is the world's -x.
  near(std::get<LineEnt>(e[22].geometry).start, {-1, 0, 0});
  // Every transform popped.
  near(std::get<LineEnt>(e[23].geometry).start, {1, 0, 0});
}

TEST(ProxyGraphics, AStreamWithNothingToDrawIsEmpty) {
  EXPECT_EQ(decode_proxy_graphics(Stream().rec(kExtents, pt(0, 0) + pt(1, 1)).bytes(), proxy_props(), tables()).status,
            ProxyGraphicsStatus::empty);
  EXPECT_EQ(decode_proxy_graphics(Stream().bytes(), proxy_props(), tables()).status, ProxyGraphicsStatus::empty);
}

TEST(ProxyGraphics, EveryTruncationOfAStreamIsBad) {
  const std::string whole = every_record();
  for (std::size_t n = 0; n < whole.size(); ++n) {
    const ProxyGraphicsResult r = decode_proxy_graphics(std::string_view(whole).substr(0, n), proxy_props(), tables());
    EXPECT_EQ(r.status, ProxyGraphicsStatus::bad) << "cut at " << n;
    EXPECT_TRUE(r.entities.empty());
  }
}

TEST(ProxyGraphics, HostileStreamsAreBadWithoutACrash) {
  std::string deep;
  {
    Stream s;
    for (int i = 0; i < 1000; ++i) s.rec(kPushMatrix, matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    deep = s.bytes();
  }
  std::string many_records = Stream().rec(kColor, u32(1)).bytes();
  many_records.replace(4, 4, u32(0xFFFFFFFF));
  std::string big_total = Stream().rec(kColor, u32(1)).bytes();
  big_total.replace(0, 4, u32(0xFFFFFFF0));
  std::string record_past_end = Stream().rec(kColor, u32(1)).bytes();
  record_past_end.replace(8, 4, u32(0x7FFFFFFF));
  std::string record_too_small = Stream().rec(kColor, u32(1)).bytes();
  record_too_small.replace(8, 4, u32(4));
  BitWriter lw;
  lw.bs(0);
  lw.bl(0x7FFFFFFF);  // points, with a few bytes to hold them
  lw.raw_double(0);
  const std::string lw_many = u32(static_cast<std::uint32_t>(lw.bytes().size())) + lw.bytes();
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"nested past the bound", deep},
      {"a pop without a push", Stream().rec(kPopMatrix, "").bytes()},
      {"a record count past the bound", many_records},
      {"a total size past the data", big_total},
      {"a record past the stream's end", record_past_end},
      {"a record smaller than its header", record_too_small},
      {"a polyline counting 4 billion points", Stream().rec(kPolyline, u32(0xFFFFFFFF) + pt(0, 0)).bytes()},
      {"a mesh whose rows times columns overflow", Stream().rec(kMesh, u32(0x10000) + u32(0x10000) + pt(0, 0)).bytes()},
      {"a shell face naming a vertex it lacks",
       Stream().rec(kShell, u32(1) + pt(0, 0) + u32(3) + u32(2) + u32(0) + u32(7)).bytes()},
      {"a shell face longer than its list",
       Stream().rec(kShell, u32(1) + pt(0, 0) + u32(2) + u32(0x7FFFFFFF) + u32(0)).bytes()},
      {"a coordinate that is not a number",
       Stream().rec(kPolyline, u32(2) + pt(0, 0) + pt(std::nan(""), 0)).bytes()},
      {"a transform that is not a number",
       Stream().rec(kPushMatrix, matrix({1, 0, 0, HUGE_VAL, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})).bytes()},
      {"a string without its end", Stream().rec(kText, pt(0, 0) + pt(0, 0, 1) + pt(1, 0) + f64(1) + f64(1) +
                                                           f64(0) + "ABCD").bytes()},
      {"a lightweight polyline counting more points than its bits",
       Stream().rec(kLwPolyline, lw_many).bytes()},
      {"a stream shorter than its header", "abc"},
  };
  for (const Case& c : cases) {
    const ProxyGraphicsResult r = decode_proxy_graphics(c.bytes, proxy_props(), tables());
    EXPECT_EQ(r.status, ProxyGraphicsStatus::bad) << c.name;
    EXPECT_TRUE(r.entities.empty()) << c.name;
  }
}

TEST(ProxyGraphics, HexChunksAreDecodedAndOtherTextRefused) {
  std::string out;
  EXPECT_TRUE(append_hex_chunk(out, "0aFf10"));
  EXPECT_TRUE(append_hex_chunk(out, "7E\r"));
  EXPECT_EQ(out, std::string("\x0a\xff\x10\x7e", 4));
  EXPECT_FALSE(append_hex_chunk(out, "ABC"));
  EXPECT_FALSE(append_hex_chunk(out, "GG"));
}

}  // namespace
}  // namespace velloran::engine
