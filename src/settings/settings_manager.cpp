#include "settings/settings_manager.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>
#include <vector>

#include "app/constants.h"
#include "files/paths.h"
#include "platform/fs.h"
#include "platform/replace_file.h"
#include "platform/unicode.h"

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

}  // namespace

SettingsManager::SettingsManager(const std::string& executable_path,
                                 const std::string& current_dir, const EnvLookup& env)
    : path_(_resolve_settings_path(executable_path, current_dir, env)) {}

std::string SettingsManager::_resolve_settings_path(const std::string& executable_path,
                                                    const std::string& current_dir,
                                                    const EnvLookup& env) {
  const auto style = native_path_style();
  const std::string name(SETTINGS_FILE_NAME);
  std::vector<std::string> candidates;
  candidates.push_back(join_path(resolved_executable_folder(executable_path, current_dir), name,
                                 style));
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

nlohmann::ordered_json SettingsManager::load() const {
  const nlohmann::ordered_json nothing = nlohmann::ordered_json::object();
  if (!platform::path_exists(path_)) return nothing;
  std::string text;
  try {
    // The stream reports a read error (a folder in place of the file, a
    // failing disk) by throwing from its buffer.
    std::ifstream in(platform::to_fs_path(path_), std::ios::binary);
    if (!in) return nothing;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return nothing;
  } catch (const std::exception&) {
    return nothing;
  }
  // A byte-order mark is not part of JSON text; such a file counts as
  // malformed, like one that is not UTF-8 at all.
  if (text.starts_with("\xEF\xBB\xBF")) return nothing;
  std::u32string decoded;
  if (!platform::utf8_decode(text, decoded)) return nothing;
  nlohmann::ordered_json doc = nlohmann::ordered_json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return nothing;
  return doc;
}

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
  std::string temp;
  try {
    const std::string text = dump_document(data);
    platform::create_directories(folder_of(path_));
    temp = temporary_name_for(path_);
    {
      std::ofstream out(platform::to_fs_path(temp), std::ios::binary | std::ios::trunc);
      if (!out.is_open()) return false;
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      out.close();
      if (out.fail()) {
        platform::remove_file(temp);
        return false;
      }
    }
    if (!platform::replace_file(temp, path_)) {
      platform::remove_file(temp);
      return false;
    }
    return true;
  } catch (const std::exception&) {
    if (!temp.empty()) platform::remove_file(temp);
    return false;
  }
}

}  // namespace velloran::settings
