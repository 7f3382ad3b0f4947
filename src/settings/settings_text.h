// The settings file's text: what the loader accepts, and how a save keeps
// the members that this program does not read.
//
// A file is usable when it is at most kMaxSettingsBytes long, valid UTF-8
// without a byte-order mark, JSON with an object at its top level, and
// nested no deeper than kMaxSettingsDepth. Within a usable file, values
// that the JSON library cannot hold do not make the file unusable:
//   - a number too large for a double (1e400), and an integer wider than 64
//     bits, read as a string of the number's own text, so a text member
//     gives the decimal digits and a truth member reads true, as the number
//     would;
//   - an escape of half a surrogate pair (\ud800 alone) reads as U+FFFD.
// Members the program does not read survive a save byte for byte: at the
// top level and inside the member objects (the sections), a save writes
// after the program's own members every member of the stored file that
// the program's document does not have, as the exact text the file held
// (line breaks made CR LF).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace velloran::settings {

inline constexpr std::size_t kMaxSettingsBytes = 1024 * 1024;
inline constexpr std::size_t kMaxSettingsDepth = 64;

// One member of the stored file, as text: its decoded name, the exact text
// of its value, and (for an object value directly below the top level) its
// own members.
struct StoredMember {
  std::string name;
  std::string value_text;
  bool is_object = false;
  std::vector<StoredMember> members;
};

struct StoredSettings {
  bool usable = false;
  nlohmann::ordered_json document = nlohmann::ordered_json::object();  // empty unless usable
  std::vector<StoredMember> members;  // top level, in file order, one per name
};

// Reads the text of a settings file (see above).
StoredSettings read_settings_text(std::string_view text);

// The document's members, then those of `stored` that it lacks (see
// above), as the bytes to write. Throws nlohmann::json::type_error when a
// string of `data` is not valid UTF-8.
std::string write_settings_text(const nlohmann::ordered_json& data, const StoredSettings& stored);

}  // namespace velloran::settings
