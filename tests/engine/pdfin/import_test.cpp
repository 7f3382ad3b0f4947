#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include "engine/pdfin/import.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/Buffer.hh>

#include <hb.h>
#include <png.h>
#include <cstdio>
#include <jpeglib.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <random>

#include "engine/errors.h"
#include "engine/messages.h"
#include "engine/model/aci_palette.h"
#include "engine/model/entity_kinds.h"
#include "engine/support/pdf_fixture.h"

namespace velloran::engine::pdfin {
namespace {

using test::PageSpec;
using test::PdfBuilder;
using test::TempPdf;

constexpr double kMm = 25.4 / 72.0;

ImportedPage import(const PageSpec& spec, ImportOptions options = {}, PdfBuilder extra = {}) {
  TempPdf file(test::one_page_pdf(spec, std::move(extra)));
  return import_pdf_page(file.path(), options);
}

const ChunkedList<Entity>& entities(const ImportedPage& page) { return page.drawing.model_space()->entities; }

std::string type_name(const Entity& e) { return std::string(kind_name(e)); }

std::string types(const ImportedPage& page) {
  std::string out;
  for (const auto& e : entities(page)) out += (out.empty() ? "" : " ") + type_name(e);
  return out;
}

template <class T>
const T& first(const ImportedPage& page) {
  for (const auto& e : entities(page)) {
    if (const T* t = std::get_if<T>(&e.geometry)) return *t;
  }
  throw std::runtime_error("no entity of that type");
}

std::string error_of(const std::string& bytes, ImportOptions options = {}) {
  TempPdf file(bytes);
  try {
    import_pdf_page(file.path(), options);
  } catch (const ConversionError& e) {
    return e.what();
  }
  return {};
}

// The pixels of a PNG as RGBA bytes.
std::vector<std::uint8_t> png_rgba(const std::vector<std::uint8_t>& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> out(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
  return out;
}

// A circle of radius 36 pt about (100, 50) from four quarter curves.
const std::string kCircle =
    "136 50 m 136 69.882 119.882 86 100 86 c 80.118 86 64 69.882 64 50 c "
    "64 30.118 80.118 14 100 14 c 119.882 14 136 30.118 136 50 c ";

TEST(PdfImportPaths, EachPaintingOperatorGivesItsEntities) {
  struct Case {
    std::string content, expected;
  } cases[] = {
      {"0 0 m 72 0 l S", "LINE"},
      {"0 0 m 72 0 l 72 72 l S", "LWPOLYLINE"},
      {"0 0 m 72 0 l 72 72 l h S", "LWPOLYLINE"},
      {"0 0 m 72 0 l 72 72 l s", "LWPOLYLINE"},
      {"10 10 50 20 re f", "HATCH"},
      {"10 10 50 20 re F", "HATCH"},
      {"10 10 50 20 re f*", "HATCH"},
      {"10 10 50 20 re B", "HATCH LWPOLYLINE"},
      {"10 10 50 20 re B*", "HATCH LWPOLYLINE"},
      {"0 0 m 50 50 l 90 0 l b", "HATCH LWPOLYLINE"},
      {"0 0 m 50 50 l 90 0 l b*", "HATCH LWPOLYLINE"},
      {"10 10 50 20 re n 0 0 m 5 5 l S", "LINE"},
      {"0 0 m 10 40 50 -20 60 30 c S", "SPLINE"},
      {"0 0 m 30 40 60 30 v S", "SPLINE"},
      {"0 0 m 30 40 60 30 y S", "SPLINE"},
      {kCircle + "S", "CIRCLE"},
      {kCircle + "h S", "CIRCLE"},
      {"136 50 m 136 69.882 119.882 86 100 86 c S", "ARC"},
      {"0 40 m 10 40 l 20 80 30 0 40 40 c 50 40 l S", "LINE SPLINE LINE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(types(import(PageSpec{c.content})), c.expected);
  }
}

TEST(PdfImportPaths, GeometryIsInMillimetresWithClosedFlags) {
  auto page = import(PageSpec{"0 0 m 72 0 l 72 36 l h S"});
  const auto& pl = first<LwPolylineEnt>(page);
  EXPECT_TRUE(pl.closed);
  ASSERT_EQ(pl.vertices.size(), 3u);
  EXPECT_NEAR(pl.vertices[1].point.x, 25.4, 1e-9);
  EXPECT_NEAR(pl.vertices[2].point.y, 12.7, 1e-9);
  EXPECT_FALSE(first<LwPolylineEnt>(import(PageSpec{"0 0 m 72 0 l 72 36 l S"})).closed);
}

TEST(PdfImportPaths, CircleArcAndSplineKeepTheirShape) {
  const auto circle = first<CircleEnt>(import(PageSpec{kCircle + "S"}));
  EXPECT_NEAR(circle.center.x, 100 * kMm, 1e-3);
  EXPECT_NEAR(circle.center.y, 50 * kMm, 1e-3);
  EXPECT_NEAR(circle.radius, 36 * kMm, 1e-3);

  // A clockwise quarter from the top to the right: the arc runs 0..90
  // counter-clockwise.
  const auto arc = first<ArcEnt>(import(PageSpec{"100 86 m 119.882 86 136 69.882 136 50 c S"}));
  EXPECT_NEAR(arc.radius, 36 * kMm, 1e-3);
  EXPECT_NEAR(arc.start_deg, 0, 0.05);
  EXPECT_NEAR(arc.end_deg, 90, 0.05);

  const auto spline = first<SplineEnt>(import(PageSpec{"0 0 m 10 40 50 -20 60 30 c 70 0 80 0 90 10 c S"}));
  EXPECT_EQ(spline.degree, 3);
  ASSERT_EQ(spline.control_points.size(), 7u);
  EXPECT_EQ(spline.knots, (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2}));
  EXPECT_NEAR(spline.control_points[1].y, 40 * kMm, 1e-9);
  EXPECT_NEAR(spline.control_points[6].x, 90 * kMm, 1e-9);
}

TEST(PdfImportPaths, EllipseIsNotTakenForACircle) {
  // The circle squeezed to half its height.
  EXPECT_EQ(types(import(PageSpec{"1 0 0 0.5 0 0 cm " + kCircle + "S"})), "SPLINE");
}

TEST(PdfImportPaths, TransformationMatrixNestsWithSaveAndRestore) {
  auto page = import(PageSpec{"q 2 0 0 2 10 10 cm q 1 0 0 1 5 0 cm Q 0 0 m 10 0 l S Q 0 0 m 10 0 l S"});
  ASSERT_EQ(entities(page).size(), 2u);
  const auto& a = std::get<LineEnt>(entities(page)[0].geometry);
  const auto& b = std::get<LineEnt>(entities(page)[1].geometry);
  EXPECT_NEAR(a.start.x, 10 * kMm, 1e-9);
  EXPECT_NEAR(a.end.x, 30 * kMm, 1e-9);
  EXPECT_NEAR(a.start.y, 10 * kMm, 1e-9);
  EXPECT_NEAR(b.start.x, 0, 1e-9);
  EXPECT_NEAR(b.end.x, 10 * kMm, 1e-9);
}

TEST(PdfImportPaths, FillsBecomeSolidHatchesWithTheirWindingRule) {
  auto rect = first<HatchEnt>(import(PageSpec{"10 10 50 20 re f"}));
  EXPECT_TRUE(rect.solid);
  ASSERT_EQ(rect.paths.size(), 1u);
  EXPECT_TRUE(rect.paths[0].is_polyline);
  EXPECT_EQ(rect.paths[0].vertices.size(), 4u);
  // A filled circle keeps its arcs as bulges (a quarter turn each).
  auto disc = first<HatchEnt>(import(PageSpec{kCircle + "f"}));
  ASSERT_EQ(disc.paths.size(), 1u);
  ASSERT_EQ(disc.paths[0].vertices.size(), 4u);
  for (const auto& v : disc.paths[0].vertices) EXPECT_NEAR(v.bulge, std::tan(3.14159265358979 / 8), 1e-3);
  // Two rectangles turning the same way, one inside the other: nonzero
  // fills all (one boundary), even-odd leaves a hole (two boundaries).
  const std::string nested = "0 0 100 100 re 20 20 50 50 re ";
  EXPECT_EQ(first<HatchEnt>(import(PageSpec{nested + "f"})).paths.size(), 1u);
  EXPECT_EQ(first<HatchEnt>(import(PageSpec{nested + "f*"})).paths.size(), 2u);
  // Turning the other way, the inner one is a hole under both rules.
  const std::string hole = "0 0 100 100 re 20 20 m 20 70 l 70 70 l 70 20 l h ";
  EXPECT_EQ(first<HatchEnt>(import(PageSpec{hole + "f"})).paths.size(), 2u);
}

TEST(PdfImportPaths, WhatLiesWhollyOutsideTheClipIsDropped) {
  EXPECT_EQ(types(import(PageSpec{"0 0 m 10 10 l S 300 300 m 400 400 l S"})), "LINE");
  EXPECT_EQ(types(import(PageSpec{"0 0 50 50 re W n 0 0 m 10 10 l S 60 60 m 90 90 l S"})), "LINE");
}

// ---- clipping, fill rules, wide lines, white fills ---------------------------

// The area a hatch covers: outer boundaries less their holes, bulges taken
// into account, in square points.
double hatch_area(const HatchEnt& h) {
  double total = 0;
  for (const auto& path : h.paths) {
    double a = 0;
    const auto& v = path.vertices;
    for (std::size_t i = 0; i < v.size(); ++i) {
      const Vec2 p = v[i].point, q = v[(i + 1) % v.size()].point;
      a += (p.x * q.y - q.x * p.y) / 2;
      if (v[i].bulge != 0) {
        // The segment between chord and arc.
        const double c = std::hypot(q.x - p.x, q.y - p.y), th = 4 * std::atan(v[i].bulge);
        const double r = c / (2 * std::sin(th / 2));
        a += r * r * (th - std::sin(th)) / 2;
      }
    }
    total += path.flags & 1 ? std::abs(a) : -std::abs(a);
  }
  return total / (kMm * kMm);
}

template <class T>
std::vector<T> all(const ImportedPage& page) {
  std::vector<T> out;
  for (const auto& e : entities(page))
    if (const T* t = std::get_if<T>(&e.geometry)) out.push_back(*t);
  return out;
}

TEST(PdfImportClipping, FillsAreCutToTheClipPathWithItsRule) {
  constexpr double kPi = 3.14159265358979;
  // A disc of radius 36 about (100, 50).
  const std::string disc_clip = "q " + kCircle + "W n ";
  struct Case {
    std::string content;
    double area;  // square points
    std::size_t boundaries;
  } cases[] = {
      // A rectangle over the whole disc: the disc.
      {disc_clip + "0 0 200 100 re f Q", kPi * 36 * 36, 1},
      // The right half of the disc.
      {disc_clip + "100 0 100 100 re f Q", kPi * 36 * 36 / 2, 1},
      // Nested clips: the disc, then its upper half.
      {disc_clip + "0 50 200 50 re W n 0 0 200 100 re f Q", kPi * 36 * 36 / 2, 1},
      // An even-odd clip of a ring: a square over it keeps the ring, hole and all.
      {"q 0 0 200 100 re 80 30 40 40 re W* n 60 10 80 80 re f Q", 80 * 80 - 40 * 40, 2},
      // The same under the nonzero rule: the inner square turns the same
      // way, so nothing is cut out.
      {"q 0 0 200 100 re 80 30 40 40 re W n 60 10 80 80 re f Q", 80 * 80, 1},
      // Clipped away entirely (the line keeps the page from being empty).
      {"q 0 0 10 10 re W n 50 50 20 20 re f Q 0 0 m 5 5 l S", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    const auto page = import(PageSpec{c.content});
    const auto hatches = all<HatchEnt>(page);
    if (c.boundaries == 0) {
      EXPECT_TRUE(hatches.empty());
      continue;
    }
    ASSERT_EQ(hatches.size(), 1u);
    EXPECT_EQ(hatches[0].paths.size(), c.boundaries);
    EXPECT_NEAR(hatch_area(hatches[0]), c.area, c.area * 2e-3);
  }
  // What the clip does not cut keeps its arcs: the disc inside a larger box.
  const auto kept = first<HatchEnt>(import(PageSpec{"q 0 0 200 100 re W n " + kCircle + "f Q"}));
  ASSERT_EQ(kept.paths[0].vertices.size(), 4u);
  EXPECT_NEAR(kept.paths[0].vertices[0].bulge, std::tan(kPi / 8), 1e-3);
}

TEST(PdfImportClipping, StrokesAreCutAtTheClipsEdge) {
  // A line across a box-shaped clip ends at its edge.
  const auto line = first<LineEnt>(import(PageSpec{"q 20 0 50 100 re W n 0 10 m 200 10 l S Q"}));
  EXPECT_NEAR(std::min(line.start.x, line.end.x), 20 * kMm, 1e-6);
  EXPECT_NEAR(std::max(line.start.x, line.end.x), 70 * kMm, 1e-6);
  // A circle cut by a half plane keeps its exact half: one arc of 180°.
  const auto arc = first<ArcEnt>(import(PageSpec{"q 100 0 100 100 re W n " + kCircle + "S Q"}));
  EXPECT_NEAR(arc.radius, 36 * kMm, 1e-3);
  EXPECT_NEAR(std::fmod(arc.end_deg - arc.start_deg + 360, 360), 180, 0.01);
  // A line through a disc-shaped clip: the chord inside it.
  const auto chord = first<LineEnt>(import(PageSpec{"q " + kCircle + "W n 0 50 m 200 50 l S Q"}));
  EXPECT_NEAR(std::min(chord.start.x, chord.end.x), 64 * kMm, 0.01);
  EXPECT_NEAR(std::max(chord.start.x, chord.end.x), 136 * kMm, 0.01);
  // Through an even-odd ring the line becomes two pieces, the hole left out.
  const auto pieces = all<LineEnt>(import(PageSpec{"q 0 0 200 100 re 80 30 40 40 re W* n 0 50 m 200 50 l S Q"}));
  ASSERT_EQ(pieces.size(), 2u);
  // A closed outline that the clip cuts on one side stays one polyline.
  const auto open = all<LwPolylineEnt>(import(PageSpec{"q 0 0 150 100 re W n 120 20 60 60 re S Q"}));
  ASSERT_EQ(open.size(), 1u);
  EXPECT_FALSE(open[0].closed);
  EXPECT_EQ(open[0].vertices.size(), 4u);
}

TEST(PdfImportClipping, TextIsKeptWholeByItsAnchor) {
  const std::string fonts = "<< /Font << /F1 1 0 R >> >>";
  PdfBuilder extra;
  extra.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  const auto page = import(PageSpec{"q 0 0 50 100 re W n BT /F1 10 Tf 40 10 Td (Overhanging) Tj ET "
                                    "BT /F1 10 Tf 60 30 Td (Outside) Tj ET Q",
                                    fonts},
                           {}, std::move(extra));
  const auto texts = all<TextEnt>(page);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, "Overhanging");
}

TEST(PdfImportFills, OverlapsAreResolvedByTheFillRule) {
  // Two squares turning the same way, overlapping: nonzero fills the
  // overlap too, so the fill is their union, one outline of eight corners.
  const std::string squares = "10 10 m 50 10 l 50 50 l 10 50 l h 30 30 m 70 30 l 70 70 l 30 70 l h ";
  const auto nonzero = first<HatchEnt>(import(PageSpec{squares + "f"}));
  ASSERT_EQ(nonzero.paths.size(), 1u);
  EXPECT_EQ(nonzero.paths[0].vertices.size(), 8u);
  EXPECT_NEAR(hatch_area(nonzero), 2 * 40 * 40 - 20 * 20, 0.1);
  // Even-odd leaves the overlap empty; still one hatch.
  const auto odd = import(PageSpec{squares + "f*"});
  EXPECT_EQ(types(odd), "HATCH");
  EXPECT_NEAR(hatch_area(first<HatchEnt>(odd)), 2 * 40 * 40 - 2 * 20 * 20, 0.1);
  // A five-pointed star in one stroke of the pen: nonzero fills its middle,
  // even-odd does not.
  const std::string star = "100 90 m 123.5 17.6 l 61.8 62.4 l 138.2 62.4 l 76.5 17.6 l h ";
  const double whole = hatch_area(first<HatchEnt>(import(PageSpec{star + "f"})));
  const double rim = hatch_area(first<HatchEnt>(import(PageSpec{star + "f*"})));
  EXPECT_GT(whole, rim * 1.2);
  // A disc drawn twice, the same way round: one disc, still with its arcs.
  const auto twice = first<HatchEnt>(import(PageSpec{kCircle + kCircle + "f"}));
  ASSERT_EQ(twice.paths.size(), 1u);
  EXPECT_EQ(twice.paths[0].vertices.size(), 4u);
}

TEST(PdfImportFills, AWideLineOfTrianglesBecomesOnePolygon) {
  // A wide polyline as CAD programs plot it: a strip of triangles, filled
  // and traced at zero width in one path, and the same as separate paths.
  const std::string strip =
      "0 w 10 10 m 10 20 l 40 10 l h 10 20 m 40 10 l 40 20 l h 40 10 m 40 20 l 70 40 l h 40 20 m 70 40 l 65 48 l h ";
  for (const std::string& content :
       {strip + "b", std::string("0 w 10 10 m 10 20 l 40 10 l h f 10 10 m 10 20 l 40 10 l h S "
                                 "10 20 m 40 10 l 40 20 l h f 10 20 m 40 10 l 40 20 l h S")}) {
    SCOPED_TRACE(content);
    const auto page = import(PageSpec{content});
    EXPECT_EQ(types(page), "HATCH");
    EXPECT_EQ(first<HatchEnt>(page).paths.size(), 1u);
  }
  // Triangles apart, or of two colours, stay apart; a wide trace stays.
  EXPECT_EQ(types(import(PageSpec{"10 10 m 20 10 l 15 20 l f 50 10 m 60 10 l 55 20 l f"})), "HATCH HATCH");
  EXPECT_EQ(types(import(PageSpec{"10 10 m 20 10 l 15 20 l f 1 0 0 rg 20 10 m 15 20 l 25 20 l f"})), "HATCH HATCH");
  EXPECT_EQ(types(import(PageSpec{"2 w 10 10 m 20 10 l 15 20 l b"})), "HATCH LWPOLYLINE");
  // Triangles that enclose nothing fill nothing.
  EXPECT_EQ(types(import(PageSpec{"10 10 m 20 20 l 30 30 l f 10 10 m 20 20 l 30 30 l h 5 5 m 6 6 l 7 7 l h f "
                                  "0 0 m 5 5 l S"})),
            "LINE");
}

TEST(PdfImportFills, WhiteFillsBecomeWipeouts) {
  const auto page = import(PageSpec{"1 g 10 10 50 20 re f 0 g 20 20 m 80 20 l S"}, {.layer_mode = LayerMode::ObjectLayers});
  EXPECT_EQ(types(page), "WIPEOUT LINE");
  const auto& w = first<WipeoutEnt>(page);
  ASSERT_EQ(w.boundary.size(), 4u);
  EXPECT_EQ(entities(page).begin()->props.layer, "PDF_Solid Fills");
  // A white fill with a hole cannot be a wipeout: it stays a hatch.
  EXPECT_EQ(types(import(PageSpec{"1 g 0 0 100 100 re 20 20 50 50 re f*"})), "HATCH");
}

TEST(PdfImportPaths, ACircleDrawnInArcsOfOnePathIsOneCircle) {
  // Four quarter arcs, each a subpath of its own, and two halves.
  const std::string quarters =
      "136 50 m 136 69.882 119.882 86 100 86 c 100 86 m 80.118 86 64 69.882 64 50 c "
      "64 50 m 64 30.118 80.118 14 100 14 c 100 14 m 119.882 14 136 30.118 136 50 c S";
  const auto page = import(PageSpec{quarters});
  EXPECT_EQ(types(page), "CIRCLE");
  EXPECT_NEAR(first<CircleEnt>(page).radius, 36 * kMm, 1e-3);
  // Three quarters stay an arc.
  EXPECT_EQ(types(import(PageSpec{"136 50 m 136 69.882 119.882 86 100 86 c 100 86 m 80.118 86 64 69.882 64 50 c "
                                  "64 50 m 64 30.118 80.118 14 100 14 c S"})),
            "ARC ARC ARC");
}

TEST(PdfImportStyle, ColoursBecomeIndexColoursOnlyWhenExact) {
  struct Case {
    std::string ops;
    int aci;
    std::optional<std::uint32_t> rgb;
  } cases[] = {
      {"1 0 0 RG", 1, std::nullopt},
      {"0 0 1 RG", 5, std::nullopt},
      {"0 0 0 RG", 7, std::nullopt},  // black plots as colour 7
      {"0.2 0.4 0.6 RG", aci_nearest(0x336699), 0x336699},
      {"1 1 1 RG", 7, 0xFFFFFF},      // white stays white on paper
      {"0 1 1 0 K", 1, std::nullopt},
      {"0.5 G", 8, std::nullopt},     // 0.5 -> 128: palette 8 is 0x808080
      {"0.3 G", aci_nearest(0x4D4D4D), 0x4D4D4D},
      {"/CS0 CS 0 1 0 SC", 3, std::nullopt},
      {"/CS1 CS 1 SCN", 4, std::nullopt},
      {"/Pattern CS /P0 SCN", 8, std::nullopt},  // no colour known: mid grey
  };
  const std::string resources =
      "<< /ColorSpace << /CS0 [/ICCBased 1 0 R] /CS1 [/Indexed /DeviceRGB 1 <FF000000FFFF>] >> >>";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ops);
    PdfBuilder extra;
    extra.add_stream("/N 3", "not a real profile");
    auto page = import(PageSpec{c.ops + " 0 0 m 10 10 l S", resources}, {}, extra);
    const Color color = entities(page).at(0).props.color;
    EXPECT_EQ(color.aci, c.aci);
    EXPECT_EQ(color.rgb, c.rgb);
  }
}

TEST(PdfImportStyle, WidthsBecomeTheNearestLineweight) {
  struct Case {
    std::string ops;
    int lineweight;
  } cases[] = {
      {"0 w", 0},   {"0.5 w", 18},  {"1 w", 35},  {"2 w", 70},
      {"2 0 0 2 0 0 cm 1 w", 70},   {"6 w", 211}, {"0.25 w", 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ops);
    EXPECT_EQ(entities(import(PageSpec{c.ops + " 0 0 m 10 10 l S"})).at(0).props.lineweight, c.lineweight);
  }
}

TEST(PdfImportStyle, DashesBecomeLinetypesInMillimetres) {
  auto page = import(PageSpec{"[6 3] 0 d 0 0 m 10 10 l S [3] 0 d 0 0 m 10 0 l S [] 0 d 0 0 m 0 10 l S"});
  ASSERT_EQ(entities(page).size(), 3u);
  const std::string first_name = entities(page)[0].props.linetype;
  const std::string second_name = entities(page)[1].props.linetype;
  EXPECT_EQ(entities(page)[2].props.linetype, "BYLAYER");
  ASSERT_NE(page.drawing.linetype(first_name), nullptr);
  const auto& a = page.drawing.linetype(first_name)->elements;
  ASSERT_EQ(a.size(), 2u);
  EXPECT_NEAR(a[0], 6 * kMm, 1e-3);
  EXPECT_NEAR(a[1], -3 * kMm, 1e-3);
  ASSERT_NE(page.drawing.linetype(second_name), nullptr);
  EXPECT_NE(first_name, second_name);
  const auto& b = page.drawing.linetype(second_name)->elements;
  ASSERT_EQ(b.size(), 2u);
  EXPECT_NEAR(b[0], 3 * kMm, 1e-3);
  EXPECT_NEAR(b[1], -3 * kMm, 1e-3);
}

TEST(PdfImportPlacement, InsertionScaleRotationPageRotateAndCropBox) {
  struct Case {
    std::string name;
    ImportOptions options;
    std::string page_extra;
    Vec2 expected_end;  // where page point (72, 0) lands
  } cases[] = {
      {"plain", {}, "", {25.4, 0}},
      {"inserted", {.insert_x = 100, .insert_y = 50}, "", {125.4, 50}},
      {"scaled", {.scale = 2}, "", {50.8, 0}},
      {"rotated", {.insert_x = 100, .insert_y = 50, .scale = 2, .rotation_deg = 90}, "", {100, 100.8}},
      // /Rotate 90 on a 200 x 100 page: (x, y) shows at (y, 200 - x).
      {"page rotate 90", {}, "/Rotate 90", {0, 128 * kMm}},
      {"page rotate 180", {}, "/Rotate 180", {128 * kMm, 100 * kMm}},
      {"page rotate 270", {}, "/Rotate 270", {100 * kMm, 72 * kMm}},
      {"crop box", {}, "/CropBox [36 0 200 100]", {36 * kMm, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto line = first<LineEnt>(import(PageSpec{"36 0 m 72 0 l S", "<<>>", c.page_extra}, c.options));
    EXPECT_NEAR(line.end.x, c.expected_end.x, 1e-6);
    EXPECT_NEAR(line.end.y, c.expected_end.y, 1e-6);
  }
}

TEST(PdfImportLayers, LayerModesPlaceObjectsOnTheirLayers) {
  PdfBuilder extra;
  extra.add("<< /Type /OCG /Name (Outer:1) >>");
  extra.add("<< /Type /OCG /Name (Inner) >>");
  const PageSpec spec{
      "/OC /oc1 BDC 0 0 m 10 0 l S /OC /oc2 BDC 0 0 m 0 10 l S /Span <<>> BDC 0 0 m 5 5 l S EMC EMC "
      "0 0 10 10 re f EMC 0 0 m 20 20 l S",
      "<< /Properties << /oc1 1 0 R /oc2 2 0 R >> >>"};
  auto layers_of = [&](LayerMode mode) {
    std::vector<std::string> out;
    const auto page = import(spec, {.layer_mode = mode}, extra);
    for (const auto& e : entities(page)) out.push_back(e.props.layer);
    return out;
  };
  EXPECT_EQ(layers_of(LayerMode::PdfLayers),
            (std::vector<std::string>{"Outer_1", "Inner", "Inner", "Outer_1", "0"}));
  EXPECT_EQ(layers_of(LayerMode::Current), (std::vector<std::string>(5, "0")));
  EXPECT_EQ(layers_of(LayerMode::ObjectLayers),
            (std::vector<std::string>{"PDF_Geometry", "PDF_Geometry", "PDF_Geometry", "PDF_Solid Fills",
                                      "PDF_Geometry"}));
  auto page = import(spec, {}, extra);
  ASSERT_NE(page.drawing.layer("Outer_1"), nullptr);
  // Forms and images name their group in their own dictionary.
  PdfBuilder objects = extra;
  objects.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 200 100] /OC 2 0 R", "0 0 m 10 0 l S");  // 3
  objects.add_stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                     "/ColorSpace /DeviceGray /OC 1 0 R",
                     std::string(1, '\x80'));  // 4
  auto own = import(PageSpec{"/Fm Do q 10 0 0 10 20 20 cm /Im Do Q", "<< /XObject << /Fm 3 0 R /Im 4 0 R >> >>"},
                    {}, objects);
  ASSERT_EQ(entities(own).size(), 2u);
  EXPECT_EQ(entities(own)[0].props.layer, "Inner");
  EXPECT_EQ(entities(own)[1].props.layer, "Outer_1");
  EXPECT_EQ(page.drawing.layer("Outer_1")->color.aci, 7);
  EXPECT_EQ(page.drawing.layer("Outer_1")->linetype, "CONTINUOUS");
  EXPECT_NE(page.drawing.layer("0"), nullptr);
}

TEST(PdfImportLayers, LayersHiddenInThePdfAreOff) {
  PdfBuilder extra;
  extra.add("<< /Type /OCG /Name (Shown) >>");
  extra.add("<< /Type /OCG /Name (Hidden) >>");
  const PageSpec spec{"/OC /a BDC 0 0 m 10 0 l S EMC /OC /b BDC 0 0 m 0 10 l S EMC",
                      "<< /Properties << /a 1 0 R /b 2 0 R >> >>"};
  // The catalog needs /OCProperties, so this file is assembled here
  // (objects 3 content, 4 page, 5 pages, 6 catalog).
  const int content = extra.add_stream("", spec.content);
  const int page = extra.add("<< /Type /Page /Parent 5 0 R /MediaBox [0 0 200 100] /Resources " + spec.resources +
                             " /Contents " + std::to_string(content) + " 0 R >>");
  extra.add("<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  const int catalog = extra.add(
      "<< /Type /Catalog /Pages 5 0 R /OCProperties << /OCGs [1 0 R 2 0 R] /D << /OFF [2 0 R] >> >> >>");
  TempPdf file(extra.finish(catalog));
  auto imported = import_pdf_page(file.path(), {});
  ASSERT_NE(imported.drawing.layer("Shown"), nullptr);
  ASSERT_NE(imported.drawing.layer("Hidden"), nullptr);
  EXPECT_FALSE(imported.drawing.layer("Shown")->off);
  EXPECT_TRUE(imported.drawing.layer("Hidden")->off);
}

TEST(PdfImportForms, FormsDrawWithTheirMatrixAndCannotRecurse) {
  PdfBuilder extra;
  // Object 1 draws a line and then itself.
  extra.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 200 100] /Matrix [1 0 0 1 10 0] "
                   "/Resources << /XObject << /Me 1 0 R >> >>",
                   "0 0 m 10 0 l S /Me Do");
  auto page = import(PageSpec{"/Fm Do", "<< /XObject << /Fm 1 0 R >> >>"}, {}, extra);
  ASSERT_EQ(types(page), "LINE");
  EXPECT_NEAR(first<LineEnt>(page).start.x, 10 * kMm, 1e-9);

  // A form that restores more than it saved cannot undo the page's state.
  PdfBuilder unbalanced;
  unbalanced.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 200 100]", "Q Q 0 0 m 10 0 l S");
  auto after = import(PageSpec{"q 1 0 0 1 50 0 cm /Fm Do Q 0 0 m 0 10 l S", "<< /XObject << /Fm 1 0 R >> >>"}, {},
                      unbalanced);
  ASSERT_EQ(types(after), "LINE LINE");
  EXPECT_NEAR(std::get<LineEnt>(entities(after)[0].geometry).start.x, 50 * kMm, 1e-9);
  EXPECT_NEAR(std::get<LineEnt>(entities(after)[1].geometry).start.x, 0, 1e-9);
}

// A simple font with widths and differences, and a composite Identity-H
// font with a ToUnicode map (bfchar, bfrange in both forms, a surrogate
// pair).
PdfBuilder font_objects() {
  PdfBuilder b;
  std::string widths;
  for (int i = 32; i < 128; ++i) widths += " 500";
  b.add("<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Helvetica /FirstChar 32 /LastChar 127 /Widths [" + widths +
        "] /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /B /uni4E2D] >> >>");  // 1
  b.add_stream("",
               "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
               "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
               "1 beginbfchar <0001> <D83DDE00> endbfchar\n"
               "2 beginbfrange <0002> <0004> <0041> <0005> <0006> [<0058> <4E2D>] endbfrange\n"
               "endcmap CMapName currentdict /CMap defineresource pop end end");  // 2
  b.add("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /SimSun /CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (Identity) /Supplement 0 >> /DW 1000 /W [1 [500 600]] >> ");  // 3
  b.add("<< /Type /Font /Subtype /Type0 /BaseFont /SimSun /Encoding /Identity-H /DescendantFonts [3 0 R] "
        "/ToUnicode 2 0 R >>");  // 4
  return b;
}
const std::string kFonts = "<< /Font << /F1 1 0 R /F2 4 0 R >> >>";

std::vector<std::string> texts(const ImportedPage& page) {
  std::vector<std::string> out;
  for (const auto& e : entities(page)) {
    if (const auto* t = std::get_if<TextEnt>(&e.geometry)) out.push_back(t->text);
  }
  return out;
}

TEST(PdfImportText, UnicodeFromEncodingsAndToUnicodeMaps) {
  struct Case {
    std::string content;
    std::vector<std::string> expected;
  } cases[] = {
      {"BT /F1 10 Tf 10 10 Td (AB!) Tj ET", {"B\xE4\xB8\xAD!"}},
      {"BT /F2 10 Tf 10 10 Td <0001000200030004> Tj ET", {"\xF0\x9F\x98\x80" "ABC"}},
      {"BT /F2 10 Tf 10 10 Td <00050006> Tj ET", {"X\xE4\xB8\xAD"}},
      // Runs on one baseline join; a gap about a space wide becomes a space.
      {"BT /F1 10 Tf 10 10 Td (Hel) Tj (lo) Tj ET", {"Hello"}},
      {"BT /F1 10 Tf 10 10 Td [(Hello) -300 (World)] TJ ET", {"Hello World"}},
      {"BT /F1 10 Tf 10 10 Td (Hel) Tj 20 0 Td (lo) Tj ET", {"Hel lo"}},
      {"BT /F1 10 Tf 10 10 Td (Far) Tj 100 0 Td (Way) Tj ET", {"Far", "Way"}},
      {"BT /F1 10 Tf 12 TL 10 50 Td (One) Tj T* (Two) Tj (Three) ' ET", {"One", "Two", "Three"}},
      {"BT /F1 10 Tf 12 TL 10 50 Td (One) Tj 5 1 (Two) \" ET", {"One", "Two"}},
      // A code with no Unicode leaves its width as a gap: 0.5 em here.
      {"BT /F2 10 Tf 10 10 Td <0002000700030008> Tj ET", {"A B"}},
      // Invisible text is not imported (3: neither filled nor stroked,
      // 7: only a clip).
      {"BT /F1 10 Tf 3 Tr 10 10 Td (Hidden) Tj 0 Tr 0 20 Td (Seen) Tj ET", {"Seen"}},
      {"BT /F1 10 Tf 7 Tr 10 10 Td (Clip) Tj ET 0 0 m 1 1 l S", {}},
      // Text wholly outside the clip is dropped, also when it runs along
      // the clip's edge (downwards here, just below the clip).
      {"q 0 50 200 50 re W n BT /F1 10 Tf 0 -1 1 0 20 49 Tm (Below) Tj 1 0 0 1 20 60 Tm (Inside) Tj ET Q",
       {"Inside"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(texts(import(PageSpec{c.content, kFonts}, {}, font_objects())), c.expected);
  }
}

TEST(PdfImportText, HeightRotationWidthFactorAndStyle) {
  auto page = import(PageSpec{"BT /F2 20 Tf 50 Tz 0 1 -1 0 50 40 Tm <0002> Tj ET", kFonts}, {}, font_objects());
  const auto& t = first<TextEnt>(page);
  EXPECT_EQ(t.text, "A");
  EXPECT_NEAR(t.rotation_deg, 90, 1e-9);
  EXPECT_NEAR(t.height, 20 * 0.7 * kMm, 1e-9);  // no cap height given: 0.7 of the size
  EXPECT_NEAR(t.width_factor, 0.5, 1e-9);
  EXPECT_NEAR(t.insert.x, 50 * kMm, 1e-9);
  EXPECT_NEAR(t.insert.y, 40 * kMm, 1e-9);
  const TextStyle* style = page.drawing.text_style(t.style);
  ASSERT_NE(style, nullptr);
  EXPECT_EQ(style->family, "SimSun");
  EXPECT_EQ(style->font_file, "simsun.ttc");

  auto simple = import(PageSpec{"BT /F1 10 Tf 10 10 Td (Hi) Tj ET", kFonts}, {}, font_objects());
  const TextStyle* helv = simple.drawing.text_style(first<TextEnt>(simple).style);
  ASSERT_NE(helv, nullptr);
  EXPECT_EQ(helv->name, "Helvetica");  // no subset prefix
  EXPECT_EQ(helv->family, "Arial");    // the face Windows has of that design
}

TEST(PdfImportText, CompositeWidthsPlaceTheFollowingRun) {
  // Code 1 is 500 and code 2 600 wide: after <00010002> the pen is at
  // 10 + 1.1 * 10; a run starting there joins without a space.
  auto page = import(PageSpec{"BT /F2 10 Tf 10 10 Td <00010002> Tj ET BT /F2 10 Tf 21 10 Td <0003> Tj ET", kFonts},
                     {}, font_objects());
  EXPECT_EQ(texts(page), (std::vector<std::string>{"\xF0\x9F\x98\x80" "AB"}));
}

TEST(PdfImportText, IdentityFontsWithoutAMapReadTheEmbeddedFont) {
  const char* font_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  std::ifstream in(font_path, std::ios::binary);
  if (!in) GTEST_SKIP() << "no " << font_path;
  const std::string font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The glyph numbers of H and e-acute, which the content shows as CIDs
  // (the identity CID-to-glyph map).
  hb_blob_t* blob = hb_blob_create(font.data(), static_cast<unsigned>(font.size()), HB_MEMORY_MODE_READONLY,
                                   nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* hbfont = hb_font_create(face);
  hb_codepoint_t h = 0, e = 0;
  ASSERT_TRUE(hb_font_get_nominal_glyph(hbfont, 'H', &h));
  ASSERT_TRUE(hb_font_get_nominal_glyph(hbfont, 0xE9, &e));
  hb_font_destroy(hbfont);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  PdfBuilder b;
  b.add_stream("", font);  // 1
  b.add("<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 "
        "/Ascent 900 /Descent -200 /CapHeight 730 /StemV 80 /FontFile2 1 0 R >>");  // 2
  b.add("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 2 0 R /CIDToGIDMap /Identity >>");  // 3
  b.add("<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H /DescendantFonts [3 0 R] >>");
  char codes[16];
  std::snprintf(codes, sizeof codes, "<%04X%04X>", h, e);
  auto page = import(PageSpec{std::string("BT /F 10 Tf 10 10 Td ") + codes + " Tj ET", "<< /Font << /F 4 0 R >> >>"},
                     {}, b);
  EXPECT_EQ(texts(page), (std::vector<std::string>{"H\xC3\xA9"}));
  EXPECT_NEAR(first<TextEnt>(page).height, 10 * 0.73 * kMm, 1e-9);  // the descriptor's cap height
}

TEST(PdfImportText, Type3GlyphsBecomeGeometry) {
  PdfBuilder b;
  b.add_stream("", "100 0 d0 0 0 m 100 100 l S");  // 1
  b.add("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 100 100] /FontMatrix [0.01 0 0 0.01 0 0] "
        "/CharProcs << /diag 1 0 R >> /Encoding << /Type /Encoding /Differences [65 /diag] >> "
        "/FirstChar 65 /LastChar 65 /Widths [100] >>");  // 2
  auto page = import(PageSpec{"BT /T3 10 Tf 20 20 Td (AA) Tj ET", "<< /Font << /T3 2 0 R >> >>"}, {}, b);
  ASSERT_EQ(types(page), "LINE LINE");
  const auto& second = std::get<LineEnt>(entities(page)[1].geometry);
  EXPECT_NEAR(second.start.x, 30 * kMm, 1e-9);
  EXPECT_NEAR(second.end.y, 30 * kMm, 1e-9);
}

TEST(PdfImportImages, InlineAndXObjectImagesBecomeImageEntitiesWithFiles) {
  PdfBuilder b;
  b.add_stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB "
               "/Filter /DCTDecode",
               "\xFF\xD8 pretend jpeg \xFF\xD9");  // 1
  const std::string pixels("\xFF\x00\x00\x00\x00\xFF", 6);  // red, blue
  auto page = import(PageSpec{"q 20 0 0 10 5 5 cm BI /W 2 /H 1 /BPC 8 /CS /RGB ID " + pixels +
                                  " EI Q q 10 0 0 10 100 50 cm /Im Do Q",
                              "<< /XObject << /Im 1 0 R >> >>"},
                     {.image_stem = "plan"}, b);
  ASSERT_EQ(types(page), "IMAGE IMAGE");
  const auto& img = first<ImageEnt>(page);
  EXPECT_EQ(img.file_path, "plan_1.png");
  EXPECT_EQ(img.size_pixels.x, 2);
  EXPECT_NEAR(img.insert.x, 5 * kMm, 1e-9);
  EXPECT_NEAR(img.u_vector.x, 10 * kMm, 1e-9);
  EXPECT_NEAR(img.v_vector.y, 10 * kMm, 1e-9);
  ASSERT_EQ(page.images.size(), 2u);
  EXPECT_EQ(page.images[0].file_name, "plan_1.png");
  ASSERT_GT(page.images[0].bytes.size(), 8u);
  EXPECT_EQ(png_rgba(page.images[0].bytes), (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
  EXPECT_EQ(page.images[1].file_name, "plan_2.jpg");
  EXPECT_EQ(std::string(page.images[1].bytes.begin(), page.images[1].bytes.end()),
            "\xFF\xD8 pretend jpeg \xFF\xD9");
}

TEST(PdfImportImages, SoftMasksBecomeAlphaAndStencilsTakeTheFillColour) {
  PdfBuilder b;
  b.add_stream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray",
               std::string("\x00\x00", 2));  // 1: the soft mask
  b.add_stream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray "
               "/SMask 1 0 R",
               std::string("\x10\x20", 2));  // 2
  b.add_stream("/Type /XObject /Subtype /Image /Width 8 /Height 1 /ImageMask true",
               std::string("\x0F", 1));  // 3: left half painted
  auto page = import(PageSpec{"q 10 0 0 10 20 20 cm /Im Do Q 0 0 1 rg q 10 0 0 10 50 20 cm /St Do Q",
                              "<< /XObject << /Im 2 0 R /St 3 0 R >> >>"},
                     {}, b);
  ASSERT_EQ(page.images.size(), 2u);
  EXPECT_EQ(png_rgba(page.images[0].bytes),
            (std::vector<std::uint8_t>{0x10, 0x10, 0x10, 0, 0x20, 0x20, 0x20, 0}));
  const auto stencil = png_rgba(page.images[1].bytes);
  ASSERT_EQ(stencil.size(), 32u);
  EXPECT_EQ(std::vector<std::uint8_t>(stencil.begin(), stencil.begin() + 4), (std::vector<std::uint8_t>{0, 0, 255, 255}));
  EXPECT_EQ(stencil[7 * 4 + 3], 0);
}

// A JPEG of CMYK samples as given (with libjpeg's Adobe marker).
std::string cmyk_jpeg(const std::vector<std::uint8_t>& samples, int width) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &mem, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = 1;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 100, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  JSAMPROW row = const_cast<JSAMPROW>(samples.data());
  jpeg_write_scanlines(&cinfo, &row, 1);
  jpeg_finish_compress(&cinfo);
  std::string out(reinterpret_cast<char*>(mem), size);
  jpeg_destroy_compress(&cinfo);
  std::free(mem);
  return out;
}

TEST(PdfImportImages, JpegsPassThroughExceptCmykWhichBecomesRgb) {
  PdfBuilder b;
  // Inverted CMYK as Adobe's writers store it: pure red is C0 M1 Y1 K0.
  b.add_stream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceCMYK "
               "/Filter /DCTDecode",
               cmyk_jpeg({255, 0, 0, 255, 255, 0, 0, 255}, 2));  // 1
  auto page = import(PageSpec{"q 10 0 0 10 20 20 cm /Im Do Q", "<< /XObject << /Im 1 0 R >> >>"}, {}, b);
  ASSERT_EQ(page.images.size(), 1u);
  EXPECT_EQ(page.images[0].file_name, "image_1.png");
  const auto rgba = png_rgba(page.images[0].bytes);
  ASSERT_EQ(rgba.size(), 8u);
  EXPECT_GT(rgba[0], 240);
  EXPECT_LT(rgba[1], 15);
  EXPECT_LT(rgba[2], 15);
}

TEST(PdfImportImages, AJpegLargerThanItsImageIsNotDecoded) {
  // The JPEG's own header, which its decoder allocates by, says 4 × 1;
  // the image says 2 × 1.
  PdfBuilder b;
  b.add_stream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceCMYK "
               "/Filter /DCTDecode",
               cmyk_jpeg({255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255}, 4));
  TempPdf file(test::one_page_pdf(PageSpec{"0 0 m 10 10 l S q 10 0 0 10 20 20 cm /Im Do Q",
                                           "<< /XObject << /Im 1 0 R >> >>"},
                                  b));
  Report report;
  auto page = import_pdf_page(file.path(), {}, &report);
  EXPECT_TRUE(page.images.empty());
  EXPECT_EQ(report.count("pdf.image"), 1u);
}

TEST(PdfImportDrawing, HeaderTablesAndBlocksAreComplete) {
  auto page = import(PageSpec{"0 0 m 10 10 l S"});
  const Drawing& d = page.drawing;
  EXPECT_EQ(d.header.acadver, "AC1027");
  EXPECT_EQ(d.header.insunits, 4);
  EXPECT_EQ(d.header.measurement, 1);
  EXPECT_NE(d.block("*Model_Space"), nullptr);
  EXPECT_NE(d.block("*Paper_Space"), nullptr);
  ASSERT_FALSE(d.layouts.empty());
  EXPECT_EQ(d.layouts[0].name, "Model");
  EXPECT_EQ(d.layouts[0].block_record, "*Model_Space");
}

// The code, the user's text and the detail of the error that `bytes` gives.
struct ImportFailure {
  ErrorCode code = ErrorCode::unspecified;
  std::string text, detail;
};
std::optional<ImportFailure> failure_of(const std::string& bytes, ImportOptions options = {}) {
  TempPdf file(bytes);
  try {
    import_pdf_page(file.path(), options);
  } catch (const ConversionError& e) {
    return ImportFailure{e.code(), e.text(), e.detail()};
  }
  return std::nullopt;
}

TEST(PdfImportErrors, BadInputGivesACodeAndTheUsersMessage) {
  const std::string good = test::one_page_pdf(PageSpec{"0 0 m 10 10 l S"});
  EXPECT_EQ(error_of(good), "");
  struct Case {
    const char* what;
    std::string bytes;
    ImportOptions options;
    ErrorCode code;
    std::string text;
  } cases[] = {
      {"a page beyond the last", good, {.page = 2}, ErrorCode::page_out_of_range, "PDF 只有 1 页，无法导入第 2 页。"},
      {"not a PDF", "hello, not a pdf", {}, ErrorCode::not_a_drawing, std::string(msg::PDF_NOT_PDF)},
      {"an empty page", test::one_page_pdf(PageSpec{"10 10 50 20 re n"}), {}, ErrorCode::nothing_to_convert,
       msg::pdf_page_empty(1)},
      // A file that starts like a PDF but holds none is damaged; qpdf's own
      // English words are the detail, never the user's text.
      {"a header and nothing else", "%PDF-1.4\nnothing else", {}, ErrorCode::damaged, std::string(msg::PDF_DAMAGED)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto failure = failure_of(c.bytes, c.options);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, c.code);
    EXPECT_EQ(failure->text, c.text);
    if (c.code == ErrorCode::damaged) EXPECT_FALSE(failure->detail.empty());
  }
  try {
    import_pdf_page("/nonexistent-folder/missing.pdf", {});
    ADD_FAILURE() << "a missing file was imported";
  } catch (const ConversionError& e) {
    EXPECT_EQ(e.code(), ErrorCode::cannot_open);
    EXPECT_EQ(e.text(), std::string(msg::PDF_OPEN_FAILED));
    EXPECT_EQ(e.detail(), "/nonexistent-folder/missing.pdf");
  }
}

TEST(PdfImportErrors, EncryptedFilesOpenOnlyWithoutAUserPassword) {
  const std::string plain = test::one_page_pdf(PageSpec{"0 0 m 10 10 l S"});
  auto encrypt = [&](const char* user) {
    QPDF q;
    q.processMemoryFile("plain", plain.data(), plain.size());
    QPDFWriter w(q);
    w.setOutputMemory();
    w.setR6EncryptionParameters(user, "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
    w.write();
    auto buf = w.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
  };
  EXPECT_EQ(error_of(encrypt("secret")), std::string(msg::PDF_PASSWORD));
  EXPECT_EQ(error_of(encrypt("")), "");
}

TEST(PdfImportErrors, TruncatedAndMutatedFilesNeverCrash) {
  PdfBuilder b = font_objects();
  const std::string good = test::one_page_pdf(
      PageSpec{"q 1 0 0 1 5 5 cm 0 0 m 10 10 l S BT /F1 10 Tf (Hi) Tj /F2 9 Tf <0001> Tj ET " + kCircle + "f Q",
               kFonts},
      b);
  std::mt19937 rng(20261216);
  // Every outcome is a drawing or one of the user's messages; any other
  // exception fails the test in error_of, a crash or hang fails the suite.
  auto is_users_message = [](const std::string& m) {
    for (std::string_view prefix : {msg::PDF_NOT_PDF, msg::PDF_DAMAGED, msg::PDF_PASSWORD}) {
      if (m.rfind(std::string(prefix), 0) == 0) return true;
    }
    return m == msg::pdf_page_empty(1) || m.rfind("PDF 只有 ", 0) == 0;
  };
  int messages = 0, drawings = 0;
  auto check = [&](const std::string& bytes) {
    const std::string m = error_of(bytes);
    if (m.empty()) {
      ++drawings;
    } else {
      ++messages;
      EXPECT_TRUE(is_users_message(m)) << m;
    }
  };
  for (std::size_t cut = 0; cut < good.size(); cut += 37) check(good.substr(0, cut));
  for (int round = 0; round < 150; ++round) {
    std::string bad = good;
    for (int k = 0; k < 6; ++k) bad[rng() % bad.size()] = static_cast<char>(rng() % 256);
    check(bad);
  }
  // Both kinds of outcome occur: the cases reach past the header checks.
  EXPECT_GT(messages, 0);
  EXPECT_GT(drawings, 0);
}

TEST(PdfImportReport, WhatThePageHoldsAndTheDrawingCannotIsCounted) {
  struct Case {
    const char* what;
    std::string content;
    std::string summary;
  };
  // Im1 claims a compression its data do not have.
  const std::string resources =
      "<< /XObject << /Im1 1 0 R >> /Shading << /Sh1 << /ShadingType 2 /ColorSpace /DeviceRGB "
      "/Coords [0 0 1 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >> >>";
  const std::vector<Case> cases = {
      {"a clean page", "0 0 m 10 10 l S", ""},
      {"a shading, a missing and a broken image, text without a font",
       "0 0 m 10 10 l S /Sh1 sh /Nothing Do q 20 0 0 20 0 0 cm /Im1 Do Q BT (x) Tj ET",
       "未绘制：渐变填充 1 个，缺失的外部对象 1 个，图像 1 个，缺少字体的文字 1 个。"},
      {"bad operators, counted", "0 0 m 10 10 l S 1 w2 (x) w 5 5 l", "无效的内容流操作符 2 处。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PdfBuilder extra;
    extra.add_stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 "
                     "/ColorSpace /DeviceRGB /Filter /FlateDecode",
                     "this is not deflated");
    TempPdf file(test::one_page_pdf(PageSpec{c.content, resources}, std::move(extra)));
    Report report;
    const ImportedPage page = import_pdf_page(file.path(), {}, &report);
    EXPECT_EQ(types(page), "LINE");
    EXPECT_EQ(report.summary_line(), c.summary);
  }
}

}  // namespace
}  // namespace velloran::engine::pdfin
