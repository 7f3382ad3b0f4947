#include "engine/model/drawing.h"

#include <gtest/gtest.h>

namespace velloran::engine {
namespace {

TEST(DrawingTables, LookUpNamesWithoutRegardToAsciiCase) {
  Drawing d;
  d.layers[table_key("Walls")] = Layer{.name = "Walls"};
  d.blocks[table_key("*Model_Space")] = Block{.name = "*Model_Space"};
  ASSERT_NE(d.layer("WALLS"), nullptr);
  EXPECT_EQ(d.layer("walls")->name, "Walls");
  EXPECT_NE(d.model_space(), nullptr);
  EXPECT_EQ(d.layer("Doors"), nullptr);
  // Only ASCII letters fold: names in other scripts are kept as they are.
  EXPECT_EQ(table_key("墙体-a"), "墙体-A");
}

}  // namespace
}  // namespace velloran::engine
