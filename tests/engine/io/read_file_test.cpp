/*
 * Tests read_file, which fills a string with a file's bytes and returns a ReadStatus. The fixture
 * makes a fresh folder under the system temporary folder for each test and removes it afterwards;
 * write puts bytes there under a UTF-8 name and returns the full path as UTF-8.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/io/files.h"

namespace velloran::engine::io {
namespace {

namespace fs = std::filesystem;

class ReadFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The run's random seed and the test's name both go into the folder name, so each test of a
    // run gets a folder of its own.
    dir_ = fs::temp_directory_path() / ("velloran_read_file_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                        "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The error_code form keeps a failed removal from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string write(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / path_of(name);
    std::ofstream(p, std::ios::binary) << bytes;
    return utf8_of(p);
  }
  fs::path dir_;
};

TEST_F(ReadFile, ReadsTheWholeFileWithAZeroAfterIt) {
  // The length is given, so the embedded zero byte is kept; the zero, CR LF and 0xFF check that
  // bytes come back untranslated.
  const std::string bytes("AC1032\0\r\n\xff", 10);
  const std::string path = write("图纸 1.dwg", bytes);
  // The string starts non-empty, so a pass shows that read_file replaces its contents rather than
  // appending to them.
  std::string out = "left over";
  ASSERT_EQ(read_file(path_of(path), out), ReadStatus::Ok);
  EXPECT_EQ(out, bytes);
  EXPECT_EQ(out.c_str()[out.size()], '\0');
  ASSERT_EQ(read_file(path_of(write("empty.dxf", "")), out), ReadStatus::Ok);
  EXPECT_TRUE(out.empty());
}

TEST_F(ReadFile, SaysWhyItCannot) {
  std::string out;
  EXPECT_EQ(read_file(dir_ / "missing.dxf", out), ReadStatus::CannotOpen);
  EXPECT_EQ(read_file(dir_, out), ReadStatus::CannotOpen);  // a folder
  const std::string path = write("big.png", std::string(100, 'x'));
  // The limit is inclusive: a 100-byte file is TooLarge under 99 but Ok under 100.
  EXPECT_EQ(read_file(path_of(path), out, 99), ReadStatus::TooLarge);
  EXPECT_EQ(read_file(path_of(path), out, 100), ReadStatus::Ok);
}

}  // namespace
}  // namespace velloran::engine::io
