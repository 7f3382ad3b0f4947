// A fresh folder for one test, removed with everything in it when the test
// ends.
#pragma once

#include <string>

namespace velloran::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // UTF-8 path of the folder, without a trailing separator.
  const std::string& path() const { return path_; }
  // path() joined with a relative name ("a/b.dwg"), in the host's form.
  std::string sub(const std::string& relative) const;

  // Creates the file (and its missing folders) holding `content`; returns
  // its path.
  std::string write_file(const std::string& relative, const std::string& content = {}) const;
  std::string make_dir(const std::string& relative) const;

 private:
  std::string path_;
};

// The whole content of a file, or an empty text when it cannot be read.
std::string read_file(const std::string& path);

}  // namespace velloran::test
