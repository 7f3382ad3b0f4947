// Shell seam: the desktop's default action on a folder.
#pragma once

#include <stdexcept>
#include <string>

namespace velloran::platform {

struct ShellError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Shell {
 public:
  virtual ~Shell() = default;
  // Opens the folder in the file manager. The path is passed as data, never
  // as part of a command line. Throws ShellError with the system's text.
  virtual void open_folder(const std::string& path) = 0;
};

}  // namespace velloran::platform
