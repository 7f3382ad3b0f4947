// Listing one folder with the entry types the listing itself reports, so
// that a scan of a large tree costs one system call per folder rather than
// one per file. POSIX readdir off Windows, FindFirstFileExW on Windows.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace velloran::platform {

enum class EntryKind {
  Folder,      // a real folder
  FolderLink,  // a symbolic link (on Windows also a junction) to a folder
  Other,       // anything else: files, links to files, dangling links
};

using EntryVisitor = std::function<void(std::string_view name, EntryKind kind)>;

// Calls `visit` for every entry of `folder` except "." and "..", in the
// order the file system lists them; names are UTF-8. Returns false when the
// folder cannot be opened for listing.
bool list_directory(const std::string& folder, const EntryVisitor& visit);

}  // namespace velloran::platform
