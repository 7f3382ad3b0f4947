// Explanatory texts that break their lines as Chinese text breaks, within
// the room the window gives them.
#include <set>

#include "app/line_break.h"
#include "app/velloran_app.h"

namespace velloran {

namespace {

// The label's padding on each side and the border of the group around it.
constexpr int LABEL_MARGIN = 8 * 2 + 4;

}  // namespace

void VelloranApp::_wrap_labels_below(const std::string& widget) {
  std::set<std::string> parents;
  std::vector<std::string> todo{widget};
  while (!todo.empty()) {
    const std::string w = todo.back();
    todo.pop_back();
    for (const auto& child : root.split_list(root.call({"winfo", "children", w}))) todo.push_back(child);
    const std::string cls = root.call({"winfo", "class", w});
    if (cls != "TLabel" || _wrapped_labels.count(w)) continue;
    const int max_width = as_int(root.call({w, "cget", "-wraplength"}));
    if (max_width <= 0) continue;
    const std::string text = root.call({w, "cget", "-text"});
    _wrapped_labels[w] = WrappedLabel{text, text, max_width, 0};
    parents.insert(root.call({"winfo", "parent", w}));
    _rewrap_label(w);
  }
  for (const std::string& parent : parents) {
    root.bind(parent, "<Configure>", {"%W"}, [this, parent](const std::vector<std::string>& f) {
      // A frame also receives the events of the widgets in it.
      if (f.at(0) != parent) return tk::BindResult::Continue;
      for (const auto& [label, _] : _wrapped_labels) {
        if (root.call({"winfo", "parent", label}) == parent) _rewrap_label(label);
      }
      return tk::BindResult::Continue;
    });
  }
}

void VelloranApp::_set_wrapped_text(const std::string& label, std::string_view text) {
  const auto it = _wrapped_labels.find(label);
  if (it == _wrapped_labels.end()) {
    root.call({label, "configure", "-text", text});
    return;
  }
  it->second.text = std::string(text);
  it->second.room = 0;
  _rewrap_label(label);
}

void VelloranApp::_rewrap_label(const std::string& label) {
  WrappedLabel& w = _wrapped_labels.at(label);
  // A text set by other means than _set_wrapped_text becomes the text.
  const std::string current = root.call({label, "cget", "-text"});
  if (current != w.shown) {
    w.text = current;
    w.room = 0;
  }
  const int parent_width = as_int(root.call({"winfo", "width", root.call({"winfo", "parent", label})}));
  // Before the window is shown the group has no width yet.
  const int room = parent_width > LABEL_MARGIN + 40 ? std::min(w.max_width, parent_width - LABEL_MARGIN) : w.max_width;
  if (room == w.room) return;
  std::string font = root.call({label, "cget", "-font"});
  if (font.empty()) {
    std::string style = root.call({label, "cget", "-style"});
    if (style.empty()) style = root.call({"winfo", "class", label});
    font = root.call({"ttk::style", "lookup", style, "-font"});
    if (font.empty()) font = root.call({"ttk::style", "lookup", "TLabel", "-font"});
    if (font.empty()) font = "TkDefaultFont";
  }
  const TextMeasure measure = [&](std::string_view text) {
    return as_int(root.call({"font", "measure", font, "-displayof", label, text}));
  };
  w.shown = break_lines(w.text, room, measure);
  w.room = room;
  // The toolkit's own wrapping stays as a net at the same width; it finds
  // nothing left to break.
  root.call({label, "configure", "-text", w.shown, "-wraplength", room});
}

}  // namespace velloran
