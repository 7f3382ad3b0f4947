#include "engine/geom/geom.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velloran::engine::geom {
namespace {

struct P {
  double x = 0, y = 0;
};

TEST(GeomMatrix, ComposesInReadingOrder) {
  // Scale by 2, then move by (10, 0): (1, 1) goes to (12, 2). The other
  // order moves first and scales the move too: (22, 2).
  const Matrix scale = Matrix::scale(2, 2), move = Matrix::translate(10, 0);
  const P a = scale.then(move).apply(P{1, 1});
  EXPECT_DOUBLE_EQ(a.x, 12);
  EXPECT_DOUBLE_EQ(a.y, 2);
  const P b = move.then(scale).apply(P{1, 1});
  EXPECT_DOUBLE_EQ(b.x, 22);
  EXPECT_DOUBLE_EQ(b.y, 2);
  // PDF's own example of a cm: the new matrix comes first.
  const Matrix ctm{1, 0, 0, 1, 100, 200};
  const Matrix cm{0, 1, -1, 0, 0, 0};  // a quarter turn
  const P c = cm.then(ctm).apply(P{1, 0});
  EXPECT_DOUBLE_EQ(c.x, 100);
  EXPECT_DOUBLE_EQ(c.y, 201);
  // The linear part leaves out the move; rotate turns counter-clockwise.
  const P d = Matrix::rotate(kPi / 2).then(move).apply_linear(P{1, 0});
  EXPECT_NEAR(d.x, 0, 1e-15);
  EXPECT_DOUBLE_EQ(d.y, 1);
  EXPECT_DOUBLE_EQ((Matrix{2, 0, 0, 3, 5, 5}.det()), 6);
}

TEST(GeomBox, GrowsFromEmptyAndIntersects) {
  Box b;
  EXPECT_TRUE(b.empty());
  b.add(P{1, 2});
  EXPECT_FALSE(b.empty());
  b.add(P{-1, 5});
  EXPECT_EQ(b.min_x, -1);
  EXPECT_EQ(b.max_y, 5);
  const Box other{0, 0, 10, 3};
  EXPECT_TRUE(b.intersects(other));
  const Box both = b.intersect(other);
  EXPECT_EQ(both.min_x, 0);
  EXPECT_EQ(both.min_y, 2);
  EXPECT_EQ(both.max_x, 1);
  EXPECT_EQ(both.max_y, 3);
  const Box apart{20, 20, 30, 30};
  EXPECT_FALSE(b.intersects(apart));
  EXPECT_TRUE(b.intersect(apart).empty());
  Box grown = b;
  grown.add(Box{});  // an empty box adds nothing
  EXPECT_EQ(grown.min_x, b.min_x);
  grown.add(apart);
  EXPECT_TRUE(grown.contains(b));
  EXPECT_TRUE(grown.contains(apart));
  EXPECT_FALSE(b.contains(grown));
}

TEST(GeomNames, CompareAsciiLettersWithoutCase) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"ByLayer", "BYLAYER", true},  {"defpoints", "DEFPOINTS", true}, {"仿宋_gb2312", "仿宋_GB2312", true},
      {"Continuous", "Continuou", false}, {"Ä", "ä", false},  // only ASCII letters fold
  };
  for (const auto& c : cases) EXPECT_EQ(iequals(c.a, c.b), c.equal) << c.a << " / " << c.b;
  EXPECT_TRUE(iends_with("ArialMT", "mt"));
  EXPECT_FALSE(iends_with("MT", "PSMT"));
  EXPECT_EQ(lower_ascii("SimSun-Bold 宋体"), "simsun-bold 宋体");
}

}  // namespace
}  // namespace velloran::engine::geom
