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

void VelloranApp::_setup_dnd() {
  if (!env.has_dnd) {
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

void VelloranApp::_register_drop_target(const std::string& widget) {
  if (!register_files_target(root, widget)) return;
  try {
    root.bind_command(widget, "<<Drop>>", {"%D"},
                      [this](const std::vector<std::string>& f) { return _on_files_dropped(f.at(0)); });
  } catch (const tk::TclError&) {
    // This widget takes no drops; the others still do.
  }
}

void VelloranApp::_register_output_drop_target(const std::string& widget) {
  if (!register_files_target(root, widget)) return;
  try {
    root.bind_command(widget, "<<Drop>>", {"%D"},
                      [this](const std::vector<std::string>& f) { return _on_output_dropped(f.at(0)); });
  } catch (const tk::TclError&) {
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
      for (const std::string& found : files::collect_files_in_tree(path, exts)) {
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
