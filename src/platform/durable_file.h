// Writing a whole file so that its content is on the disk, not only in the
// system's cache, when the call returns: a replace that follows can then
// never leave an empty or partial file behind after a power cut.
#pragma once

#include <string>
#include <string_view>

namespace velloran::platform {

enum class NewFileResult {
  Written,       // created, written and flushed to the disk
  NotPermitted,  // the folder does not let this user create a file
  Failed,        // anything else (disk full, a size limit, an I/O error)
};

// Creates `path`, which must not exist yet, writes `data` and flushes it.
// When `permissions_of` names an existing file, the new file takes its
// permission bits (POSIX). Nothing is left behind on failure.
NewFileResult write_new_file(const std::string& path, std::string_view data, const std::string& permissions_of);

// Truncates the existing file `path`, writes `data` and flushes it. The
// file keeps its identity (links, owner, permissions). Returns false on
// failure; the file's content is then undefined.
bool overwrite_file(const std::string& path, std::string_view data);

// The file that `path` finally names, through every symbolic link on the
// way; `path` itself when it is no link or the link cannot be read. Writing
// to the answer keeps a link a link.
std::string link_target(const std::string& path);

}  // namespace velloran::platform
