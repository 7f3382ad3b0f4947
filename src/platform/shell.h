// Shell seam: the desktop's default action on a folder.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace velloran::platform {

struct ShellError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Nothing on this system can open a folder: the opener program itself is
// missing (`program` names it), or it found no file manager (`program`
// empty).
struct NoFolderOpener : ShellError {
  NoFolderOpener(const std::string& what, std::string missing_program)
      : ShellError(what), program(std::move(missing_program)) {}
  std::string program;
};

class Shell {
 public:
  virtual ~Shell() = default;
  // Opens the folder in the file manager. The path is passed as data, never
  // as part of a command line. Throws NoFolderOpener when nothing can open
  // folders here, ShellError with the system's text for other failures.
  virtual void open_folder(const std::string& path) = 0;
};

}  // namespace velloran::platform
