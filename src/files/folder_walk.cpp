#include "files/folder_walk.h"

#include "platform/dir_listing.h"

namespace velloran::files {

std::vector<std::string> collect_files_in_tree(const std::string& root, ExtensionList extensions) {
  const PathStyle style = native_path_style();
  std::vector<std::string> found;
  // Folders still to walk, the next one on top. A folder's subfolders are
  // pushed in reverse listing order so that they come off in listing order,
  // each walked completely before the next.
  std::vector<std::string> pending{root};
  std::vector<std::string> subfolders;
  while (!pending.empty()) {
    const std::string folder = std::move(pending.back());
    pending.pop_back();
    subfolders.clear();
    platform::list_directory(folder, [&](std::string_view name, platform::EntryKind kind) {
      switch (kind) {
        case platform::EntryKind::Folder:
          subfolders.push_back(join_path(folder, name, style));
          break;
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
  return found;
}

}  // namespace velloran::files
