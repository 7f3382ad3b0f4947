// Targets of a whole job, worked out before it starts: which sources would
// share one, and where mirrored sources go.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/constants.h"
#include "files/targets.h"

namespace velloran::files {
namespace {

using ::testing::ElementsAre;
using ::testing::Optional;

constexpr auto kWin = PathStyle::Windows;
constexpr auto kPosix = PathStyle::Posix;

TEST(TargetPlanTest, CollisionsFollowTheFileSystemsLetterCase) {
  const std::vector<std::string> win = {"D:\\a\\PLAN.dwg", "D:\\b\\plan.dxf", "D:\\b\\site.dxf"};
  const TargetPlan w = plan_targets(MODE_CAD_TO_PDF, win, "", "D:\\out", "", kWin);
  EXPECT_THAT(w.targets, ElementsAre("D:\\out\\PLAN.pdf", "D:\\out\\plan.pdf", "D:\\out\\site.pdf"));
  EXPECT_THAT(w.collides_with, ElementsAre(std::nullopt, Optional(0u), std::nullopt));
  EXPECT_EQ(w.collisions, 1u);

  // POSIX file systems tell the two names apart.
  const std::vector<std::string> posix = {"/a/PLAN.dwg", "/b/plan.dxf", "/b/PLAN.DXF"};
  const TargetPlan p = plan_targets(MODE_CAD_TO_PDF, posix, "", "/out", "", kPosix);
  EXPECT_THAT(p.collides_with, ElementsAre(std::nullopt, std::nullopt, Optional(0u)));
}

TEST(TargetPlanTest, MirroredSourcesKeepTheirFoldersBelowTheRoot) {
  const std::vector<std::string> sources = {"E:\\图纸\\一号楼\\平面图.pdf", "E:\\图纸\\二号楼\\平面图.pdf",
                                            "E:\\图纸\\总图.pdf", "F:\\other\\平面图.pdf"};
  const TargetPlan plan = plan_targets(MODE_PDF_TO_CAD, sources, "DXF", "E:\\out", "e:\\图纸\\", kWin);
  EXPECT_THAT(plan.targets, ElementsAre("E:\\out\\一号楼\\平面图.dxf", "E:\\out\\二号楼\\平面图.dxf",
                                        "E:\\out\\总图.dxf", "E:\\out\\平面图.dxf"));
  EXPECT_EQ(plan.collisions, 0u);
}

TEST(TargetPlanTest, CommonFolderOfTheSources) {
  struct Case {
    std::vector<std::string> files;
    PathStyle style;
    std::string common;
  };
  const std::vector<Case> cases = {
      {{"D:\\p\\一号楼\\a.dwg", "D:\\p\\二号楼\\b.dwg"}, kWin, "D:\\p"},
      {{"D:\\p\\a\\x.dwg", "d:\\P\\a\\y.dwg"}, kWin, "D:\\p\\a"},
      {{"D:\\ab\\x.dwg", "D:\\a\\y.dwg"}, kWin, "D:\\"},
      {{"D:\\a\\x.dwg", "E:\\a\\y.dwg"}, kWin, ""},
      {{"\\\\srv\\share\\a\\x.dwg", "\\\\srv\\share\\b\\y.dwg"}, kWin, "\\\\srv\\share\\"},
      {{"/home/u/a/x.dxf", "/home/u/b/c/y.dxf"}, kPosix, "/home/u"},
      {{"/a/x.dxf", "/b/y.dxf"}, kPosix, "/"},
      {{"/a/x.dxf"}, kPosix, "/a"},
      {{}, kPosix, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.common);
    EXPECT_EQ(common_folder(c.files, c.style), c.common);
  }
}

TEST(TargetPlanTest, ComponentsBelowAFolder) {
  EXPECT_THAT(components_below("C:\\a\\b\\c", "C:\\A", kWin), Optional(ElementsAre("b", "c")));
  EXPECT_THAT(components_below("C:\\a", "C:\\a\\", kWin), Optional(ElementsAre()));
  EXPECT_EQ(components_below("C:\\ab\\c", "C:\\a", kWin), std::nullopt);
  EXPECT_EQ(components_below("/A/b", "/a", kPosix), std::nullopt);
  EXPECT_THAT(components_below("/a/b", "/", kPosix), Optional(ElementsAre("a", "b")));
}

}  // namespace
}  // namespace velloran::files
