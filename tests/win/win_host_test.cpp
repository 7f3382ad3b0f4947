// The Windows host: the running program's path, environment variables as
// UTF-8, failure texts, and native Windows paths through std::filesystem.
#ifdef _WIN32
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <stdexcept>

#include "platform/fs.h"
#include "platform/host.h"
#include "platform/tcl_library.h"
#include "platform/win/win_support.h"

namespace velloran {
namespace {

using ::testing::EndsWith;

TEST(WinHostTest, IsWindows) { EXPECT_TRUE(platform::default_host().is_windows()); }

TEST(WinHostTest, ExecutablePathIsTheRunningProgramInDosForm) {
  const std::string path = platform::default_host().executable_path();
  EXPECT_THAT(path, EndsWith("\\velloran_unit_tests.exe"));
  ASSERT_GE(path.size(), 3u);
  EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && path[2] == '\\') << path;
  EXPECT_EQ(path.find("\\\\?\\"), std::string::npos);
  EXPECT_TRUE(platform::is_regular_file(path));
}

TEST(WinHostTest, EnvironmentVariablesAreUtf8AndUnsetIsNotEmpty) {
  auto& host = platform::default_host();
  SetEnvironmentVariableW(L"VELLORAN_HOST_TEST", L"D:\\\u56fe\u7eb8");
  EXPECT_EQ(host.getenv("VELLORAN_HOST_TEST"), std::optional<std::string>("D:\\图纸"));
  SetEnvironmentVariableW(L"VELLORAN_HOST_TEST", L"");
  EXPECT_EQ(host.getenv("VELLORAN_HOST_TEST"), std::optional<std::string>(""));
  SetEnvironmentVariableW(L"VELLORAN_HOST_TEST", nullptr);
  EXPECT_EQ(host.getenv("VELLORAN_HOST_TEST"), std::nullopt);
}

TEST(WinHostTest, SettingsLocationsExist) {
  // The settings file falls back to these; a new Wine prefix has both.
  auto& host = platform::default_host();
  for (const char* name : {"LOCALAPPDATA", "APPDATA"}) {
    const auto value = host.getenv(name);
    ASSERT_TRUE(value.has_value()) << name;
    EXPECT_TRUE(platform::is_directory(*value)) << *value;
    const std::string folder = *value + "\\Kestrava\\VelloranTool";
    platform::create_directories(folder);
    EXPECT_TRUE(platform::is_directory(folder));
  }
}

TEST(WinFailureTextTest, CodesAreInHexBesideTheText) {
  EXPECT_EQ(platform::win::hex_code(0x80040154UL), "0x80040154");
  EXPECT_EQ(platform::win::hex_code(2), "0x00000002");
  // Windows and Wine both have a text for ERROR_FILE_NOT_FOUND.
  const std::string not_found = platform::win::describe_code(ERROR_FILE_NOT_FOUND);
  EXPECT_THAT(not_found, EndsWith(" (0x00000002)"));
  EXPECT_GT(not_found.size(), std::string(" (0x00000002)").size());
  // Wine has no text for this one; its name stands in.
  const std::string rejected = platform::win::describe_code(static_cast<unsigned long>(RPC_E_CALL_REJECTED));
  EXPECT_THAT(rejected, EndsWith(" (0x80010001)"));
  EXPECT_GT(rejected.size(), std::string(" (0x80010001)").size());
  // A code nobody knows is still shown.
  EXPECT_THAT(platform::win::describe_code(0xA0001234UL), ::testing::HasSubstr("0xA0001234"));
}

TEST(WinVariantTest, CopiesKeepTypeAndValue) {
  using platform::win::Variant;
  const Variant s = Variant::from_string("图纸 A");
  Variant copy = s;
  EXPECT_EQ(copy.describe(), "VT_BSTR \"图纸 A\"");
  EXPECT_NE(copy.get()->bstrVal, s.get()->bstrVal) << "a copy owns its own string";
  EXPECT_EQ(Variant::from_i2(-1).describe(), "VT_I2 -1");
  EXPECT_EQ(Variant::from_i4(70000).describe(), "VT_I4 70000");
  EXPECT_EQ(Variant::from_bool(true).describe(), "VT_BOOL true");
  EXPECT_EQ(Variant::from_r8(0.5).describe(), "VT_R8 0.5");
  Variant moved = std::move(copy);
  EXPECT_EQ(copy.type(), VT_EMPTY);
  EXPECT_EQ(moved.type(), VT_BSTR);
}

// Native Windows paths: drive letters, backslashes, UNC shares, case kept.
TEST(WindowsPathFormTest, StandardLibraryParsesWindowsForms) {
  namespace fs = std::filesystem;
  struct Case {
    const char* path;
    const char* parent;
    const char* filename;
    const char* stem;
    const char* root_name;  // nullptr: not asked (see below)
  } cases[] = {
      {"D:\\Projects\\Site A\\plan.DWG", "D:\\Projects\\Site A", "plan.DWG", "plan", "D:"},
      {"D:/Projects/Site A/plan.dwg", "D:/Projects/Site A", "plan.dwg", "plan", "D:"},
      {"D:\\plan.dwg", "D:\\", "plan.dwg", "plan", "D:"},
      // GCC 12's library on MinGW has no root name for a UNC share, so
      // is_absolute() is false there: the program judges UNC paths with its
      // own Windows-form path rules, never with std::filesystem.
      {"\\\\server\\share\\scans\\p1.pdf", "\\\\server\\share\\scans", "p1.pdf", "p1", nullptr},
      {"E:\\图纸\\总图.v2.dwg", "E:\\图纸", "总图.v2.dwg", "总图.v2", "E:"},
  };
  for (const auto& c : cases) {
    const fs::path p = platform::to_fs_path(c.path);
    EXPECT_EQ(platform::from_fs_path(p.parent_path()), c.parent) << c.path;
    EXPECT_EQ(platform::from_fs_path(p.filename()), c.filename) << c.path;
    EXPECT_EQ(platform::from_fs_path(p.stem()), c.stem) << c.path;
    if (!c.root_name) continue;
    EXPECT_EQ(platform::from_fs_path(p.root_name()), c.root_name) << c.path;
    EXPECT_TRUE(p.is_absolute()) << c.path;
  }
  EXPECT_FALSE(platform::to_fs_path("plan.dwg").is_absolute());
  EXPECT_FALSE(platform::to_fs_path("\\plan.dwg").is_absolute()) << "no drive: relative to the current drive";
  EXPECT_EQ(platform::from_fs_path(platform::to_fs_path("D:\\a\\.\\b\\..\\c.dwg").lexically_normal()), "D:\\a\\c.dwg");
  EXPECT_EQ(platform::from_fs_path(platform::to_fs_path("D:/a/b").make_preferred()), "D:\\a\\b");
}

TEST(WindowsPathFormTest, NonAsciiFoldersAndFilesAreCreatedAndFound) {
  wchar_t dir[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, dir);
  const std::string base = platform::win::narrow(std::wstring_view(dir, n)) + "velloran 路径\\子目录_CAD";
  platform::create_directories(base);
  EXPECT_TRUE(platform::is_directory(base));
  const std::string file = base + "\\总图.dwg";
  HANDLE h = CreateFileW(platform::win::widen(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(h, "x", 1, &written, nullptr);
  CloseHandle(h);
  EXPECT_TRUE(platform::is_nonempty_file(file));
  EXPECT_TRUE(platform::is_nonempty_file(base + "\\总图.DWG")) << "names are case-insensitive on Windows";
  EXPECT_TRUE(platform::remove_file(file));
  EXPECT_FALSE(platform::path_exists(file));
}

TEST(TclLibraryTest, LibrariesBesideTheProgramAreFound) {
  wchar_t dir[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, dir);
  const std::string root = platform::win::narrow(std::wstring_view(dir, n)) + "velloran 便携";
  platform::create_directories(root + "\\lib\\tcl8.6");
  platform::create_directories(root + "\\lib\\tk8.6");
  EXPECT_EQ(platform::bundled_tcl_library(root + "\\velloran.exe"), std::nullopt) << "no init.tcl yet";
  for (const char* f : {"\\lib\\tcl8.6\\init.tcl", "\\lib\\tk8.6\\tk.tcl"}) {
    HANDLE h = CreateFileW(platform::win::widen(root + f).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
  }
  const auto dirs = platform::bundled_tcl_library(root + "\\velloran.exe");
  ASSERT_TRUE(dirs.has_value());
  EXPECT_EQ(dirs->tcl, root + "\\lib\\tcl8.6");
  EXPECT_EQ(dirs->tk, root + "\\lib\\tk8.6");
}

TEST(WinHandleOwnerTest, AHandleIsClosedOnEveryWayOut) {
  wchar_t dir[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, dir);
  const std::wstring file = std::wstring(dir, n) + L"velloran_owner_test.bin";
  const auto open_alone = [&] {
    // No sharing: a second open fails while the first handle lives.
    return platform::win::UniqueHandle(
        CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  };
  try {
    const platform::win::UniqueHandle first = open_alone();
    ASSERT_TRUE(first.valid());
    EXPECT_FALSE(open_alone().valid());
    throw std::runtime_error("leaving early");
  } catch (const std::runtime_error&) {
  }
  platform::win::UniqueHandle again = open_alone();
  EXPECT_TRUE(again.valid());
  EXPECT_TRUE(again.close());
  EXPECT_FALSE(again.valid());
  DeleteFileW(file.c_str());
}

}  // namespace
}  // namespace velloran
#endif
