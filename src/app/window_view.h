// The main window's content in a viewport of its own. At or above the
// content's minimum size the content fills the window exactly and nothing
// scrolls; below it the content keeps that minimum and scroll bars appear,
// so that a small screen shows part of every control rather than cutting
// the lower or right ones off.
#pragma once

#include <string>
#include <string_view>

#include "tk/interp.h"

namespace velloran {

// A number that Tk answered as text (a size, a width); 0 when it is none.
int as_int(const std::string& text);

class WindowView {
 public:
  // Creates the viewport `path` (a canvas) and its two scroll bars in the
  // toplevel `toplevel`.
  WindowView(tk::Interp& interp, std::string toplevel, std::string path, int min_width, int min_height);

  // Shows `content`, a child of the viewport, in it.
  void show(const std::string& content);

  // Brings the size of the content and the scroll bars up to date with the
  // window's size (bound to the viewport's size changes).
  void fit();

  std::string canvas;
  std::string xbar;
  std::string ybar;
  int min_width;
  int min_height;

 private:
  tk::Interp& interp_;
  std::string toplevel_;
  std::string item_;
  bool x_shown_ = false;
  bool y_shown_ = false;
};

// A Tk geometry ("WxH" or "WxH+X+Y") whose size is reduced to fit a screen
// of the given size, less `reserved_height` for the title bar and the
// desktop's panels; a position is kept. Text that is not a geometry is
// returned unchanged.
std::string fit_geometry_to_screen(std::string_view geometry, int screen_width, int screen_height,
                                   int reserved_height);

}  // namespace velloran
