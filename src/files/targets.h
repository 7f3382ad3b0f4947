// Which file each source of a job writes, worked out for the whole list
// before the first file is converted: two sources never share a target.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/paths.h"

namespace velloran::files {

struct TargetPlan {
  // One per source, in list order.
  std::vector<std::string> targets;
  // For each source: the index of the earlier source whose target it would
  // share (that source is converted, this one is not), or nullopt.
  std::vector<std::optional<std::size_t>> collides_with;
  std::size_t collisions = 0;
};

// The targets of `sources` (absolute paths). With `mirror_root` empty, every
// target lies directly in `output_dir` (target_path_for). Otherwise a source
// below `mirror_root` keeps its folders below it under `output_dir`
// (R\a\b\x.dwg gives OUT\a\b\x.pdf); a source outside it goes directly into
// `output_dir`. Two targets are the same file when their normalised texts
// are equal, ignoring ASCII letter case on Windows, whose file systems do.
TargetPlan plan_targets(std::string_view mode, const std::vector<std::string>& sources,
                        std::string_view output_format, std::string_view output_dir,
                        std::string_view mirror_root, PathStyle style);

// The deepest folder that holds every one of `files` (absolute paths), in
// the same form; "" for an empty list or files on different drives.
std::string common_folder(const std::vector<std::string>& files, PathStyle style);

// The components of `path` below `folder`, when `path` lies inside
// `folder` (letter case ignored on Windows); nullopt otherwise. Both are
// normalised first.
std::optional<std::vector<std::string>> components_below(std::string_view path, std::string_view folder,
                                                         PathStyle style);

}  // namespace velloran::files
