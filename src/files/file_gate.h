// The one gate every addition to the file list passes: paths made absolute
// and normalised, only existing files of the mode's extensions, no text
// listed twice.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "files/paths.h"

namespace velloran::files {

// Answers whether a path names an existing regular file, links followed.
using RegularFileTest = std::function<bool(const std::string& path)>;

// Returns the paths to append to `listed`, in the order given: each of
// `paths` made absolute against `current_dir` and normalised in `style`,
// kept only when its extension is in `extensions`, its text is neither in
// `listed` nor earlier in the batch (the comparison is exact, so texts that
// differ in letter case are different), and `is_file` accepts it. Costs one
// hash lookup per path however long `listed` is, and one file-system test
// per path that passed the other checks.
std::vector<std::string> accept_new_files(const std::vector<std::string>& listed,
                                          const std::vector<std::string>& paths,
                                          ExtensionList extensions, std::string_view current_dir,
                                          PathStyle style, const RegularFileTest& is_file);

// The same on the host: native form, the process's current folder and the
// real file system.
std::vector<std::string> accept_new_files(const std::vector<std::string>& listed,
                                          const std::vector<std::string>& paths,
                                          ExtensionList extensions);

}  // namespace velloran::files
