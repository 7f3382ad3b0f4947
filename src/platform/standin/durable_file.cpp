// POSIX: open, write, fsync, close; every step checked.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/durable_file.h"
#include "platform/fs.h"

namespace velloran::platform {

namespace {

// Owns one file descriptor.
class Fd {
 public:
  // A negative descriptor means none; the destructor then closes nothing.
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting the result (a deferred write error shows here).
  bool close() {
    const int fd = fd_;
    // Cleared first so that the destructor never closes the descriptor a second time, whatever
    // close reports.
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool write_all(int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    // An interrupted write is retried; any other error, or a write of zero bytes, answers false,
    // so the loop cannot spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool write_sync_close(Fd& fd, std::string_view data) {
  // Short-circuit order: fsync only once every byte is written, close only after a successful
  // fsync; after an earlier failure the Fd's destructor closes.
  return write_all(fd.get(), data) && ::fsync(fd.get()) == 0 && fd.close();
}

}  // namespace

NewFileResult write_new_file(const std::string& path, std::string_view data, const std::string& permissions_of) {
  // O_EXCL makes an existing path a failure rather than an overwrite; the mode 0666 is narrowed by
  // the umask.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd.get() < 0) {
    return errno == EACCES || errno == EPERM ? NewFileResult::NotPermitted : NewFileResult::Failed;
  }
  struct stat old {};
  bool ok = true;
  if (!permissions_of.empty() && ::stat(permissions_of.c_str(), &old) == 0) {
    // Copies the permission bits including setuid, setgid and sticky, which fchmod applies without
    // the umask; a permissions_of that cannot be stat'ed is skipped.
    ok = ::fchmod(fd.get(), old.st_mode & 07777) == 0;
  }
  ok = ok && write_sync_close(fd, data);
  // The partly written file is unlinked, so nothing is left behind.
  if (!ok) {
    ::unlink(path.c_str());
    return NewFileResult::Failed;
  }
  return NewFileResult::Written;
}

bool overwrite_file(const std::string& path, std::string_view data) {
  // Without O_CREAT a missing file fails here rather than being created.
  Fd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  if (fd.get() < 0) return false;
  return write_sync_close(fd, data);
}

std::string link_target(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path p = to_fs_path(path);
  // At most 40 links, as the system itself allows.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    // Stops at the first path that is no link, or whose status cannot be read.
    if (!fs::is_symlink(fs::symlink_status(p, ec)) || ec) break;
    const fs::path target = fs::read_symlink(p, ec);
    if (ec) break;
    // A relative target is taken from the link's folder: a link "/a/b" to "c" continues with
    // "/a/c".
    p = target.is_absolute() ? target : p.parent_path() / target;
  }
  return from_fs_path(p);
}

}  // namespace velloran::platform
