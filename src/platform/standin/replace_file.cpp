// POSIX rename replaces the target atomically; syncing the folder afterwards
// makes the new name itself durable.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/fs.h"
#include "platform/replace_file.h"

namespace velloran::platform {

bool replace_file(const std::string& source, const std::string& target) {
  std::error_code ec;
  const std::filesystem::path to = to_fs_path(target);
  std::filesystem::rename(to_fs_path(source), to, ec);
  if (ec) return false;
  // The rename has happened; a folder that cannot be synced (some file
  // systems refuse) does not make it a failure.
  std::filesystem::path folder = to.parent_path();
  if (folder.empty()) folder = ".";
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return true;
}

}  // namespace velloran::platform
