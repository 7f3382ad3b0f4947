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

// Whether a folder met in a scan is one of this program's output folders:
// named by the output rule for the folder that holds it (<name>_PDF or
// <name>_CAD, <name> being that folder's final name; ASCII letter case
// ignored on Windows), or one of `outputs` (compared after normalising, with
// the same letter-case rule).
bool is_output_folder(const std::string& folder, const std::vector<std::string>& outputs, PathStyle style);

struct SourceScan {
  std::vector<std::string> files;            // as collect_files_in_tree
  std::vector<std::string> skipped_folders;  // output folders left out, in walk order
};

// collect_files_in_tree, leaving out every output folder below `root`
// (is_output_folder) with everything in it, so that a scan never picks up
// what an earlier job wrote. `root` itself is always walked.
SourceScan scan_for_sources(const std::string& root, ExtensionList extensions,
                            const std::vector<std::string>& outputs);

}  // namespace velloran::files
