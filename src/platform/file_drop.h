// Files dropped from the desktop shell onto a native top-level window. On
// Windows this is the shell's own protocol (DragAcceptFiles, WM_DROPFILES),
// which needs no Tk extension; the window layer maps the drop point to the
// drop target under it and hands the paths to the same handlers as tkdnd.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velloran::platform {

// Drop point in screen coordinates, and the dropped paths (UTF-8, in the
// order the shell lists them).
using FileDropHandler = std::function<void(int screen_x, int screen_y, const std::vector<std::string>& paths)>;

// While alive, files dropped on the window are reported to the handler, on
// the thread that runs the window's messages (Tk's UI thread). Destroying
// it stops accepting drops and restores the window as it was.
class FileDropRegistration {
 public:
  virtual ~FileDropRegistration() = default;
};

// `native_window` is the window's handle as a number (Tk: `wm frame .`).
// Returns nullptr where the system offers no such protocol (off Windows,
// where tkdnd serves) or when the window cannot accept drops.
std::unique_ptr<FileDropRegistration> accept_file_drops(std::uintptr_t native_window, FileDropHandler handler);

}  // namespace velloran::platform
