// A fresh folder under the system's temporary folder, removed with
// everything in it when the object goes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "platform/fs.h"

namespace velloran::test {

class TempDir {
 public:
  TempDir() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "velloran-";
    if (info != nullptr) name += std::string(info->test_suite_name()) + "-" + info->name() + "-";
    for (char& c : name) {
      if (c == '/' || c == '\\') c = '_';
    }
    name += std::to_string(std::random_device{}());
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // UTF-8 path of `relative` inside the folder (native separators).
  std::string file(const std::string& relative) const {
    return platform::from_fs_path((path_ / platform::to_fs_path(relative)).lexically_normal());
  }
  std::string path() const { return platform::from_fs_path(path_); }

 private:
  std::filesystem::path path_;
};

}  // namespace velloran::test
