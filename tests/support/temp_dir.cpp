#include "temp_dir.h"

#include <atomic>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

#include "platform/fs.h"

namespace fs = std::filesystem;

namespace velloran::test {

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate =
        base / ("velloran_test_" + std::to_string(rd()) + "_" + std::to_string(counter++));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      path_ = platform::from_fs_path(candidate);
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  const fs::path root = platform::to_fs_path(path_);
  // Tests may leave folders without permissions behind; give them back so
  // that everything can be removed.
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::remove_all(root, ec);
}

std::string TempDir::sub(const std::string& relative) const {
  fs::path rel = platform::to_fs_path(relative);
  rel.make_preferred();
  return platform::from_fs_path(platform::to_fs_path(path_) / rel);
}

std::string TempDir::write_file(const std::string& relative, const std::string& content) const {
  const std::string full = sub(relative);
  const fs::path p = platform::to_fs_path(full);
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + full);
  return full;
}

std::string TempDir::make_dir(const std::string& relative) const {
  const std::string full = sub(relative);
  fs::create_directories(platform::to_fs_path(full));
  return full;
}

std::string read_file(const std::string& path) {
  std::ifstream in(platform::to_fs_path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace velloran::test
