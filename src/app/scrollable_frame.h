// A themed frame whose content scrolls vertically in a viewport of fixed
// requested height. The wheel scrolls it only while the pointer is over it:
// entering takes the application-wide wheel bindings, leaving releases them.
#pragma once

#include <string>

#include "tk/interp.h"

namespace velloran {

class FixedScrollableFrame {
 public:
  // Creates the frame as `path`; extra options go to the frame itself.
  FixedScrollableFrame(tk::Interp& interp, std::string path, int height = 520);

  const std::string& path() const { return path_; }
  std::string canvas;
  std::string vbar;
  std::string inner;
  bool _mousewheel_bound = false;
  std::string window_id;

  void _on_inner_configure();
  void _on_canvas_configure(const std::string& width);
  void _bind_mousewheel_activation(const std::string& widget);
  void _bind_mousewheel_global();
  void _unbind_mousewheel_global();
  bool _is_descendant_of_self(const std::string& widget);
  bool _can_scroll();
  void _on_mousewheel(int delta);
  void _on_mousewheel_linux(int button);

  // The step for one wheel event of the given delta (positive: up).
  static int wheel_step(int delta);

 private:
  tk::Interp& interp_;
  std::string path_;
  std::string wheel_handler_;
  std::string button_handler_;
};

}  // namespace velloran
