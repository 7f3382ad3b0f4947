#include <gtest/gtest.h>

#include "engine/plot/plot_internal.h"

namespace velloran::engine::plot {
namespace {

TEST(AciPalette, HoldsTheStandardColours) {
  const auto& p = aci_palette();
  struct Case {
    int index;
    Rgb rgb;
  };
  const Case cases[] = {
      {1, {255, 0, 0}},     {2, {255, 255, 0}},   {3, {0, 255, 0}},       {5, {0, 0, 255}},       {7, {255, 255, 255}},
      {8, {128, 128, 128}}, {9, {192, 192, 192}}, {10, {255, 0, 0}},      {11, {255, 127, 127}},  {12, {204, 0, 0}},
      {30, {255, 127, 0}},  {40, {255, 191, 0}},  {90, {0, 255, 0}},      {130, {0, 255, 255}},   {170, {0, 0, 255}},
      {210, {255, 0, 255}}, {250, {51, 51, 51}},  {254, {190, 190, 190}}, {255, {255, 255, 255}},
  };
  for (const auto& c : cases) EXPECT_EQ(p[static_cast<std::size_t>(c.index)], c.rgb) << c.index;
}

TEST(PlotColor, EachPlotStyleMapsColoursItsWay) {
  struct Case {
    PlotStyle style;
    int aci;
    std::optional<std::uint32_t> rgb;
    Rgb expected;
  };
  const Case cases[] = {
      {PlotStyle::Monochrome, 1, {}, {0, 0, 0}},
      {PlotStyle::Monochrome, 3, 0x00FF00, {0, 0, 0}},
      {PlotStyle::Acad, 1, {}, {255, 0, 0}},
      {PlotStyle::Acad, 7, {}, {0, 0, 0}},  // white on screen, black on paper
      {PlotStyle::Acad, 250, {}, {51, 51, 51}},
      {PlotStyle::Acad, 5, 0x123456, {0x12, 0x34, 0x56}},  // true colours print as they are
      {PlotStyle::Acad, 5, 0xFFFFFF, {255, 255, 255}},
      {PlotStyle::Grayscale, 1, {}, {76, 76, 76}},
      {PlotStyle::Grayscale, 7, {}, {0, 0, 0}},
      {PlotStyle::Grayscale, 3, 0x00FF00, {150, 150, 150}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plot_color(c.style, c.aci, c.rgb), c.expected) << static_cast<int>(c.style) << " " << c.aci;
  }
}

TEST(PlotStyleFromName, KnowsTheThreeTablesInAnyCase) {
  EXPECT_EQ(plot_style_from_name("acad.ctb"), PlotStyle::Acad);
  EXPECT_EQ(plot_style_from_name("ACAD.CTB"), PlotStyle::Acad);
  EXPECT_EQ(plot_style_from_name("Grayscale.ctb"), PlotStyle::Grayscale);
  EXPECT_EQ(plot_style_from_name("monochrome.ctb"), PlotStyle::Monochrome);
  EXPECT_EQ(plot_style_from_name("unknown.ctb"), PlotStyle::Monochrome);
}

TEST(LineweightPoints, ConvertsHundredthsOfAMillimetreToPoints) {
  EXPECT_NEAR(lineweight_points(25), 0.25 * 72 / 25.4, 1e-12);
  EXPECT_NEAR(lineweight_points(100), 72 / 25.4, 1e-12);
  EXPECT_EQ(lineweight_points(0), 0);
}

}  // namespace
}  // namespace velloran::engine::plot
