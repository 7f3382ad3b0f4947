// Opening a folder through the shell. Under Wine the folder opens in Wine's
// explorer.exe, which outlives this process (scripts/test-windows.sh ends it).
#ifdef _WIN32
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/fs.h"
#include "platform/win/win_host.h"
#include "platform/win/win_support.h"

namespace velloran {
namespace {

std::string temp_dir() {
  wchar_t dir[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, dir);
  return platform::win::narrow(std::wstring_view(dir, n));
}

TEST(WinShellTest, OpensAnExistingFolderWithANonAsciiName) {
  const std::string folder = temp_dir() + "输出 目录_PDF";
  platform::create_directories(folder);
  platform::WinShell shell;
  EXPECT_NO_THROW(shell.open_folder(folder));
}

TEST(WinShellTest, MissingFolderFailsWithTheSystemsCode) {
  platform::WinShell shell;
  try {
    shell.open_folder(temp_dir() + "no such folder\\below");
    FAIL();
  } catch (const platform::ShellError& e) {
    const std::string text = e.what();
    EXPECT_TRUE(text.find("(0x00000002)") != std::string::npos || text.find("(0x00000003)") != std::string::npos)
        << text;
  }
}

}  // namespace
}  // namespace velloran
#endif
