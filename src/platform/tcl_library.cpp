#include "platform/tcl_library.h"

#include <filesystem>

#include "platform/fs.h"

namespace velloran::platform {

std::optional<TclLibraryDirs> bundled_tcl_library(const std::string& executable_path) {
  if (executable_path.empty()) return std::nullopt;
  const std::filesystem::path lib = to_fs_path(executable_path).parent_path() / "lib";
  TclLibraryDirs dirs{from_fs_path(lib / "tcl8.6"), from_fs_path(lib / "tk8.6")};
  if (!is_regular_file(from_fs_path(lib / "tcl8.6" / "init.tcl")) ||
      !is_regular_file(from_fs_path(lib / "tk8.6" / "tk.tcl"))) {
    return std::nullopt;
  }
  return dirs;
}

}  // namespace velloran::platform
