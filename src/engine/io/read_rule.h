// Which files a drawing may make a conversion read. A drawing names files
// of its own (raster images; fonts by name) and those names come from
// whoever made the file: read as CAD reads them (the stored path, then the
// drawing's folder), with two limits.
// - A path that names another computer (\\host\share\... on Windows) is
//   read only when the drawing itself lies on that computer: opening it
//   makes the system connect to the host and offer the user's credentials.
// - Confined (velloran-cli --confine, for services that convert files they
//   do not trust), only files in the drawing's folder, its subfolders and
//   the font folders are read, links resolved, and never another computer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloran::engine::io {

struct ReadRule {
  std::string drawing_folder;  // UTF-8
  bool confine = false;
  std::vector<std::string> font_folders;  // allowed beside the drawing's folder when confined
};

enum class ReadVerdict {
  allowed,
  outside,  // confined, and the file lies outside the allowed folders
  remote,   // the file lies on another computer
};

// The computer a path names (lower case), for \\host\share\..., \\?\UNC\host\...
// and, with Windows syntax, //host/share/...; nullopt for a local path.
std::optional<std::string> remote_host(std::string_view path, bool windows_syntax);

// Whether `file` (as it would be opened) may be read under `rule`.
ReadVerdict may_read(const std::filesystem::path& file, const ReadRule& rule);

}  // namespace velloran::engine::io
