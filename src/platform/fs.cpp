/*
 * Thin wrappers over std::filesystem that take and return UTF-8 path strings, converting through
 * char8_t strings so that the library does the step to the native encoding. The queries pass an
 * error_code and so answer false instead of throwing. create_directories is the only one that
 * turns a failure into a FileSystemError, whose text is the path followed by system_reason's
 * message in full-width brackets.
 */
#include "platform/fs.h"

#include <system_error>

#ifdef _WIN32
#include "platform/win/win_support.h"
#endif

namespace fs = std::filesystem;

namespace velloran::platform {

fs::path to_fs_path(const std::string& utf8) {
  // Copying the bytes into a u8string makes the library read them as UTF-8 rather than as the
  // narrow native encoding.
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string from_fs_path(const fs::path& path) {
  const std::u8string u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

bool path_exists(const std::string& path) {
  std::error_code ec;
  // symlink_status so that a dangling link still counts as something there.
  return fs::exists(fs::symlink_status(to_fs_path(path), ec));
}

bool is_directory(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(to_fs_path(path), ec);
}

bool is_regular_file(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(to_fs_path(path), ec);
}

bool is_nonempty_file(const std::string& path) {
  std::error_code ec;
  const fs::path p = to_fs_path(path);
  if (!fs::is_regular_file(p, ec)) return false;
  // Reached only for a regular file; an error leaves ec set and answers false, as a zero size
  // does.
  const auto size = fs::file_size(p, ec);
  return !ec && size > 0;
}

std::string system_reason(const std::error_code& code) {
#ifdef _WIN32
  // Only codes of the system category are Windows error numbers that system_text can describe; an
  // empty text falls back to the portable message.
  if (code.category() == std::system_category()) {
    const std::string text = win::system_text(static_cast<unsigned long>(code.value()));
    if (!text.empty()) return text;
  }
#endif
  return code.message();
}

void create_directories(const std::string& path) {
  const fs::path p = to_fs_path(path);
  std::error_code ec;
  // An existing folder needs no call at all.
  if (fs::is_directory(p, ec)) return;
  fs::create_directories(p, ec);
  // create_directories reports success without creating anything when the
  // last component names an existing file; that is a failure for callers.
  if (std::error_code probe; !ec && !fs::is_directory(p, probe)) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) throw FileSystemError(path + "（" + system_reason(ec) + "）");
}

bool remove_file(const std::string& path) {
  std::error_code ec;
  return fs::remove(to_fs_path(path), ec);
}

std::string current_directory() {
  std::error_code ec;
  // On failure the error_code form yields an empty path, so the answer is an empty string.
  return from_fs_path(fs::current_path(ec));
}

}  // namespace velloran::platform
