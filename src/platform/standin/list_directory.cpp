// Folder listing on POSIX systems: readdir's d_type answers the entry's
// type; only links (and file systems that leave the type unknown) cost an
// extra stat.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/dir_listing.h"

namespace velloran::platform {

namespace {

EntryKind kind_of(int dir_fd, const dirent& entry) {
  unsigned char type = entry.d_type;
  struct stat st;
  if (type == DT_UNKNOWN) {
    if (fstatat(dir_fd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::Other;
    if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
    if (!S_ISLNK(st.st_mode)) return EntryKind::Other;
    type = DT_LNK;
  }
  if (type == DT_DIR) return EntryKind::Folder;
  if (type == DT_LNK) {
    if (fstatat(dir_fd, entry.d_name, &st, 0) == 0 && S_ISDIR(st.st_mode)) {
      return EntryKind::FolderLink;
    }
  }
  return EntryKind::Other;
}

}  // namespace

bool list_directory(const std::string& folder, const EntryVisitor& visit) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  const int fd = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    const char* n = entry->d_name;
    if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
    visit(std::string_view(n), kind_of(fd, *entry));
  }
  closedir(dir);
  return true;
}

}  // namespace velloran::platform
