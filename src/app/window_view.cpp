#include "app/window_view.h"

#include <algorithm>
#include <charconv>

namespace velloran {

int as_int(const std::string& text) {
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

WindowView::WindowView(tk::Interp& interp, std::string toplevel, std::string path, int min_w, int min_h)
    : canvas(std::move(path)), min_width(min_w), min_height(min_h), interp_(interp), toplevel_(std::move(toplevel)) {
  const std::string prefix = toplevel_ == "." ? "" : toplevel_;
  xbar = prefix + ".window_xbar";
  ybar = prefix + ".window_ybar";
  interp_.call({"canvas", canvas, "-highlightthickness", 0, "-borderwidth", 0, "-width", min_width, "-height",
                min_height, "-xscrollcommand", tk::Obj::list(std::vector<std::string>{xbar, "set"}),
                "-yscrollcommand", tk::Obj::list(std::vector<std::string>{ybar, "set"})});
  interp_.call({"ttk::scrollbar", xbar, "-orient", "horizontal", "-command",
                tk::Obj::list(std::vector<std::string>{canvas, "xview"})});
  interp_.call({"ttk::scrollbar", ybar, "-orient", "vertical", "-command",
                tk::Obj::list(std::vector<std::string>{canvas, "yview"})});
  interp_.call({"grid", canvas, "-row", 0, "-column", 0, "-sticky", "nsew"});
  interp_.call({"grid", "rowconfigure", toplevel_, 0, "-weight", 1});
  interp_.call({"grid", "columnconfigure", toplevel_, 0, "-weight", 1});
  interp_.bind(canvas, "<Configure>", {}, [this](const std::vector<std::string>&) {
    fit();
    return tk::BindResult::Continue;
  });
}

void WindowView::show(const std::string& content) {
  item_ = interp_.call({canvas, "create", "window", 0, 0, "-anchor", "nw", "-window", content});
  fit();
}

void WindowView::fit() {
  if (item_.empty()) return;
  // Decided from the window's size, not the viewport's: a bar that appears
  // shrinks the viewport, and deciding from that could take the bar away
  // again.
  const int width = as_int(interp_.call({"winfo", "width", toplevel_}));
  const int height = as_int(interp_.call({"winfo", "height", toplevel_}));
  const int bar_w = as_int(interp_.call({"winfo", "reqwidth", ybar}));
  const int bar_h = as_int(interp_.call({"winfo", "reqheight", xbar}));
  bool need_x = width < min_width;
  bool need_y = height < min_height;
  // Each bar takes room from the other direction.
  for (int i = 0; i < 2; ++i) {
    need_y = height - (need_x ? bar_h : 0) < min_height;
    need_x = width - (need_y ? bar_w : 0) < min_width;
  }
  if (need_x != x_shown_) {
    if (need_x) {
      interp_.call({"grid", xbar, "-row", 1, "-column", 0, "-sticky", "ew"});
    } else {
      interp_.call({"grid", "remove", xbar});
    }
    x_shown_ = need_x;
  }
  if (need_y != y_shown_) {
    if (need_y) {
      interp_.call({"grid", ybar, "-row", 0, "-column", 1, "-sticky", "ns"});
    } else {
      interp_.call({"grid", "remove", ybar});
    }
    y_shown_ = need_y;
  }
  const int content_w = std::max(width - (need_y ? bar_w : 0), min_width);
  const int content_h = std::max(height - (need_x ? bar_h : 0), min_height);
  interp_.call({canvas, "itemconfigure", item_, "-width", content_w, "-height", content_h});
  interp_.call({canvas, "configure", "-scrollregion",
                tk::Obj::list(std::vector<tk::Obj>{tk::Obj::integer(0), tk::Obj::integer(0),
                                                   tk::Obj::integer(content_w), tk::Obj::integer(content_h)})});
}

std::string fit_geometry_to_screen(std::string_view geometry, int screen_width, int screen_height,
                                   int reserved_height) {
  // "WxH" and whatever follows it (a position, kept as it is: with several
  // monitors a position beyond this screen is a valid one).
  const char* p = geometry.data();
  const char* end = geometry.data() + geometry.size();
  int width = 0;
  int height = 0;
  auto [after_w, ec_w] = std::from_chars(p, end, width);
  if (ec_w != std::errc() || after_w == end || *after_w != 'x') return std::string(geometry);
  auto [after_h, ec_h] = std::from_chars(after_w + 1, end, height);
  if (ec_h != std::errc() || (after_h != end && *after_h != '+' && *after_h != '-')) return std::string(geometry);
  if (width <= 0 || height <= 0 || screen_width <= 0 || screen_height <= 0) return std::string(geometry);
  const int room_h = std::max(1, screen_height - reserved_height);
  return std::to_string(std::min(width, screen_width)) + "x" + std::to_string(std::min(height, room_h)) +
         std::string(after_h, end);
}

}  // namespace velloran
