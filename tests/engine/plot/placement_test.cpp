#include <gtest/gtest.h>

#include "engine/plot/plot.h"
#include "engine/plot/plot_internal.h"

namespace velloran::engine::plot {
namespace {

constexpr double k = 72.0 / 25.4;  // points per millimetre

TEST(PaperSizeFromName, ReadsTheSizeAndUnitOfCanonicalMediaNames) {
  struct Case {
    const char* name;
    bool ok;
    double w, h;
  };
  const Case cases[] = {
      {"ISO_A4_(210.00_x_297.00_MM)", true, 210, 297},
      {"ISO_A3_(420.00_x_297.00_MM)", true, 420, 297},
      {"ISO_full_bleed_A1_(841.00_x_594.00_MM)", true, 841, 594},
      {"ANSI_A_(8.50_x_11.00_Inches)", true, 215.9, 279.4},
      {"ARCH_D_(24.00_x_36.00_Inches)", true, 609.6, 914.4},
      {"ISO A2 (594.00 x 420.00 MM)", true, 594, 420},
      {"Letter", false, 0, 0},
      {"", false, 0, 0},
      {"ISO_A4_(0.00_x_297.00_MM)", false, 0, 0},
      {"ISO_A4_(210.00_x_297.00_Furlongs)", false, 0, 0},
      {"broken_(210.00_x_)", false, 0, 0},
  };
  for (const auto& c : cases) {
    double w = -1, h = -1;
    EXPECT_EQ(paper_size_from_name(c.name, w, h), c.ok) << c.name;
    if (c.ok) {
      EXPECT_NEAR(w, c.w, 1e-9) << c.name;
      EXPECT_NEAR(h, c.h, 1e-9) << c.name;
    }
  }
}

TEST(PaperSpec, UnknownNamesFallBackToA4AndMarginsFollowTheSheetsOrientation) {
  PaperSpec unknown = paper_spec("Some plotter roll");
  EXPECT_EQ(unknown.width_mm, 210);
  EXPECT_EQ(unknown.height_mm, 297);

  PaperSpec portrait = paper_spec("ISO_A4_(210.00_x_297.00_MM)");
  PaperSpec landscape = paper_spec("ISO_A4_(297.00_x_210.00_MM)");
  EXPECT_GT(portrait.margin_top, portrait.margin_left);  // wide margins at the short edges
  EXPECT_EQ(portrait.margin_left, portrait.margin_right);
  EXPECT_EQ(landscape.margin_left, portrait.margin_top);
  EXPECT_EQ(landscape.margin_top, portrait.margin_left);

  PaperSpec bleed = paper_spec("ISO_full_bleed_A4_(210.00_x_297.00_MM)");
  EXPECT_EQ(bleed.margin_left + bleed.margin_right + bleed.margin_top + bleed.margin_bottom, 0);
}

TEST(PlaceExtents, FitsAndCentresOnThePrintableArea) {
  // A 100 x 200 mm sheet with 10 mm margins: an 80 x 180 mm printable area.
  const PaperSpec paper{100, 200, 10, 10, 10, 10};
  struct Case {
    const char* what;
    bool fit, center;
    Box extents;
    double scale, tx, ty;  // expected, in points
  };
  const Case cases[] = {
      {"fit, centred, wide", true, true, {0, 0, 40, 20}, 2 * k, 10 * k, 80 * k},
      {"fit, lower-left", true, false, {5, 5, 45, 25}, 2 * k, 0, 0},
      {"fit, tall", true, true, {0, 0, 10, 100}, 1.8 * k, 50 * k - 9 * k, 10 * k},
      {"1:1 in millimetres, lower-left", false, false, {100, 50, 120, 60}, k, -90 * k, -40 * k},
      {"1:1 in millimetres, centred", false, true, {0, 0, 20, 10}, k, 40 * k, 95 * k},
      {"a single point", true, true, {5, 5, 5, 5}, k, 45 * k, 95 * k},
  };
  for (const auto& c : cases) {
    Placement p = place_extents(paper, c.fit, c.center, c.extents);
    EXPECT_NEAR(p.page_width, 100 * k, 1e-9) << c.what;
    EXPECT_NEAR(p.page_height, 200 * k, 1e-9) << c.what;
    EXPECT_NEAR(p.scale, c.scale, 1e-9) << c.what;
    EXPECT_NEAR(p.transform.a, c.scale, 1e-9) << c.what;
    EXPECT_NEAR(p.transform.d, c.scale, 1e-9) << c.what;
    EXPECT_EQ(p.transform.b, 0) << c.what;
    EXPECT_EQ(p.transform.c, 0) << c.what;
    EXPECT_NEAR(p.transform.e, c.tx, 1e-9) << c.what;
    EXPECT_NEAR(p.transform.f, c.ty, 1e-9) << c.what;
  }
}

}  // namespace
}  // namespace velloran::engine::plot
