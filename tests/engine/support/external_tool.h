// Running the command-line PDF tools (qpdf, pdftotext, pdftoppm) on files a
// test wrote: the tools read what real readers read, so they check our
// output from outside.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velloran::engine::testing {

struct ToolResult {
  int exit_code = -1;
  std::string out;  // standard output
};

// Whether `name` is a program on PATH, or, given as a path, is there.
bool tool_available(const std::string& name);

// Runs argv[0] (looked up on PATH unless it is a path) with the arguments
// as they are (no shell) and collects its standard output; nothing when it
// cannot start.
std::optional<ToolResult> run_tool(const std::vector<std::string>& argv);

// A folder of its own for one test's files, removed with the object.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // Writes `bytes` to the file `name` in the folder and returns its path.
  std::string write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;

 private:
  std::string dir_;
};

}  // namespace velloran::engine::testing
