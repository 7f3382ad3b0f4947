// File-system access with UTF-8 path texts. Paths are UTF-8 inside the
// program and become the host's native encoding only here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace velloran::platform {

std::filesystem::path to_fs_path(const std::string& utf8);
std::string from_fs_path(const std::filesystem::path& path);

// These never throw; a failing query answers false.
bool path_exists(const std::string& path);         // anything: file, folder, ...
bool is_directory(const std::string& path);        // links followed
bool is_regular_file(const std::string& path);     // links followed
bool is_nonempty_file(const std::string& path);    // regular file of size > 0

// Creates the folder with all missing parents; an existing folder is fine.
// Throws std::filesystem::filesystem_error on failure.
void create_directories(const std::string& path);
// Removes a file; returns false on failure.
bool remove_file(const std::string& path);
std::string current_directory();

}  // namespace velloran::platform
