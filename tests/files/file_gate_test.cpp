#include "files/file_gate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "app/constants.h"
#include "platform/fs.h"
#include "support/temp_dir.h"

namespace velloran::files {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(FileGateTest, WindowsFormRulesInOrder) {
  const std::set<std::string> existing = {
      R"(C:\in\a.dwg)",  R"(C:\in\b.dwg)",  R"(C:\in\B.dwg)",      R"(C:\work\sub\c.DXF)",
      R"(C:\in\p.pdf)",  R"(C:\in\d.dwg.bak)", R"(C:\in\.dwg)", R"(\\srv\share\e.dxf)"};
  std::vector<std::string> probed;
  const RegularFileTest is_file = [&](const std::string& p) {
    probed.push_back(p);
    return existing.contains(p);
  };
  const std::vector<std::string> listed = {R"(C:\in\a.dwg)"};
  const std::vector<std::string> given = {
      "C:/in/a.dwg",          // listed already, once normalised
      R"(C:\in\b.dwg)",       // new
      R"(C:\in\B.dwg)",       // differs in letter case only: a different text
      R"(sub\c.DXF)",         // relative to the current folder; extension in capitals
      R"(C:\in\b.dwg)",       // earlier in the same batch
      R"(C:\in\x\..\b.dwg)",  // the same text after normalisation
      R"(C:\in\d.dwg.bak)",   // last extension is .bak
      R"(C:\in\.dwg)",        // the whole name is the dot part: no extension
      R"(C:\in\p.pdf)",       // another mode's extension
      R"(C:\in\missing.dwg)",  // no such file
      "//srv/share/./e.dxf",  // network share
  };
  const auto batch = accept_new_files(listed, given, CAD_EXTS, R"(C:\work)", PathStyle::Windows,
                                      is_file);
  EXPECT_EQ(batch, (std::vector<std::string>{R"(C:\in\b.dwg)", R"(C:\in\B.dwg)",
                                             R"(C:\work\sub\c.DXF)", R"(\\srv\share\e.dxf)"}));
  // Only paths that passed the text checks cost a file-system test.
  EXPECT_EQ(probed, (std::vector<std::string>{R"(C:\in\b.dwg)", R"(C:\in\B.dwg)",
                                              R"(C:\work\sub\c.DXF)", R"(C:\in\missing.dwg)",
                                              R"(\\srv\share\e.dxf)"}));
}

TEST(FileGateTest, EverythingListedAlreadyGivesAnEmptyBatch) {
  const RegularFileTest any = [](const std::string&) { return true; };
  const std::vector<std::string> listed = {"/d/a.pdf", "/d/b.pdf"};
  EXPECT_TRUE(accept_new_files(listed, {"/d/b.pdf", "/d/./a.pdf"}, PDF_EXTS, "/", PathStyle::Posix,
                               any)
                  .empty());
  EXPECT_TRUE(accept_new_files(listed, {}, PDF_EXTS, "/", PathStyle::Posix, any).empty());
}

TEST(FileGateTest, RealFilesLinksAndFolders) {
  TempDir dir;
  const std::string plan = dir.write_file("in/plan.dwg");
  const std::string upper = dir.write_file("in/Plan.dwg");  // a second file on this system
  dir.make_dir("in/folder.dwg");
  std::error_code ec;
  fs::create_symlink(platform::to_fs_path(plan), platform::to_fs_path(dir.sub("in/link.dwg")), ec);
  if (ec) GTEST_SKIP() << "symbolic links cannot be made here: " << ec.message();
  fs::create_symlink(platform::to_fs_path(dir.sub("in/gone.dwg")),
                     platform::to_fs_path(dir.sub("in/dangling.dwg")), ec);
  ASSERT_FALSE(ec);
  fs::create_directory_symlink(platform::to_fs_path(dir.sub("in/folder.dwg")),
                               platform::to_fs_path(dir.sub("in/folderlink.dwg")), ec);
  ASSERT_FALSE(ec);

  const auto batch = accept_new_files(
      {}, {"in/plan.dwg", "in/Plan.dwg", "in/folder.dwg", "in/link.dwg", "in/dangling.dwg",
           "in/folderlink.dwg", "in/sub/../plan.dwg"},
      CAD_EXTS, dir.path(), native_path_style(), platform::is_regular_file);
  EXPECT_EQ(batch, (std::vector<std::string>{plan, upper, dir.sub("in/link.dwg")}));
}

TEST(FileGateTest, HostFormUsesTheProcessCurrentFolder) {
  TempDir dir;
  const std::string plan = dir.write_file("plan.dwg");
  const auto batch = accept_new_files({}, {plan, plan + ".bak"}, CAD_EXTS);
  ASSERT_EQ(batch.size(), 1u);
  EXPECT_EQ(batch[0], native_absolute_path(plan));
}

}  // namespace
}  // namespace velloran::files
