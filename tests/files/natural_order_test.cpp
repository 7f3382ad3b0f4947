#include "files/natural_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace velloran::files {
namespace {

struct Case {
  std::string a;
  std::string b;
  int expected;  // sign of natural_compare(a, b)
};

int sign(int v) { return (v > 0) - (v < 0); }

TEST(NaturalOrderTest, CompareTable) {
  const std::vector<Case> cases = {
      {"2.dwg", "10.dwg", -1},
      {"图2.dwg", "图10.dwg", -1},
      {"p9-3", "p9-12", -1},
      {"p10", "p9", 1},
      {"03", "23", -1},
      {"23", "37", -1},
      {"a", "a1", -1},
      {"a1b", "a01b", -1},  // equal values: fewer leading zeros first
      {"a01b2", "a1b3", -1},  // the value decides before the zeros
      {"Plan.dwg", "plan.dwg", -1},  // equal but for case: by the bytes
      {"Plan10", "plan9", 1},        // case does not decide before the value
      {"abc", "ABD", -1},
      {"x.dxf", "x.dwg", 1},
      {"123456789012345678901234567890", "123456789012345678901234567891", -1},  // beyond 64 bits
      {"一号楼", "二号楼", -1},  // Chinese by code point
      {"same", "same", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sign(natural_compare(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(sign(natural_compare(c.b, c.a)), -c.expected) << c.b << " vs " << c.a;
  }
}

TEST(NaturalOrderTest, PathsSortFolderByFolder) {
  std::vector<std::string> paths = {
      R"(D:\图纸\10\a.dwg)", R"(D:\图纸\23.dwg)", R"(D:\图纸\2\b.dwg)",  R"(D:\图纸\03.dwg)",
      R"(D:\图纸-2\1.dwg)",  R"(D:\图纸\37.dwg)", R"(D:\图纸\2\a10.dwg)", R"(D:\图纸\2\a9.dwg)",
  };
  std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
    return natural_path_less(a, b);
  });
  // A folder's own components are compared before the next folder level:
  // "图纸" sorts before "图纸-2" although "\" > "-" as characters.
  EXPECT_EQ(paths, (std::vector<std::string>{
                       R"(D:\图纸\2\a9.dwg)", R"(D:\图纸\2\a10.dwg)", R"(D:\图纸\2\b.dwg)", R"(D:\图纸\03.dwg)",
                       R"(D:\图纸\10\a.dwg)", R"(D:\图纸\23.dwg)", R"(D:\图纸\37.dwg)", R"(D:\图纸-2\1.dwg)"}));
  EXPECT_TRUE(natural_path_less("/a/b", "/a/b/c"));
  EXPECT_FALSE(natural_path_less("/a/b/c", "/a/b"));
  EXPECT_FALSE(natural_path_less("/a/b", "/a/b"));
}

}  // namespace
}  // namespace velloran::files
