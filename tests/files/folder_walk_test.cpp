#include "files/folder_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>

#include "app/constants.h"
#include "platform/dir_listing.h"
#include "platform/fs.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace velloran::files {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The walk order written the obvious recursive way, from the same listing
// order the file system gives any reader.
void reference_walk(const fs::path& folder, std::vector<std::string>& out) {
  std::vector<fs::path> subfolders;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    if (e.is_directory()) {
      if (!e.is_symlink()) subfolders.push_back(e.path());
    } else if (name_has_extension_in(platform::from_fs_path(e.path().filename()), CAD_EXTS)) {
      out.push_back(platform::from_fs_path(e.path()));
    }
  }
  for (const fs::path& sub : subfolders) reference_walk(sub, out);
}

TEST(FolderWalkTest, CollectsMatchingFilesDepthFirstInListingOrder) {
  TempDir dir;
  for (const char* name : {"top/a.dwg", "top/b.DXF", "top/c.txt", "top/e.dwg.bak", "top/.dwg",
                           "top/plan.", "top/s1/x.dwg", "top/s1/deep/y.dxf", "top/s1/z.dwg",
                           "top/s2/w.DWG", "top/s2/skip.pdf", "top/图纸/平面图.dwg",
                           "top/folder.dwg/inner.dwg", "top/s3/s4/s5/leaf.dxf"}) {
    dir.write_file(name);
  }
  const std::string root = dir.sub("top");
  const std::vector<std::string> found = collect_files_in_tree(root, CAD_EXTS);

  const std::vector<std::string> expected_set = {
      dir.sub("top/a.dwg"),        dir.sub("top/b.DXF"),           dir.sub("top/s1/x.dwg"),
      dir.sub("top/s1/deep/y.dxf"), dir.sub("top/s1/z.dwg"),         dir.sub("top/s2/w.DWG"),
      dir.sub("top/图纸/平面图.dwg"), dir.sub("top/folder.dwg/inner.dwg"), dir.sub("top/s3/s4/s5/leaf.dxf")};
  EXPECT_EQ(sorted(found), sorted(expected_set));

  std::vector<std::string> expected_order;
  reference_walk(platform::to_fs_path(root), expected_order);
  EXPECT_EQ(found, expected_order);

  // Whatever the listing order, a folder's own files come before those of
  // its subfolders, and one subfolder's tree is not interleaved with another.
  auto pos = [&](const std::string& p) {
    return std::find(found.begin(), found.end(), dir.sub("top" + p)) - found.begin();
  };
  EXPECT_LT(pos("/a.dwg"), pos("/s1/x.dwg"));
  EXPECT_LT(pos("/b.DXF"), pos("/s3/s4/s5/leaf.dxf"));
  EXPECT_LT(pos("/s1/x.dwg"), pos("/s1/deep/y.dxf"));
  EXPECT_LT(pos("/s1/z.dwg"), pos("/s1/deep/y.dxf"));
  EXPECT_EQ(std::abs(pos("/s1/x.dwg") - pos("/s1/z.dwg")), 1);
}

TEST(FolderWalkTest, FollowsLinksToFilesButDoesNotEnterLinksToFolders) {
  TempDir dir;
  dir.write_file("elsewhere/inside.dwg");
  const std::string target_file = dir.write_file("elsewhere/real.dwg");
  dir.write_file("top/own.dwg");
  const std::string root = dir.sub("top");
  std::error_code ec;
  fs::create_directory_symlink(platform::to_fs_path(dir.sub("elsewhere")),
                               platform::to_fs_path(dir.sub("top/linked_folder")), ec);
  if (ec) GTEST_SKIP() << "symbolic links cannot be made here: " << ec.message();
  fs::create_directory_symlink(platform::to_fs_path(dir.sub("elsewhere")),
                               platform::to_fs_path(dir.sub("top/folder_link.dwg")), ec);
  ASSERT_FALSE(ec);
  fs::create_symlink(platform::to_fs_path(target_file),
                     platform::to_fs_path(dir.sub("top/file_link.dwg")), ec);
  ASSERT_FALSE(ec);
  fs::create_symlink(platform::to_fs_path(dir.sub("missing.dwg")),
                     platform::to_fs_path(dir.sub("top/dangling.dwg")), ec);
  ASSERT_FALSE(ec);
  // A loop back to the top must not be walked again.
  fs::create_directory_symlink(platform::to_fs_path(root), platform::to_fs_path(dir.sub("top/loop")),
                               ec);
  ASSERT_FALSE(ec);

  const std::vector<std::string> found = collect_files_in_tree(root, CAD_EXTS);
  // The dangling link is not reported as a folder, so it is collected here;
  // the list's gate drops it because it names no existing file.
  EXPECT_EQ(sorted(found), sorted({dir.sub("top/own.dwg"), dir.sub("top/file_link.dwg"),
                                   dir.sub("top/dangling.dwg")}));
}

TEST(FolderWalkTest, MissingRootGivesNothing) {
  TempDir dir;
  EXPECT_TRUE(collect_files_in_tree(dir.sub("absent"), CAD_EXTS).empty());
  const std::string file = dir.write_file("plan.dwg");
  EXPECT_TRUE(collect_files_in_tree(file, CAD_EXTS).empty());
}

std::string joined(const std::vector<std::string>& lines) {
  std::ostringstream out;
  for (const std::string& line : lines) out << line << '\n';
  return out.str();
}

// Root reads every folder whatever its permission bits, so the walk runs in
// a child that has given up root first.
TEST(FolderWalkTest, SkipsFoldersThatCannotBeListed) {
  TempDir dir;
  dir.write_file("top/a.dwg");
  dir.write_file("top/locked/hidden.dwg");
  dir.write_file("top/locked/deeper/hidden2.dwg");  // behind the locked folder
  dir.write_file("top/open/b.dwg");
  const std::string root = dir.sub("top");
  fs::permissions(platform::to_fs_path(dir.sub("top/locked")), fs::perms::none);

  const auto result = test::run_in_child(
      [&] { return joined(collect_files_in_tree(root, CAD_EXTS)); }, {.drop_root = true});
  if (!result) GTEST_SKIP() << "cannot run the walk as an unprivileged user here";
  std::vector<std::string> found;
  std::istringstream in(*result);
  for (std::string line; std::getline(in, line);) found.push_back(line);
  EXPECT_EQ(sorted(found), sorted({dir.sub("top/a.dwg"), dir.sub("top/open/b.dwg")}));

  const auto whole = test::run_in_child(
      [&] { return joined(collect_files_in_tree(dir.sub("top/locked"), CAD_EXTS)); },
      {.drop_root = true});
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(*whole, "");
}

#ifndef _WIN32
std::size_t open_descriptor_count() {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    (void)e;
    ++n;
  }
  return n;
}

TEST(FolderListingTest, AVisitorThatThrowsLeavesNoFolderOpen) {
  TempDir dir;
  dir.write_file("top/a.dwg");
  dir.write_file("top/b.dwg");
  if (!fs::exists("/proc/self/fd")) GTEST_SKIP() << "no descriptor listing here";
  const std::size_t before = open_descriptor_count();
  for (int i = 0; i < 3; ++i) {
    EXPECT_THROW(platform::list_directory(dir.sub("top"),
                                          [](std::string_view, platform::EntryKind) {
                                            throw std::runtime_error("stop");
                                          }),
                 std::runtime_error);
  }
  EXPECT_EQ(open_descriptor_count(), before);
}
#endif

}  // namespace
}  // namespace velloran::files

namespace velloran::files {
namespace {

// A scan leaves out the folders earlier jobs wrote: <name>_PDF and
// <name>_CAD beside the files of <name>, with everything below them, and the
// job's own output folder wherever it is.
TEST(SourceScan, OutputFoldersAreSkippedWithEverythingBelowThem) {
  test::TempDir dir;
  const auto path = [&](const char* rel) { return dir.sub(std::string("图纸/") + rel); };
  for (const char* rel : {"总图.dxf", "图纸_PDF/总图.dxf", "图纸_PDF/图纸_PDF_CAD/总图.dxf", "sub/z.dxf",
                          "sub/sub_CAD/y.dxf", "sub/sub_cad_old/kept.dxf", "other_PDF/kept.dxf", "出图/w.dxf"}) {
    dir.write_file(std::string("图纸/") + rel, "x");
  }
  const SourceScan scan = scan_for_sources(dir.sub("图纸"), CAD_EXTS, {path("sub/../出图")});
  EXPECT_EQ(sorted(scan.files),
            sorted({path("总图.dxf"), path("sub/z.dxf"), path("sub/sub_cad_old/kept.dxf"), path("other_PDF/kept.dxf")}));
  EXPECT_EQ(sorted(scan.skipped_folders), sorted({path("图纸_PDF"), path("sub/sub_CAD"), path("出图")}));
  // The folder asked for is walked even when it is an output folder itself.
  EXPECT_EQ(scan_for_sources(path("图纸_PDF"), CAD_EXTS, {}).files.size(), 1u);
}

TEST(SourceScan, OutputFolderNamesFollowTheFileSystemsLetterCase) {
  EXPECT_TRUE(is_output_folder("D:\\Plans\\plans_pdf", {}, PathStyle::Windows));
  EXPECT_FALSE(is_output_folder("/p/Plans/plans_pdf", {}, PathStyle::Posix));
  EXPECT_TRUE(is_output_folder("D:\\a\\Out", {"d:/A/out/"}, PathStyle::Windows));
  EXPECT_TRUE(is_output_folder("D:\\_CAD", {}, PathStyle::Windows));  // a drive root's rule
  EXPECT_FALSE(is_output_folder("D:\\a\\b_PDF", {}, PathStyle::Windows));
}

}  // namespace
}  // namespace velloran::files
