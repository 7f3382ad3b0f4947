// The file list of the next job: adding by chooser, folder scan or drop
// (all through one gate), removing and clearing.
#include <algorithm>

#include "app/messages.h"
#include "app/velloran_app.h"
#include "files/file_gate.h"
#include "files/folder_walk.h"
#include "files/natural_order.h"
#include "files/paths.h"
#include "platform/unicode.h"

namespace velloran {

namespace {
std::string count_text(std::size_t n, std::string_view prefix, std::string_view suffix) {
  return std::string(prefix) + std::to_string(n) + std::string(suffix);
}
}  // namespace

void VelloranApp::add_files() {
  const std::vector<std::string> chosen = env.dialogs.open_files(msg::CHOOSE_FILES, _current_filetypes());
  if (chosen.empty()) return;
  _append_files(chosen);
}

void VelloranApp::add_folder() {
  const std::string folder = env.dialogs.choose_directory(msg::CHOOSE_FOLDER);
  if (folder.empty()) return;
  _append_files(_scan_folder(folder));
}

std::vector<std::string> VelloranApp::_scan_folder(const std::string& folder) {
  std::vector<std::string> outputs;
  const std::string output_dir = platform::trim_unicode(output_dir_var->get());
  if (!output_dir.empty()) outputs.push_back(files::native_absolute_path(output_dir));
  files::SourceScan scan = files::scan_for_sources(folder, _current_supported_exts(), outputs);
  for (const auto& skipped : scan.skipped_folders) _log(std::string(msg::SKIPPED_OUTPUT_FOLDER) + skipped);
  return std::move(scan.files);
}

void VelloranApp::_append_files(const std::vector<std::string>& paths) {
  const std::vector<std::string> batch = files::accept_new_files(state.files, paths, _current_supported_exts());
  if (batch.empty()) {
    _log(msg::NO_NEW_FILES);
    return;
  }
  state.files.insert(state.files.end(), batch.begin(), batch.end());
  // The list reads as a file manager shows it: folder by folder, numbers by
  // value ("2" before "10"), whatever order the files came in.
  std::stable_sort(state.files.begin(), state.files.end(),
                   [](const std::string& a, const std::string& b) { return files::natural_path_less(a, b); });
  // The rows follow the list; one insert for all of them, since a listbox
  // redraws once per call.
  root.call({file_listbox, "delete", 0, "end"});
  std::vector<tk::Arg> words{file_listbox, "insert", "end"};
  words.reserve(state.files.size() + 3);
  for (const auto& p : state.files) words.emplace_back(p);
  root.call(words);
  _refresh_count();
  _refresh_output_dir_by_rule();
  _log(count_text(batch.size(), msg::ADDED_PREFIX, msg::FILES_SUFFIX));
}

void VelloranApp::remove_selected() {
  const std::vector<std::string> selected = root.split_list(root.call({file_listbox, "curselection"}));
  if (selected.empty()) return;
  std::vector<std::size_t> rows;
  for (const auto& s : selected) rows.push_back(static_cast<std::size_t>(std::stoul(s)));
  std::sort(rows.rbegin(), rows.rend());
  // From the highest row down, so the rows still to go keep their numbers.
  for (const std::size_t row : rows) {
    if (row < state.files.size()) state.files.erase(state.files.begin() + static_cast<std::ptrdiff_t>(row));
    root.call({file_listbox, "delete", row});
  }
  _refresh_count();
  _refresh_output_dir_by_rule();
  _log(count_text(rows.size(), msg::REMOVED_PREFIX, msg::FILES_SUFFIX));
}

void VelloranApp::clear_files(bool log_message) {
  state.files.clear();
  root.call({file_listbox, "delete", 0, "end"});
  _refresh_count();
  _refresh_output_dir_by_rule();
  if (log_message) _log(msg::LIST_CLEARED);
}

void VelloranApp::_refresh_count() {
  file_count_var->set(count_text(state.files.size(), msg::FILE_COUNT_PREFIX, msg::FILE_COUNT_SUFFIX));
}

}  // namespace velloran
