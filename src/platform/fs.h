// File-system access with UTF-8 path texts. Paths are UTF-8 inside the
// program and become the host's native encoding only here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace velloran::platform {

std::filesystem::path to_fs_path(const std::string& utf8);
std::string from_fs_path(const std::filesystem::path& path);

// These never throw; a failing query answers false.
bool path_exists(const std::string& path);         // anything: file, folder, ...
bool is_directory(const std::string& path);        // links followed
bool is_regular_file(const std::string& path);     // links followed
bool is_nonempty_file(const std::string& path);    // regular file of size > 0

// A file-system operation refused: what() is the path followed by the
// system's reason in brackets ("D:\\out（拒绝访问。）"); on Windows the
// reason is the system's own message text.
class FileSystemError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The system's text for `code` (FormatMessage on Windows).
std::string system_reason(const std::error_code& code);

// Creates the folder with all missing parents; an existing folder is fine.
// Throws FileSystemError on failure.
void create_directories(const std::string& path);
// Removes a file; returns false on failure.
bool remove_file(const std::string& path);
std::string current_directory();

}  // namespace velloran::platform
