// Folder listing on POSIX systems: readdir's d_type answers the entry's
// type; only links (and file systems that leave the type unknown) cost an
// extra stat.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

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

// Owns an open folder listing: closed on every way out, also when the
// visitor throws.
struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

bool list_directory(const std::string& folder, const EntryVisitor& visit) {
  const std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return false;
  const int fd = dirfd(dir.get());
  while (const dirent* entry = readdir(dir.get())) {
    const char* n = entry->d_name;
    if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
    visit(std::string_view(n), kind_of(fd, *entry));
  }
  return true;
}

}  // namespace velloran::platform
