// Finding font files. Everything that asks the system for fonts goes through
// one function type, so a conversion can be given another lookup (the
// Windows build reads its fonts folder; tests take fonts away).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/fonts/font_table.h"

namespace velloran::engine::fonts {

struct FontFile {
  std::string path;
  unsigned index = 0;  // face index inside a collection (.ttc)
  friend bool operator==(const FontFile&, const FontFile&) = default;
};

struct FontQuery {
  FontSpec spec;
  // A character the font must have (0: the kind's own test character).
  char32_t must_cover = 0;
};

// Returns the file of a font that fits the query and has the characters the
// query needs, or nothing. Must be callable from several threads at once.
using FontLookup = std::function<std::optional<FontFile>(const FontQuery&)>;

// The system's fonts: fontconfig on Debian, the fonts folders on Windows
// (find_font_in_folders over the system's and the user's fonts folder). A
// substitute family is accepted when it has the characters of the query's
// kind (Latin capitals for the sans font, Chinese for the CJK font).
std::optional<FontFile> find_system_font(const FontQuery& query);

// The lookup of systems without fontconfig: font files by the names
// family_file_table() gives them, in `folders` (UTF-8 paths, tried in
// order). The family asked for first (or a file named after it), then the
// kind's stand-ins, then for a single character the families kept for
// coverage; each file must hold the character the query needs. Built on
// every system, so that it is tested everywhere.
std::optional<FontFile> find_font_in_folders(const FontQuery& query, const std::vector<std::string>& folders);

}  // namespace velloran::engine::fonts
