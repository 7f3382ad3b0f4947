// The settings file: where it lives, and reading and writing the whole
// PersistedSettings document. Used on the UI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace velloran::settings {

class SettingsManager {
 public:
  // Reads an environment variable; nullopt when it is not set.
  using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

  // Chooses the file once, for the life of the program: the first of the
  // executable's folder (links resolved), the user's own folder
  // (%APPDATA%\Velloran on Windows, $XDG_CONFIG_HOME/velloran or
  // $HOME/.config/velloran elsewhere), `current_dir`, and LOCALAPPDATA (or,
  // when that is unset or empty, APPDATA) + Kestrava\VelloranTool where the
  // folder can be created and the file opened for appending (which leaves it
  // empty when new); when none can, the file in `current_dir`, untried.
  // Settings found beside the program are the ones loaded, also when they
  // are saved elsewhere because that folder cannot be written.
  SettingsManager(const std::string& executable_path, const std::string& current_dir,
                  const EnvLookup& env);

  // Full path of the settings file.
  const std::string& path() const { return path_; }

  // The stored document's members, in file order; an empty object when the
  // file is missing, unreadable, larger than 1 MiB, nested too deep, not
  // UTF-8, not JSON, starts with a byte-order mark or holds anything but an
  // object at its top level (settings_text.h has the details).
  nlohmann::ordered_json load() const;

  // Writes `data` as the whole file (see dump_document), followed by the
  // members of the stored file that `data` lacks, unchanged
  // (settings_text.h). The text goes to a temporary file beside it, flushed
  // to the disk and given the old file's permission bits, which then
  // replaces the settings file in one step, so an interrupted save or a
  // power cut leaves the previous file as it was. When the settings file is
  // a symbolic link, its target is written and the link stays. When the
  // folder lets no file be created but the settings file is writable, the
  // file is rewritten in place. Returns false on any failure, without a
  // message; no temporary file is left.
  bool save(const nlohmann::ordered_json& data) const;

  // The exact bytes of a saved document: members in the document's order,
  // two blanks of indentation per level, ": " after names, non-ASCII text
  // as itself, CR LF line breaks, no line break at the end. Throws
  // nlohmann::json::type_error when a string is not valid UTF-8.
  static std::string dump_document(const nlohmann::ordered_json& data);

 private:
  static std::string _resolve_settings_path(const std::string& executable_path,
                                            const std::string& current_dir, const EnvLookup& env);

  std::string path_;
  std::string load_path_;  // path_, or the non-empty file beside the program
};

}  // namespace velloran::settings
