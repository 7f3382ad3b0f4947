#include "files/file_gate.h"

#include <unordered_set>

#include "platform/fs.h"

namespace velloran::files {

std::vector<std::string> accept_new_files(const std::vector<std::string>& listed,
                                          const std::vector<std::string>& paths,
                                          ExtensionList extensions, std::string_view current_dir,
                                          PathStyle style, const RegularFileTest& is_file) {
  std::vector<std::string> batch;
  // Reserved up front so that the views of accepted texts held in `known`
  // stay valid while the batch grows.
  batch.reserve(paths.size());
  std::unordered_set<std::string_view> known;
  known.reserve(listed.size() + paths.size());
  for (const std::string& entry : listed) known.insert(entry);

  for (const std::string& given : paths) {
    std::string path = absolute_path(given, current_dir, style);
    if (!has_extension_in(path, extensions, style)) continue;
    if (known.contains(path)) continue;
    // The file-system test comes last: it is the only costly one.
    if (!is_file(path)) continue;
    batch.push_back(std::move(path));
    known.insert(batch.back());
  }
  return batch;
}

std::vector<std::string> accept_new_files(const std::vector<std::string>& listed,
                                          const std::vector<std::string>& paths,
                                          ExtensionList extensions) {
  return accept_new_files(listed, paths, extensions, platform::current_directory(),
                          native_path_style(), platform::is_regular_file);
}

}  // namespace velloran::files
