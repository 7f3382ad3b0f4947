/*
 * Walks a folder tree with an explicit stack rather than recursion, collecting files whose names
 * carry one of the given extensions. collect_files_in_tree runs the walk with no output list, so
 * every subfolder is entered. scan_for_sources passes one, so each subfolder is first checked by
 * is_output_folder; a match is recorded and never pushed, which also leaves out everything below
 * it.
 */
#include "files/folder_walk.h"

#include "app/constants.h"
#include "platform/dir_listing.h"

namespace velloran::files {

namespace {

// Lowers only ASCII A-Z and only in the Windows style, so POSIX comparisons stay exact and other
// bytes, such as parts of UTF-8 characters, are left alone.
std::string folded(std::string text, PathStyle style) {
  if (style == PathStyle::Windows) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return text;
}

SourceScan walk(const std::string& root, ExtensionList extensions, const std::vector<std::string>* outputs) {
  const PathStyle style = native_path_style();
  SourceScan scan;
  std::vector<std::string>& found = scan.files;
  // Folders still to walk, the next one on top. A folder's subfolders are
  // pushed in reverse listing order so that they come off in listing order,
  // each walked completely before the next.
  std::vector<std::string> pending{root};
  std::vector<std::string> subfolders;
  while (!pending.empty()) {
    // The text is taken out before pop_back, since the reference returned by back() dies with the
    // pop.
    const std::string folder = std::move(pending.back());
    pending.pop_back();
    subfolders.clear();
    platform::list_directory(folder, [&](std::string_view name, platform::EntryKind kind) {
      switch (kind) {
        case platform::EntryKind::Folder: {
          std::string sub = join_path(folder, name, style);
          // A null `outputs` means no filtering: even folders named by the output rule are walked.
          if (outputs && is_output_folder(sub, *outputs, style)) {
            scan.skipped_folders.push_back(std::move(sub));
          } else {
            subfolders.push_back(std::move(sub));
          }
          break;
        }
        // Links to folders are dropped here, so a cycle of links cannot make the walk loop.
        case platform::EntryKind::FolderLink:
          break;
        case platform::EntryKind::Other:
          if (name_has_extension_in(name, extensions)) {
            found.push_back(join_path(folder, name, style));
          }
          break;
      }
    });
    for (auto sub = subfolders.rbegin(); sub != subfolders.rend(); ++sub) {
      pending.push_back(std::move(*sub));
    }
  }
  return scan;
}

}  // namespace

bool is_output_folder(const std::string& folder, const std::vector<std::string>& outputs, PathStyle style) {
  const std::string name = folded(final_name(folder, style), style);
  const std::string parent = folded(final_name(parent_path(folder, style), style), style);
  // The rule looks only at the last two names: for D:\jobs\plans\X, X matches when it equals
  // "plans" followed by either suffix, wherever that pair lies in the tree.
  for (const std::string_view suffix : {DEFAULT_PLOT_OUTPUT_SUFFIX, DEFAULT_IMPORT_OUTPUT_SUFFIX}) {
    if (name == parent + folded(std::string(suffix), style)) return true;
  }
  const std::string self = folded(normalize_path(folder, style), style);
  for (const std::string& out : outputs) {
    // Empty entries never match; both sides are folded, so on Windows "C:\Out" and "c:\out" count
    // as one folder.
    if (!out.empty() && folded(normalize_path(out, style), style) == self) return true;
  }
  return false;
}

std::vector<std::string> collect_files_in_tree(const std::string& root, ExtensionList extensions) {
  // Only the file list is kept; skipped_folders stays empty here because no outputs are given.
  return walk(root, extensions, nullptr).files;
}

SourceScan scan_for_sources(const std::string& root, ExtensionList extensions,
                            const std::vector<std::string>& outputs) {
  return walk(root, extensions, &outputs);
}

}  // namespace velloran::files
