// The stand-in host used on systems other than Windows.
#ifndef _WIN32
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "autocad/automation.h"
#include "platform/fs.h"
#include "platform/standin/standin_host.h"
#include "platform/tcl_library.h"
#include "support/temp_dir.h"

namespace velloran {
namespace {

using ::testing::ElementsAre;

// Built for a non-Windows system, the host still reports is_windows and hands out
// standin_com_client, standin_registry and real_clock. Comparing addresses shows the same objects
// come back each time.
TEST(StandinHostTest, PassesForWindowsWithItsOwnStandIns) {
  auto& host = platform::default_host();
  EXPECT_TRUE(host.is_windows());
  EXPECT_EQ(&host.com(), &platform::standin_com_client());
  EXPECT_EQ(&host.registry(), &platform::standin_registry());
  EXPECT_EQ(&host.clock(), &platform::real_clock());
}

// The path must be absolute, name an existing regular file and equal its canonical form, so
// symbolic links have been resolved.
TEST(StandinHostTest, ExecutablePathIsThisProgramResolved) {
  const std::string path = platform::default_host().executable_path();
  EXPECT_THAT(path, ::testing::EndsWith("/velloran_unit_tests"));
  EXPECT_EQ(path.front(), '/');
  EXPECT_TRUE(platform::is_regular_file(path));
  EXPECT_EQ(std::filesystem::canonical(path).string(), path) << "links resolved";
}

// getenv tells a variable set to an empty text (an optional holding "") from an unset one
// (nullopt).
TEST(StandinHostTest, EnvironmentUnsetIsNotEmpty) {
  auto& host = platform::default_host();
  setenv("VELLORAN_STANDIN_TEST", "/tmp/图纸", 1);
  EXPECT_EQ(host.getenv("VELLORAN_STANDIN_TEST"), std::optional<std::string>("/tmp/图纸"));
  setenv("VELLORAN_STANDIN_TEST", "", 1);
  EXPECT_EQ(host.getenv("VELLORAN_STANDIN_TEST"), std::optional<std::string>(""));
  unsetenv("VELLORAN_STANDIN_TEST");
  EXPECT_EQ(host.getenv("VELLORAN_STANDIN_TEST"), std::nullopt);
}

// With nothing registered, creating the application class throws AutomationError and opening its
// registry key throws RegistryError.
TEST(StandinHostTest, NothingRegisteredFailsLikeAMachineWithoutAutocad) {
  EXPECT_THROW(platform::standin_com_client().create("AutoCAD.Application"), autocad::AutomationError);
  EXPECT_THROW(platform::standin_registry().open(platform::Hive::ClassesRoot, "AutoCAD.Application"),
               platform::RegistryError);
}

// Puts a recording xdg-open first on PATH for the life of the fixture.
class StandinShellTest : public ::testing::Test {
 protected:
  // Writes an xdg-open script that logs its argument count, then each argument on its own line, to
  // $VELLORAN_FAKE_OPENER_LOG. It exits with $VELLORAN_FAKE_OPENER_EXIT, or 0 when that is unset.
  // Its folder goes first on PATH, so it is found before any other xdg-open.
  void SetUp() override {
    bin = dir.sub("bin");
    std::filesystem::create_directories(bin);
    log = dir.sub("opener.log");
    const std::string script = bin + "/xdg-open";
    std::ofstream(script) << "#!/bin/sh\n"
                             "printf '%s\\n' \"$#\" \"$@\" > \"$VELLORAN_FAKE_OPENER_LOG\"\n"
                             "exit \"${VELLORAN_FAKE_OPENER_EXIT:-0}\"\n";
    // Without the execute bits the script could not be run by its name.
    chmod(script.c_str(), 0755);
    // getenv returns null for an unset PATH, so an empty text is stored for TearDown to restore.
    old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin + ":" + old_path).c_str(), 1);
    setenv("VELLORAN_FAKE_OPENER_LOG", log.c_str(), 1);
  }
  // Restores PATH and removes both variables, so later tests see the environment as it was.
  void TearDown() override {
    setenv("PATH", old_path.c_str(), 1);
    unsetenv("VELLORAN_FAKE_OPENER_LOG");
    unsetenv("VELLORAN_FAKE_OPENER_EXIT");
  }
  // The first line is the argument count and the rest are the arguments.
  std::vector<std::string> logged() {
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  test::TempDir dir;
  std::string bin, log, old_path;
  platform::StandinShell shell;
};

TEST_F(StandinShellTest, FolderIsOneArgumentAndNeverShellText) {
  // Blanks, ';', $(...), backticks and quotes arrive as one unchanged argument, which shows no
  // shell re-reads the text.
  const std::string folder = "/tmp/a b; touch x $(id) `id` 'q' \"d\"/输出_PDF";
  shell.open_folder(folder);
  EXPECT_THAT(logged(), ElementsAre("1", folder));
}

TEST_F(StandinShellTest, LeadingDashIsNotTakenForAnOption) {
  // The leading dash is turned into "./-x", so the opener cannot read the folder as an option.
  shell.open_folder("-x");
  EXPECT_THAT(logged(), ElementsAre("1", "./-x"));
}

TEST_F(StandinShellTest, NonZeroExitIsAFailure) {
  setenv("VELLORAN_FAKE_OPENER_EXIT", "4", 1);
  try {
    shell.open_folder("/tmp");
    // Reached only if open_folder returns instead of throwing.
    FAIL();
  } catch (const platform::ShellError& e) {
    EXPECT_STREQ(e.what(), "xdg-open exited with status 4");
  }
}

TEST_F(StandinShellTest, MissingOpenerOrFileManagerSaySoApart) {
  struct Case {
    bool opener_on_path;
    const char* exit_status;
    const char* missing_program;  // nullptr: an ordinary failure
  };
  // With no opener on PATH, NoFolderOpener names "xdg-open". Exit status 3 gives NoFolderOpener
  // with an empty program, and status 4 gives a plain ShellError.
  for (const Case c : {Case{false, "0", "xdg-open"}, Case{true, "3", ""}, Case{true, "4", nullptr}}) {
    // PATH is replaced whole here, and TearDown puts the saved one back.
    setenv("PATH", c.opener_on_path ? bin.c_str() : dir.sub("empty").c_str(), 1);
    setenv("VELLORAN_FAKE_OPENER_EXIT", c.exit_status, 1);
    try {
      shell.open_folder("/tmp");
      ADD_FAILURE() << "no failure for exit status " << c.exit_status;
    } catch (const platform::NoFolderOpener& e) {
      ASSERT_NE(c.missing_program, nullptr) << e.what();
      EXPECT_EQ(e.program, c.missing_program);
    } catch (const platform::ShellError& e) {
      EXPECT_EQ(c.missing_program, nullptr) << e.what();
    }
  }
}

// Looks in lib/tcl8.6 and lib/tk8.6 beside the given program path. The result stays nullopt until
// both init.tcl and tk.tcl exist, and an empty program path also gives nullopt.
TEST(TclLibraryTest, LibrariesBesideTheProgramAreFoundOnlyWhenComplete) {
  test::TempDir dir;
  const std::string exe = dir.sub("velloran");
  std::filesystem::create_directories(dir.sub("lib/tcl8.6"));
  std::filesystem::create_directories(dir.sub("lib/tk8.6"));
  std::ofstream(dir.sub("lib/tcl8.6/init.tcl")) << "";
  EXPECT_EQ(platform::bundled_tcl_library(exe), std::nullopt) << "tk.tcl missing";
  std::ofstream(dir.sub("lib/tk8.6/tk.tcl")) << "";
  const auto dirs = platform::bundled_tcl_library(exe);
  ASSERT_TRUE(dirs.has_value());
  EXPECT_EQ(dirs->tcl, dir.sub("lib/tcl8.6"));
  EXPECT_EQ(dirs->tk, dir.sub("lib/tk8.6"));
  EXPECT_EQ(platform::bundled_tcl_library(""), std::nullopt);
}

}  // namespace
}  // namespace velloran
#endif
