/*
 * Tests remote_host, which gives the lower-cased name of the computer a path points to, and
 * may_read. may_read judges a path against a ReadRule (drawing folder, confine flag, further
 * allowed folders) and answers allowed, outside or remote.
 */
#include "engine/io/read_rule.h"

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "engine/io/files.h"
#include "engine/support/external_tool.h"

namespace velloran::engine::io {
namespace {

TEST(ReadRule, PathsThatNameAnotherComputer) {
  struct Case {
    const char* path;
    bool windows;
    std::optional<std::string> host;
  };
  const Case cases[] = {
      {R"(\\FileServer\share\a.png)", true, "fileserver"},
      {R"(\\FileServer\share\a.png)", false, "fileserver"},
      {"//host/share/a.png", true, "host"},
      {"//host/share/a.png", false, std::nullopt},  // a POSIX path
      {R"(\\?\UNC\Host\share\a.png)", true, "host"},
      {R"(\\?\C:\drawings\a.png)", true, std::nullopt},
      {R"(\\.\pipe\x)", true, std::nullopt},
      {R"(C:\drawings\a.png)", true, std::nullopt},
      {"/home/user/a.png", false, std::nullopt},
      {R"(\\)", true, std::nullopt},
      {R"(\\\share)", true, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(remote_host(c.path, c.windows), c.host) << c.path;
}

TEST(ReadRule, ConfinedReadsStayInTheAllowedFolders) {
  testing::ScratchFolder drawings, fonts, elsewhere;
  std::filesystem::create_directories(path_of(drawings.path("sub")));
  const std::string own = drawings.write("sub/a.png", "x");
  const std::string font = fonts.write("x.shx", "x");
  const std::string other = elsewhere.write("b.png", "x");
  std::error_code link_error;
  // The link may not be made where the system forbids it; its check is then skipped.
  std::filesystem::create_symlink(path_of(other), path_of(drawings.path("sub/link.png")), link_error);
  // This rule does not confine and has no further folders; the confined one also allows the fonts
  // folder.
  const ReadRule open{drawings.path(""), false, {}};
  const ReadRule confined{drawings.path(""), true, {fonts.path("")}};

  EXPECT_EQ(may_read(path_of(other), open), ReadVerdict::allowed);
  EXPECT_EQ(may_read(path_of(own), confined), ReadVerdict::allowed);
  EXPECT_EQ(may_read(path_of(font), confined), ReadVerdict::allowed);
  EXPECT_EQ(may_read(path_of(other), confined), ReadVerdict::outside);
  if (!link_error) EXPECT_EQ(may_read(path_of(drawings.path("sub/link.png")), confined), ReadVerdict::outside);
  // The ".." steps are resolved before judging, so this path leaves the drawings folder.
  EXPECT_EQ(may_read(path_of(drawings.path("sub/../../b.png")), confined), ReadVerdict::outside);
  // Not there yet: judged by where it would be.
  EXPECT_EQ(may_read(path_of(drawings.path("sub/new.png")), confined), ReadVerdict::allowed);
  // Another computer: never when confined, and otherwise only the one the
  // drawing lies on.
  EXPECT_EQ(may_read(path_of(R"(\\host\share\a.png)"), confined), ReadVerdict::remote);
  // Even unconfined, a host other than the drawing's own is refused.
  EXPECT_EQ(may_read(path_of(R"(\\host\share\a.png)"), open), ReadVerdict::remote);
  // The drawing lies on HOST, and hosts compare without case, so \\host is allowed and \\other is
  // not.
  const ReadRule on_host{R"(\\HOST\share\drawings)", false, {}};
  EXPECT_EQ(may_read(path_of(R"(\\host\share\a.png)"), on_host), ReadVerdict::allowed);
  EXPECT_EQ(may_read(path_of(R"(\\other\share\a.png)"), on_host), ReadVerdict::remote);
}

}  // namespace
}  // namespace velloran::engine::io
