// POSIX rename replaces the target atomically.
#include <filesystem>
#include <system_error>

#include "platform/fs.h"
#include "platform/replace_file.h"

namespace velloran::platform {

bool replace_file(const std::string& source, const std::string& target) {
  std::error_code ec;
  std::filesystem::rename(to_fs_path(source), to_fs_path(target), ec);
  return !ec;
}

}  // namespace velloran::platform
