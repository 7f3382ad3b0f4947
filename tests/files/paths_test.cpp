/*
 * Checks the path helpers against tables of input and expected output: normalising, tidying,
 * making absolute, joining, taking the final name, parent, stem and extension, and deriving output
 * folders and target paths. Each helper takes a PathStyle, so the Windows and POSIX rules are both
 * checked on any host. Only the last test depends on the process's working folder, through
 * native_absolute_path.
 */
#include "files/paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/constants.h"

namespace velloran::files {
namespace {

// Passing the style explicitly keeps each table's result the same whatever system runs the test.
constexpr PathStyle kWin = PathStyle::Windows;
constexpr PathStyle kPosix = PathStyle::Posix;

// One table row: the text given to the helper and the exact text it must return.
struct Case {
  std::string input;
  std::string expected;
};

// The rows fix these rules: slashes become backslashes, repeated separators collapse and "." is
// dropped. ".." removes the component before it but never climbs above a root, so
// "C:\a\b\..\..\..\c" gives "C:\c". A relative path keeps leading "..", so "a\b\..\..\..\c" gives
// "..\c". Server and share act as the root and get a trailing backslash. A "\\?\" path is returned
// unchanged, and empty input gives ".".
TEST(PathsTest, NormalizeWindowsForm) {
  const std::vector<Case> cases = {
      {R"(C:\a\b)", R"(C:\a\b)"},
      {"C:/a/b", R"(C:\a\b)"},
      {R"(C:\a\\b\\\c)", R"(C:\a\b\c)"},
      {R"(C:\a\.\b\.)", R"(C:\a\b)"},
      {R"(C:\a\b\..\c)", R"(C:\a\c)"},
      {R"(C:\a\b\..\..\..\c)", R"(C:\c)"},
      {R"(C:\a\b\)", R"(C:\a\b)"},
      {R"(C:\)", R"(C:\)"},
      {"C:/", R"(C:\)"},
      {R"(C:\..)", R"(C:\)"},
      {"C:", "C:"},
      {"C:a/../b", "C:b"},
      {"C:../a", R"(C:..\a)"},
      {R"(c:\Projects\Site A\PLAN.DWG)", R"(c:\Projects\Site A\PLAN.DWG)"},
      {R"(\\srv\share\a\..\b)", R"(\\srv\share\b)"},
      {"//srv/share/a/b/", R"(\\srv\share\a\b)"},
      {R"(\\srv\share\..\..\x)", R"(\\srv\share\x)"},
      {R"(\\srv\share)", R"(\\srv\share\)"},
      {R"(\\srv\share\)", R"(\\srv\share\)"},
      {R"(\\srv\\share\a)", R"(\\srv\share\a)"},
      {R"(\a\b\..)", R"(\a)"},
      {R"(\\\a\\b)", R"(\a\b)"},
      {R"(a\b\..\..\..\c)", R"(..\c)"},
      {R"(.\a\.)", "a"},
      {".", "."},
      {"", "."},
      {R"(\\?\C:\a\..\b\)", R"(\\?\C:\a\..\b\)"},
      {R"(C:\项目\图纸\..\平面.dwg)", R"(C:\项目\平面.dwg)"},
  };
  // Streaming the input names the failing row, since every row runs inside one test.
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_path(c.input, kWin), c.expected) << c.input;
  }
}

// Exactly two leading slashes survive, while three collapse to one. A backslash is an ordinary
// name character here.
TEST(PathsTest, NormalizePosixForm) {
  const std::vector<Case> cases = {
      {"/a/b", "/a/b"},
      {"/a//b///c/", "/a/b/c"},
      {"/a/./b/../c", "/a/c"},
      {"/..", "/"},
      {"/", "/"},
      {"//a/b", "//a/b"},
      {"///a/b", "/a/b"},
      {"a/../../b", "../b"},
      {"./a/.", "a"},
      {"", "."},
      {R"(a\b)", R"(a\b)"},  // a backslash is part of a POSIX name
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_path(c.input, kPosix), c.expected) << c.input;
  }
}

// Unlike normalize_path, tidy_path keeps ".." components as written, and an empty path stays empty
// instead of becoming ".".
TEST(PathsTest, TidyKeepsParentComponents) {
  const std::vector<Case> win = {
      {R"(out\..\x.pdf)", R"(out\..\x.pdf)"},
      {"C:/out//./x.pdf", R"(C:\out\x.pdf)"},
      {R"(\\srv\share\\out\.\x.pdf)", R"(\\srv\share\out\x.pdf)"},
      {R"(.\out\)", "out"},
      {R"(..\out)", R"(..\out)"},
      {"", ""},
  };
  for (const Case& c : win) EXPECT_EQ(tidy_path(c.input, kWin), c.expected) << c.input;
  const std::vector<Case> posix = {
      {"out/../x.pdf", "out/../x.pdf"},
      {"/out//./x.pdf/", "/out/x.pdf"},
      {".", "."},
  };
  for (const Case& c : posix) EXPECT_EQ(tidy_path(c.input, kPosix), c.expected) << c.input;
}

// The working folder comes from the row, not the process. A root-relative "\top" takes the drive
// or share of that folder. "d:b.dwg" matches drive D: regardless of letter case and resolves
// against the folder. "E:b.dwg" names another drive, so it resolves against that drive's root.
TEST(PathsTest, AbsoluteWindowsForm) {
  struct AbsCase {
    std::string path;
    std::string cwd;
    std::string expected;
  };
  const std::vector<AbsCase> cases = {
      {R"(a\b.dwg)", R"(C:\work)", R"(C:\work\a\b.dwg)"},
      {"../x/b.dwg", R"(C:\work\sub)", R"(C:\work\x\b.dwg)"},
      {R"(\top\b.dwg)", R"(D:\work)", R"(D:\top\b.dwg)"},
      {R"(\top\b.dwg)", R"(\\srv\share\work)", R"(\\srv\share\top\b.dwg)"},
      {"sub/b.dwg", R"(\\srv\share\work)", R"(\\srv\share\work\sub\b.dwg)"},
      {"d:b.dwg", R"(D:\work)", R"(D:\work\b.dwg)"},
      {"E:b.dwg", R"(D:\work)", R"(E:\b.dwg)"},
      {"E:/x/../b.dwg", R"(D:\work)", R"(E:\b.dwg)"},
      {R"(\\srv\share\a\.\b.dwg)", R"(D:\work)", R"(\\srv\share\a\b.dwg)"},
      {".", R"(D:\work\)", R"(D:\work)"},
      {R"(..\..\..)", R"(D:\work)", R"(D:\)"},
  };
  for (const AbsCase& c : cases) {
    EXPECT_EQ(absolute_path(c.path, c.cwd, kWin), c.expected) << c.path << " in " << c.cwd;
  }
}

// The last case shows that ".." and "." never lift a path above "/".
TEST(PathsTest, AbsolutePosixForm) {
  EXPECT_EQ(absolute_path("a/b.dwg", "/home/u", kPosix), "/home/u/a/b.dwg");
  EXPECT_EQ(absolute_path("../b.dwg", "/home/u", kPosix), "/home/b.dwg");
  EXPECT_EQ(absolute_path("/x/./b.dwg", "/home/u", kPosix), "/x/b.dwg");
  EXPECT_EQ(absolute_path(".", "/", kPosix), "/");
}

// join_path leaves the base as written, so "C:/a" keeps its slash and only the joint uses a
// backslash. A second part that names its own drive replaces the base. A root-relative second part
// keeps the base's drive, and "c:b" on the base's own drive is appended.
TEST(PathsTest, JoinFinalNameAndParent) {
  EXPECT_EQ(join_path(R"(C:\a)", "b", kWin), R"(C:\a\b)");
  EXPECT_EQ(join_path(R"(C:\a\)", "b", kWin), R"(C:\a\b)");
  EXPECT_EQ(join_path("C:/a", "b", kWin), R"(C:/a\b)");
  EXPECT_EQ(join_path("C:", "b", kWin), "C:b");
  EXPECT_EQ(join_path(R"(C:\a)", R"(D:\b)", kWin), R"(D:\b)");
  EXPECT_EQ(join_path(R"(C:\a)", R"(\b)", kWin), R"(C:\b)");
  EXPECT_EQ(join_path(R"(C:\a)", "c:b", kWin), R"(C:\a\b)");
  EXPECT_EQ(join_path("", "b", kWin), "b");
  EXPECT_EQ(join_path("/a", "b", kPosix), "/a/b");
  EXPECT_EQ(join_path("/a/", "/b", kPosix), "/b");
  EXPECT_EQ(join_path("a", R"(b\c)", kPosix), R"(a/b\c)");

  // A root, whether a drive or a share, has an empty final name, and a trailing separator is
  // ignored.
  const std::vector<Case> names = {
      {R"(C:\a\plan.dwg)", "plan.dwg"}, {R"(C:\a\b\)", "b"},         {R"(C:\)", ""},
      {R"(\\srv\share\)", ""},          {R"(\\srv\share\x)", "x"},    {"C:x.dwg", "x.dwg"},
      {"C:/a/b.dwg", "b.dwg"},          {R"(D:\Projects\Site A)", "Site A"},
  };
  for (const Case& c : names) EXPECT_EQ(final_name(c.input, kWin), c.expected) << c.input;
  EXPECT_EQ(final_name("/a/b.dwg", kPosix), "b.dwg");
  EXPECT_EQ(final_name(R"(/a/b\c.dwg)", kPosix), R"(b\c.dwg)");

  // The parent of a root is that root, and a bare name's parent is ".". The last row shows the
  // parent also comes back normalised: "C:/a//b/" gives "C:\a".
  const std::vector<Case> parents = {
      {R"(C:\a\plan.dwg)", R"(C:\a)"},       {R"(C:\plan.dwg)", R"(C:\)"},
      {R"(C:\)", R"(C:\)"},                  {R"(\\srv\share\a.dwg)", R"(\\srv\share\)"},
      {R"(\\srv\share\)", R"(\\srv\share\)"}, {"plan.dwg", "."},
      {"C:plan.dwg", "C:"},                  {"C:/a//b/", R"(C:\a)"},
  };
  for (const Case& c : parents) EXPECT_EQ(parent_path(c.input, kWin), c.expected) << c.input;
  EXPECT_EQ(parent_path("/a/b.dwg", kPosix), "/a");
  EXPECT_EQ(parent_path("/b.dwg", kPosix), "/");
}

// Only the text after the last dot is removed. A name whose only dot leads it keeps that dot, so
// ".dwg" stays whole and "..dwg" gives ".".
TEST(PathsTest, StemRemovesTheLastExtensionOnly) {
  const std::vector<Case> cases = {
      {"site.plan.dwg", "site.plan"}, {"PLAN.DWG", "PLAN"}, {".dwg", ".dwg"},
      {"plan", "plan"},               {"a.", "a"},          {"..dwg", "."},
  };
  for (const Case& c : cases) EXPECT_EQ(name_stem(c.input), c.expected) << c.input;
}

// The extension comes back in lower case, and a name starting with its only dot or ending in a dot
// has none. A dot in a folder name does not count.
TEST(PathsTest, ExtensionRule) {
  const std::vector<Case> cases = {
      {R"(C:\x\PLAN.DWG)", ".dwg"}, {R"(C:\x\a.b.dwg)", ".dwg"}, {R"(C:\x\a.dwg.bak)", ".bak"},
      {R"(C:\x\.dwg)", ""},         {R"(C:\x\plan.)", ""},       {R"(C:\x.d\plan)", ""},
      {R"(C:\x\a.Pdf)", ".pdf"},    {"C:/x/b.DxF", ".dxf"},      {R"(\\srv\s\.pdf)", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(path_extension(c.input, kWin), c.expected) << c.input;

  // Each path is checked against both extension sets, and only the last extension decides. So
  // "x.pdf.dwg" counts as CAD and "a.dwg.bak" counts as neither.
  struct Membership {
    std::string path;
    bool cad;
    bool pdf;
  };
  const std::vector<Membership> members = {
      {"/d/PLAN.DWG", true, false}, {"/d/a.b.dwg", true, false}, {"/d/a.dwg.bak", false, false},
      {"/d/.dwg", false, false},    {"/d/x.dxf", true, false},   {"/d/x.PDF", false, true},
      {"/d/x.pdf.dwg", true, false}, {"/d/dwg", false, false},
  };
  for (const Membership& m : members) {
    EXPECT_EQ(has_extension_in(m.path, CAD_EXTS, kPosix), m.cad) << m.path;
    EXPECT_EQ(has_extension_in(m.path, PDF_EXTS, kPosix), m.pdf) << m.path;
  }
}

// The folder is the first file's parent joined with the parent's own name plus the suffix. For a
// file at a root that name is empty, so "D:\plan.dwg" gives "D:\_PDF".
TEST(PathsTest, OutputFolderForTheFirstFile) {
  struct OutCase {
    std::string first;
    std::string_view suffix;
    PathStyle style;
    std::string expected;
  };
  const std::vector<OutCase> cases = {
      {R"(D:\Projects\Site A\plan.dwg)", DEFAULT_PLOT_OUTPUT_SUFFIX, kWin,
       R"(D:\Projects\Site A\Site A_PDF)"},
      {R"(E:\scans\p1.pdf)", DEFAULT_IMPORT_OUTPUT_SUFFIX, kWin, R"(E:\scans\scans_CAD)"},
      {R"(D:\plan.dwg)", DEFAULT_PLOT_OUTPUT_SUFFIX, kWin, R"(D:\_PDF)"},
      {R"(\\srv\share\a.dwg)", DEFAULT_PLOT_OUTPUT_SUFFIX, kWin, R"(\\srv\share\_PDF)"},
      {R"(\\srv\share\图纸\a.dwg)", DEFAULT_PLOT_OUTPUT_SUFFIX, kWin, R"(\\srv\share\图纸\图纸_PDF)"},
      {"/home/u/scans/p1.pdf", DEFAULT_IMPORT_OUTPUT_SUFFIX, kPosix, "/home/u/scans/scans_CAD"},
      {"/plan.dwg", DEFAULT_PLOT_OUTPUT_SUFFIX, kPosix, "/_PDF"},
  };
  for (const OutCase& c : cases) {
    EXPECT_EQ(output_dir_for_first_file(c.first, c.suffix, c.style), c.expected) << c.first;
  }
}

// CAD to PDF always writes ".pdf" and keeps the stem's letter case. In these rows, PDF to CAD
// writes ".dxf" only for the format "DXF"; both "DWG" and "dxf" give ".dwg". The output folder is
// tidied but not normalised, so "out\..\x" keeps its "..".
TEST(PathsTest, TargetPathRule) {
  struct TargetCase {
    std::string_view mode;
    std::string source;
    std::string format;
    std::string out_dir;
    PathStyle style;
    std::string expected;
  };
  const std::vector<TargetCase> cases = {
      {MODE_CAD_TO_PDF, R"(C:\in\PLAN.DWG)", "DWG", R"(D:\out)", kWin, R"(D:\out\PLAN.pdf)"},
      {MODE_CAD_TO_PDF, R"(C:\in\site.plan.dwg)", "", "D:/out/", kWin, R"(D:\out\site.plan.pdf)"},
      {MODE_PDF_TO_CAD, R"(C:\in\scan.PDF)", "DXF", R"(D:\out)", kWin, R"(D:\out\scan.dxf)"},
      {MODE_PDF_TO_CAD, R"(C:\in\scan.pdf)", "DWG", R"(D:\out)", kWin, R"(D:\out\scan.dwg)"},
      {MODE_PDF_TO_CAD, R"(C:\in\scan.pdf)", "dxf", R"(D:\out)", kWin, R"(D:\out\scan.dwg)"},
      {MODE_CAD_TO_PDF, R"(C:\in\a.dwg)", "", R"(\\srv\share\\out\.)", kWin,
       R"(\\srv\share\out\a.pdf)"},
      {MODE_CAD_TO_PDF, R"(C:\in\a.dwg)", "", R"(out\sub)", kWin, R"(out\sub\a.pdf)"},
      {MODE_CAD_TO_PDF, R"(C:\in\a.dwg)", "", R"(.\out\..\x)", kWin, R"(out\..\x\a.pdf)"},
      {MODE_CAD_TO_PDF, R"(C:\in\a.dwg)", "", "C:", kWin, "C:a.pdf"},
      {MODE_CAD_TO_PDF, "/in/PLAN.DWG", "", "/out//x/", kPosix, "/out/x/PLAN.pdf"},
      {MODE_PDF_TO_CAD, "/in/p.pdf", "DXF", "rel/./out", kPosix, "rel/out/p.dxf"},
  };
  for (const TargetCase& c : cases) {
    EXPECT_EQ(target_path_for(c.mode, c.source, c.format, c.out_dir, c.style), c.expected)
        << c.source << " -> " << c.out_dir;
  }
}

// The result must already be normalised and absolute: normalising it, or making it absolute
// against an empty folder, returns it unchanged.
TEST(PathsTest, NativeAbsoluteUsesTheCurrentFolder) {
  const std::string abs = native_absolute_path("x/../plan.dwg");
  EXPECT_EQ(final_name(abs, native_path_style()), "plan.dwg");
  EXPECT_EQ(abs, normalize_path(abs, native_path_style()));
  EXPECT_EQ(abs, absolute_path(abs, "", native_path_style()));
}

}  // namespace
}  // namespace velloran::files
