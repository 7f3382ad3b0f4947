// Files and folders dropped from the desktop shell. Dropped names are only
// ever data: they arrive as one list argument of a registered command and
// are split with the list parser, never evaluated.
#include <unordered_set>

#include "app/messages.h"
#include "app/velloran_app.h"
#include "files/folder_walk.h"
#include "files/paths.h"
#include "platform/fs.h"
#include "platform/unicode.h"

namespace velloran {

namespace {

// tkdnd's X11 drop code hands its position handler the toplevel's direct
// child under the pointer, not the widget there, so drop targets nested in
// frames (all of ours) would never see a drop. The handler is wrapped to pass
// the innermost registered drop target under the pointer instead.
constexpr const char* kX11DropTargetLookup = R"(
if {[tk windowingsystem] eq "x11"
    && [info commands ::tkdnd::xdnd::_HandleXdndPosition] ne ""
    && [info commands ::tkdnd::xdnd::_HandleXdndPositionToplevelChild] eq ""} {
  rename ::tkdnd::xdnd::_HandleXdndPosition ::tkdnd::xdnd::_HandleXdndPositionToplevelChild
  proc ::tkdnd::xdnd::_HandleXdndPosition {drop_target rootX rootY args} {
    set w [winfo containing $rootX $rootY]
    while {$w ne "" && [bind $w <<DropTargetTypes>>] eq ""} { set w [winfo parent $w] }
    if {$w ne ""} { set drop_target $w }
    return [uplevel 1 [list ::tkdnd::xdnd::_HandleXdndPositionToplevelChild $drop_target $rootX $rootY {*}$args]]
  }
}
)";

}  // namespace

void VelloranApp::_setup_dnd() {
  if (env.has_dnd) {
    try {
      root.eval_fixed(kX11DropTargetLookup);
    } catch (const tk::TclError&) {
      // Drops then reach only targets directly inside the main window.
    }
  } else if (!_accept_shell_drops()) {
    _log(msg::DND_MISSING);
    return;
  }
  _register_drop_target(file_group);
  _register_drop_target(file_listbox);
  _register_drop_target(drop_hint_label);
  _register_output_drop_target(output_entry);
  _register_output_drop_target(output_hint_label);
}

namespace {
bool register_files_target(tk::Interp& tk, const std::string& widget) {
  return tk.try_call({"tkdnd::drop_target", "register", widget, "DND_Files"});
}
}  // namespace

bool VelloranApp::_accept_shell_drops() {
  std::uintptr_t window = 0;
  try {
    // The main window's own native window: it exists from now on, while the
    // frame around it is made only when the window is first shown. Drops on
    // any widget inside reach it, since the shell walks up to the first
    // window that accepts files.
    window = static_cast<std::uintptr_t>(std::stoull(root.call({"winfo", "id", "."}), nullptr, 16));
  } catch (const std::exception&) {
    return false;
  }
  shell_drops_ = platform::accept_file_drops(
      window, [this](int x, int y, const std::vector<std::string>& paths) { _on_shell_drop(x, y, paths); });
  return shell_drops_ != nullptr;
}

void VelloranApp::_on_shell_drop(int screen_x, int screen_y, const std::vector<std::string>& paths) {
  std::string w = root.call({"winfo", "containing", screen_x, screen_y});
  while (!w.empty() && !shell_drop_targets_.count(w)) w = root.call({"winfo", "parent", w});
  if (w.empty()) return;
  const std::string data = tk::Obj::list(paths).str();
  if (shell_drop_targets_.at(w)) {
    _on_output_dropped(data);
  } else {
    _on_files_dropped(data);
  }
}

void VelloranApp::_register_drop_target(const std::string& widget) { register_drop_widget(widget, false); }

void VelloranApp::_register_output_drop_target(const std::string& widget) { register_drop_widget(widget, true); }

void VelloranApp::register_drop_widget(const std::string& widget, bool output_area) {
  if (shell_drops_) {
    shell_drop_targets_[widget] = output_area;
    return;
  }
  if (!register_files_target(root, widget)) return;
  try {
    root.bind_command(widget, "<<Drop>>", {"%D"}, [this, output_area](const std::vector<std::string>& f) {
      return output_area ? _on_output_dropped(f.at(0)) : _on_files_dropped(f.at(0));
    });
  } catch (const tk::TclError&) {
    // This widget takes no drops; the others still do.
  }
}

std::vector<std::string> VelloranApp::_parse_drop_paths(const std::string& data) {
  std::vector<std::string> elements;
  try {
    elements = root.split_list(data);
  } catch (const tk::TclError&) {
    // Not a well-formed list: the whole text is one path.
    const std::string whole = platform::trim_unicode(data);
    if (!whole.empty()) elements.push_back(whole);
  }
  std::vector<std::string> result;
  for (const std::string& element : elements) {
    std::string p = platform::trim_unicode(element);
    const auto first = p.find_first_not_of("{}");
    const auto last = p.find_last_not_of("{}");
    p = first == std::string::npos ? std::string() : p.substr(first, last - first + 1);
    p = platform::trim_unicode(p);
    if (p.empty()) continue;
    result.push_back(files::native_absolute_path(p));
  }
  return result;
}

std::vector<std::string> VelloranApp::_collect_paths_from_drop(const std::vector<std::string>& paths) {
  const auto exts = _current_supported_exts();
  const auto style = files::native_path_style();
  std::vector<std::string> result;
  std::unordered_set<std::string> seen;
  const auto take = [&](const std::string& p) {
    if (seen.insert(p).second) result.push_back(p);
  };
  for (const std::string& path : paths) {
    if (platform::is_directory(path)) {
      for (const std::string& found : _scan_folder(path)) {
        take(files::native_absolute_path(found));
      }
    } else if (platform::is_regular_file(path)) {
      if (files::has_extension_in(path, exts, style)) take(files::native_absolute_path(path));
    }
  }
  return result;
}

std::string VelloranApp::_on_files_dropped(const std::string& data) {
  const std::vector<std::string> collected = _collect_paths_from_drop(_parse_drop_paths(data));
  if (collected.empty()) {
    _log(msg::DROP_NOTHING_MATCHING);
    return "break";
  }
  _append_files(collected);
  _log(std::string(msg::DROP_DONE_PREFIX) + std::to_string(collected.size()) + std::string(msg::FILES_SUFFIX));
  return "break";
}

std::string VelloranApp::_on_output_dropped(const std::string& data) {
  const std::vector<std::string> paths = _parse_drop_paths(data);
  if (paths.empty()) return "break";
  std::string folder = paths.front();
  if (platform::is_regular_file(folder)) folder = files::parent_path(folder, files::native_path_style());
  if (!platform::is_directory(folder)) {
    _log(msg::OUTPUT_DROP_INVALID);
    return "break";
  }
  state.user_set_output = true;
  output_dir_var->set(files::native_absolute_path(folder));
  _log(std::string(msg::OUTPUT_SET_BY_DROP) + output_dir_var->get());
  return "break";
}

}  // namespace velloran
