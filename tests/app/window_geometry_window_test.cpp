// Pure logic of the window's own code, linked with it in the window suite.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/window_view.h"

namespace velloran {
namespace {

TEST(WindowGeometryTest, SizeIsFittedToTheScreenAndThePositionKept) {
  struct Case {
    const char* geometry;
    int screen_w, screen_h;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"1220x840", 1366, 768, "1220x688"},          // the common laptop screen
      {"1220x840", 1920, 1080, "1220x840"},         // fits as it is
      {"1220x840", 1024, 600, "1024x520"},          // both directions
      {"1400x900+30+20", 1366, 768, "1366x688+30+20"},
      {"1220x840+-8+2000", 1366, 768, "1220x688+-8+2000"},  // a second monitor's place stays
      {"1220x840-0-0", 1366, 768, "1220x688-0-0"},
      {"zoomed", 1366, 768, "zoomed"},              // not a geometry: unchanged
      {"1220x", 1366, 768, "1220x"},
      {"1220x840", 0, 0, "1220x840"},               // no screen size known
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_geometry_to_screen(c.geometry, c.screen_w, c.screen_h, 80), c.expected) << c.geometry;
  }
}

}  // namespace
}  // namespace velloran
