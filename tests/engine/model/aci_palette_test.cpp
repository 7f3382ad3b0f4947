#include "engine/model/aci_palette.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velloran::engine {
namespace {

TEST(AciPalette, KnownEntriesAndExactLookup) {
  struct Case {
    int index;
    std::uint32_t rgb;
  } cases[] = {{1, 0xFF0000}, {2, 0xFFFF00}, {3, 0x00FF00}, {4, 0x00FFFF}, {5, 0x0000FF},
               {6, 0xFF00FF}, {7, 0xFFFFFF}, {8, 0x808080}, {9, 0xC0C0C0}, {10, 0xFF0000},
               {11, 0xFF7F7F}, {12, 0xCC0000}, {249, 0x4C262F}, {250, 0x333333}, {254, 0xBEBEBE}, {255, 0xFFFFFF}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(aci_rgb(c.index), c.rgb);
  }
  // The lowest number wins where entries repeat (1 and 10 are both red).
  EXPECT_EQ(aci_exact(0xFF0000), 1);
  EXPECT_EQ(aci_exact(0xFF7F7F), 11);
  EXPECT_EQ(aci_exact(0x123456), 0);
  EXPECT_EQ(aci_exact(0x000000), 0);  // black is no palette entry
  EXPECT_EQ(aci_rgb(-1), 0u);
  EXPECT_EQ(aci_rgb(256), 0u);
  // Every entry is found again by its own colour.
  for (int i = 1; i < 256; ++i) EXPECT_EQ(aci_rgb(aci_exact(aci_rgb(i))), aci_rgb(i)) << i;
  EXPECT_EQ(aci_nearest(0xFE0101), 1);
  // The darkest half-saturated shade of each hue lies between black and the
  // darkest full shade: no channel above 76.
  for (int hue = 0; hue < 24; ++hue) {
    const std::uint32_t c = aci_rgb(19 + 10 * hue);
    EXPECT_LE(std::max({c >> 16, (c >> 8) & 0xFF, c & 0xFF}), 76u) << 19 + 10 * hue;
  }
}

}  // namespace
}  // namespace velloran::engine
