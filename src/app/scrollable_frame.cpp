#include "app/scrollable_frame.h"

#include <charconv>
#include <cmath>

namespace velloran {

FixedScrollableFrame::FixedScrollableFrame(tk::Interp& interp, std::string path, int height)
    : interp_(interp), path_(std::move(path)) {
  interp_.call({"ttk::frame", path_});
  canvas = path_ + ".canvas";
  vbar = path_ + ".vbar";
  inner = canvas + ".inner";
  interp_.call({"canvas", canvas, "-highlightthickness", 0, "-height", height});
  interp_.call({"ttk::scrollbar", vbar, "-orient", "vertical", "-command",
                tk::Obj::list(std::vector<std::string>{canvas, "yview"})});
  interp_.call({"ttk::frame", inner});
  _mousewheel_bound = false;

  interp_.bind(inner, "<Configure>", {}, [this](const std::vector<std::string>&) {
    _on_inner_configure();
    return tk::BindResult::Continue;
  });
  interp_.bind(canvas, "<Configure>", {"%w"}, [this](const std::vector<std::string>& f) {
    _on_canvas_configure(f.at(0));
    return tk::BindResult::Continue;
  });
  interp_.call({canvas, "configure", "-yscrollcommand", tk::Obj::list(std::vector<std::string>{vbar, "set"})});
  window_id = interp_.call({canvas, "create", "window", 0, 0, "-anchor", "nw", "-window", inner});
  interp_.call({"pack", canvas, "-side", "left", "-fill", "both", "-expand", 1});
  interp_.call({"pack", vbar, "-side", "right", "-fill", "y"});

  // The wheel handlers are made once; entering and leaving only bind and
  // unbind them.
  wheel_handler_ = interp_.create_bind_handler([this](const std::vector<std::string>& f) {
    int delta = 0;
    std::from_chars(f.at(0).data(), f.at(0).data() + f.at(0).size(), delta);
    _on_mousewheel(delta);
    return tk::BindResult::Continue;
  });
  button_handler_ = interp_.create_bind_handler([this](const std::vector<std::string>& f) {
    int button = 0;
    std::from_chars(f.at(0).data(), f.at(0).data() + f.at(0).size(), button);
    _on_mousewheel_linux(button);
    return tk::BindResult::Continue;
  });

  _bind_mousewheel_activation(path_);
  _bind_mousewheel_activation(canvas);
  _bind_mousewheel_activation(inner);
}

void FixedScrollableFrame::_on_inner_configure() {
  interp_.call({canvas, "configure", "-scrollregion", interp_.call_obj({canvas, "bbox", "all"})});
}

void FixedScrollableFrame::_on_canvas_configure(const std::string& width) {
  interp_.call({canvas, "itemconfigure", window_id, "-width", width});
}

void FixedScrollableFrame::_bind_mousewheel_activation(const std::string& widget) {
  interp_.bind(widget, "<Enter>", {}, [this](const std::vector<std::string>&) {
    _bind_mousewheel_global();
    return tk::BindResult::Continue;
  });
  interp_.bind(widget, "<Leave>", {}, [this](const std::vector<std::string>&) {
    _unbind_mousewheel_global();
    return tk::BindResult::Continue;
  });
}

void FixedScrollableFrame::_bind_mousewheel_global() {
  if (_mousewheel_bound) return;
  interp_.bind_handler("all", "<MouseWheel>", {"%D"}, wheel_handler_);
  interp_.bind_handler("all", "<Button-4>", {"%b"}, button_handler_);
  interp_.bind_handler("all", "<Button-5>", {"%b"}, button_handler_);
  _mousewheel_bound = true;
}

void FixedScrollableFrame::_unbind_mousewheel_global() {
  const std::string x = interp_.call({"winfo", "pointerx", path_});
  const std::string y = interp_.call({"winfo", "pointery", path_});
  const std::string under = interp_.call({"winfo", "containing", x, y});
  if (!under.empty() && _is_descendant_of_self(under)) return;
  // Each removal clears the whole application-wide binding of that event;
  // nothing else in the program binds the wheel on "all".
  for (const char* seq : {"<MouseWheel>", "<Button-4>", "<Button-5>"}) interp_.bind_script("all", seq, "");
  _mousewheel_bound = false;
}

bool FixedScrollableFrame::_is_descendant_of_self(const std::string& widget) {
  std::string w = widget;
  while (!w.empty()) {
    if (w == path_) return true;
    w = interp_.call({"winfo", "parent", w});
  }
  return false;
}

bool FixedScrollableFrame::_can_scroll() {
  const auto view = interp_.split_list(interp_.call({canvas, "yview"}));
  if (view.size() < 2) return false;
  // Tcl writes numbers with a dot whatever the process locale says.
  double first = 0.0;
  double last = 1.0;
  std::from_chars(view[0].data(), view[0].data() + view[0].size(), first);
  std::from_chars(view[1].data(), view[1].data() + view[1].size(), last);
  return !(first <= 0.0 && last >= 1.0);
}

int FixedScrollableFrame::wheel_step(int delta) {
  int step = 0;
  if (delta != 0) step = -static_cast<int>(std::trunc(static_cast<double>(delta) / 120.0));
  if (step == 0) step = delta > 0 ? -1 : 1;
  return step;
}

void FixedScrollableFrame::_on_mousewheel(int delta) {
  if (!_can_scroll()) return;
  interp_.call({canvas, "yview", "scroll", wheel_step(delta), "units"});
}

void FixedScrollableFrame::_on_mousewheel_linux(int button) {
  if (!_can_scroll()) return;
  if (button == 4) {
    interp_.call({canvas, "yview", "scroll", -1, "units"});
  } else if (button == 5) {
    interp_.call({canvas, "yview", "scroll", 1, "units"});
  }
}

}  // namespace velloran
