// The recursive scan behind "add a folder": which files of a tree match the
// current mode, in the order the user expects to see them listed.
#pragma once

#include <string>
#include <vector>

#include "files/paths.h"

namespace velloran::files {

// Walks `root` top-down: a folder's own entries first, in the order the file
// system lists them, then each of its subfolders completely, one after the
// other (depth first). Every entry that is not a folder (links followed) and
// whose name has an extension in `extensions` is returned as the folder
// being walked joined with the name, in the host's form; the paths are not
// made absolute. Folders that cannot be listed are skipped silently (an
// unreadable `root` gives an empty list); symbolic links to folders are
// neither entered nor returned.
std::vector<std::string> collect_files_in_tree(const std::string& root, ExtensionList extensions);

}  // namespace velloran::files
