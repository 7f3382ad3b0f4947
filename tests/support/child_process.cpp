#include "child_process.h"

#ifndef _WIN32
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace velloran::test {

#ifdef _WIN32

std::optional<std::string> run_in_child(const std::function<std::string()>&,
                                        const ChildOptions&) {
  return std::nullopt;
}

#else

namespace {

bool set_up_child(const ChildOptions& options) {
  if (options.drop_root && geteuid() == 0) {
    constexpr uid_t kNobody = 65534;
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) return false;
  }
  if (options.max_file_bytes > 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(options.max_file_bytes),
                       static_cast<rlim_t>(options.max_file_bytes)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> run_in_child(const std::function<std::string()>& body,
                                        const ChildOptions& options) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    close(fds[0]);
    if (!set_up_child(options)) _exit(2);
    std::string result;
    try {
      result = body();
    } catch (...) {
      _exit(3);
    }
    std::size_t done = 0;
    while (done < result.size()) {
      const ssize_t n = write(fds[1], result.data() + done, result.size() - done);
      if (n <= 0) _exit(4);
      done += static_cast<std::size_t>(n);
    }
    close(fds[1]);
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

#endif

}  // namespace velloran::test
