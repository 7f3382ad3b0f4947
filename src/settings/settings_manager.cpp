#include "settings/settings_manager.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>
#include <vector>

#include "app/constants.h"
#include "files/paths.h"
#include "platform/durable_file.h"
#include "platform/fs.h"
#include "platform/replace_file.h"
#include "settings/settings_text.h"

namespace fs = std::filesystem;

namespace velloran::settings {

namespace {

using files::join_path;
using files::native_path_style;
using files::parent_path;

std::string folder_of(const std::string& file) { return parent_path(file, native_path_style()); }

// Creates the candidate's folder and opens the file for appending, which
// creates it empty when missing and leaves an existing one untouched.
bool probe(const std::string& file) {
  try {
    platform::create_directories(folder_of(file));
  } catch (const std::exception&) {
    return false;
  }
  std::ofstream out(platform::to_fs_path(file), std::ios::app | std::ios::binary);
  return out.is_open();
}

std::string resolved_executable_folder(const std::string& executable_path,
                                       const std::string& current_dir) {
  std::string exe = files::absolute_path(executable_path, current_dir, native_path_style());
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(platform::to_fs_path(exe), ec);
  if (!ec) exe = platform::from_fs_path(real);
  return folder_of(exe);
}

std::string temporary_name_for(const std::string& file) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device rd;
  std::string tag;
  for (int k = 0; k < 4; ++k) {
    const unsigned v = rd();
    for (int s = 0; s < 32; s += 4) tag.push_back(kHex[(v >> s) & 0xF]);
  }
  return file + "." + tag + ".tmp";
}

// The user's own settings folder: %APPDATA%\Velloran on Windows,
// $XDG_CONFIG_HOME/velloran elsewhere ($HOME/.config/velloran when that is
// unset or not absolute, as the XDG rules say); nothing when neither is known.
std::optional<std::string> user_settings_folder(const SettingsManager::EnvLookup& env) {
  const auto style = native_path_style();
  const auto usable = [](const std::optional<std::string>& v) { return v && !v->empty(); };
#ifdef _WIN32
  const auto appdata = env("APPDATA");
  if (usable(appdata)) return join_path(*appdata, "Velloran", style);
#else
  const auto config = env("XDG_CONFIG_HOME");
  if (usable(config) && config->front() == '/') return join_path(*config, "velloran", style);
  const auto home = env("HOME");
  if (usable(home)) return join_path(join_path(*home, ".config", style), "velloran", style);
#endif
  return std::nullopt;
}

bool holds_settings(const std::string& file) { return platform::is_nonempty_file(file); }

}  // namespace

SettingsManager::SettingsManager(const std::string& executable_path,
                                 const std::string& current_dir, const EnvLookup& env)
    : path_(_resolve_settings_path(executable_path, current_dir, env)), load_path_(path_) {
  // Settings beside the program win over the user's own, also when that
  // folder cannot be written.
  const std::string beside = join_path(resolved_executable_folder(executable_path, current_dir),
                                       std::string(SETTINGS_FILE_NAME), native_path_style());
  if (beside != path_ && holds_settings(beside)) load_path_ = beside;
}

std::string SettingsManager::_resolve_settings_path(const std::string& executable_path,
                                                    const std::string& current_dir,
                                                    const EnvLookup& env) {
  const auto style = native_path_style();
  const std::string name(SETTINGS_FILE_NAME);
  std::vector<std::string> candidates;
  candidates.push_back(join_path(resolved_executable_folder(executable_path, current_dir), name,
                                 style));
  // Where the program's folder cannot be written (Program Files, /usr/bin,
  // a read-only share): the user's own folder.
  if (const auto user = user_settings_folder(env)) candidates.push_back(join_path(*user, name, style));
  candidates.push_back(join_path(current_dir, name, style));
  std::optional<std::string> base = env("LOCALAPPDATA");
  if (!base || base->empty()) base = env("APPDATA");
  if (base && !base->empty()) {
    const std::string vendor = join_path(*base, SETTINGS_VENDOR_DIR, style);
    candidates.push_back(join_path(join_path(vendor, SETTINGS_PRODUCT_DIR, style), name, style));
  }
  for (const std::string& candidate : candidates) {
    if (probe(candidate)) return candidate;
  }
  return join_path(current_dir, name, style);
}

namespace {

// The stored file as the loader sees it. Its size is checked before any of
// it is read, so a huge file costs neither the memory nor the time of
// reading it.
StoredSettings read_stored(const std::string& path) {
  if (!platform::path_exists(path)) return {};
  std::string text;
  try {
    std::error_code ec;
    const auto size = fs::file_size(platform::to_fs_path(path), ec);
    if (ec || size > kMaxSettingsBytes) return {};
    // The stream reports a read error (a folder in place of the file, a
    // failing disk) by throwing from its buffer.
    std::ifstream in(platform::to_fs_path(path), std::ios::binary);
    if (!in) return {};
    text.resize(kMaxSettingsBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) return {};
    text.resize(static_cast<std::size_t>(in.gcount()));
  } catch (const std::exception&) {
    return {};
  }
  return read_settings_text(text);
}

}  // namespace

nlohmann::ordered_json SettingsManager::load() const { return read_stored(load_path_).document; }

std::string SettingsManager::dump_document(const nlohmann::ordered_json& data) {
  const std::string lf = data.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
  std::string out;
  out.reserve(lf.size() + lf.size() / 16);
  // Line feeds inside strings are escaped, so every raw one is a line break.
  for (char c : lf) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

bool SettingsManager::save(const nlohmann::ordered_json& data) const {
  try {
    // Members of the stored file that the program does not read are written
    // back as they are.
    const std::string text = write_settings_text(data, read_stored(path_));
    platform::create_directories(folder_of(path_));
    // A settings file that is a link stays one: its target is written.
    const std::string target = platform::link_target(path_);
    const std::string temp = temporary_name_for(target);
    switch (platform::write_new_file(temp, text, target)) {
      case platform::NewFileResult::Written:
        if (platform::replace_file(temp, target)) return true;
        platform::remove_file(temp);
        return false;
      case platform::NewFileResult::NotPermitted:
        // A folder where this user may not create files, holding a settings
        // file the user may write: rewrite that file in place.
        return platform::is_regular_file(target) && platform::overwrite_file(target, text);
      case platform::NewFileResult::Failed:
        return false;
    }
    return false;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace velloran::settings
