/*
 * Runs a helper program with fork and execv and waits for it under a wall-clock deadline.
 * run_child builds argv, opens /dev/null and two close-on-exec pipes, then forks. In the child,
 * child_exec points standard input and output at /dev/null, standard error at one pipe and
 * descriptor 3 at the other, sets resource limits and calls exec. The parent reads the
 * descriptor-3 pipe to learn whether exec failed, collects standard error until it ends, and reaps
 * the child, killing its process group at the deadline. Everything is reported through one
 * ChildOutcome.
 */
#include "engine/dwg/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace velloran::engine::dwg {

namespace {

// Standard error kept in the outcome is capped at 64 KiB; anything past that is still read from
// the pipe and dropped.
constexpr std::size_t kMaxErrorOutput = 64 * 1024;

// Sets the descriptor to -1 after closing, so a second call on the same variable does nothing.
void close_quietly(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void child_exec(char* const* argv, int null_fd, int err_fd, int report_fd, const ChildLimits& limits) {
  ::setpgid(0, 0);
  ::dup2(null_fd, STDIN_FILENO);
  ::dup2(null_fd, STDOUT_FILENO);
  ::dup2(err_fd, STDERR_FILENO);
  // dup2 does not copy FD_CLOEXEC, so descriptor 3 gets the flag explicitly below; that way a
  // successful exec closes it and the parent reads end-of-file.
  if (report_fd != 3) {
    ::dup2(report_fd, 3);
  }
  ::fcntl(3, F_SETFD, FD_CLOEXEC);
  // Every other descriptor the parent had open (other workers' pipes, files
  // of other conversions running on other threads) is closed.
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, 4u, ~0u, 0u) != 0)
#endif
  {
    // Fallback when close_range is missing or fails: every number from 4 up to the open-file
    // limit, or up to 1024 when the limit is unknown.
    const long max_fd = ::sysconf(_SC_OPEN_MAX);
    for (long fd = 4; fd < (max_fd > 0 ? max_fd : 1024); ++fd) ::close(static_cast<int>(fd));
  }
  // A core limit of zero means a crashing child leaves no core file.
  struct rlimit core {0, 0};
  ::setrlimit(RLIMIT_CORE, &core);
  // Zero or less means no address-space limit.
  if (limits.address_space_bytes > 0) {
    struct rlimit as {limits.address_space_bytes, limits.address_space_bytes};
    ::setrlimit(RLIMIT_AS, &as);
  }
  // Zero or less means no CPU-time limit; with 30 the soft limit is 30 s and the hard limit 31 s.
  if (limits.cpu_seconds > 0) {
    // SIGXCPU at the soft limit, SIGKILL a second later.
    struct rlimit cpu {static_cast<rlim_t>(limits.cpu_seconds), static_cast<rlim_t>(limits.cpu_seconds) + 1};
    ::setrlimit(RLIMIT_CPU, &cpu);
  }
  // Ignored signals and the signal mask survive exec, so both are reset here; otherwise SIGXCPU or
  // SIGPIPE left ignored by the parent would not end the child.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig : {SIGPIPE, SIGXCPU, SIGSEGV, SIGTERM, SIGINT}) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execv(argv[0], argv);
  // Reached only if execv failed; the errno goes through descriptor 3 and 127 is the exit status.
  const int err = errno;
  (void)!::write(3, &err, sizeof err);
  ::_exit(127);
}

}  // namespace

// Returns started=false with start_error when the program cannot be started, otherwise the child's
// exit code or signal, or timed_out when it outlived limits.wall_time.
ChildOutcome run_child(const std::vector<std::string>& args, const ChildLimits& limits) {
  ChildOutcome out;
  if (args.empty()) {
    out.start_error = "no program";
    return out;
  }
  // execv needs mutable char pointers, so the arguments are copied and argv points into the
  // copies; the copies outlive the fork.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);

  int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  int err_pipe[2] = {-1, -1};
  int report_pipe[2] = {-1, -1};
  // All three are close-on-exec, so a child started at the same moment on another thread does not
  // inherit them.
  if (null_fd < 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0 || ::pipe2(report_pipe, O_CLOEXEC) != 0) {
    out.start_error = std::strerror(errno);
    close_quietly(null_fd);
    close_quietly(err_pipe[0]);
    close_quietly(err_pipe[1]);
    close_quietly(report_pipe[0]);
    close_quietly(report_pipe[1]);
    return out;
  }
  // The deadline counts from before the fork, so time spent forking is part of wall_time.
  const auto started_at = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) {
    out.start_error = std::strerror(errno);
    close_quietly(null_fd);
    close_quietly(err_pipe[0]);
    close_quietly(err_pipe[1]);
    close_quietly(report_pipe[0]);
    close_quietly(report_pipe[1]);
    return out;
  }
  if (pid == 0) child_exec(argv.data(), null_fd, err_pipe[1], report_pipe[1], limits);

  // The parent drops its copies of the write ends; otherwise neither pipe would ever reach
  // end-of-file.
  close_quietly(null_fd);
  close_quietly(err_pipe[1]);
  close_quietly(report_pipe[1]);

  // The report pipe closes on a successful exec; an errno arrives otherwise.
  int exec_errno = 0;
  ssize_t got;
  do {
    got = ::read(report_pipe[0], &exec_errno, sizeof exec_errno);
  } while (got < 0 && errno == EINTR);
  close_quietly(report_pipe[0]);
  // A full errno means exec failed and the child exits with 127 at once; it is reaped here so it
  // does not linger as a zombie.
  if (got == static_cast<ssize_t>(sizeof exec_errno)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    close_quietly(err_pipe[0]);
    out.start_error = std::strerror(exec_errno);
    out.start_not_found = exec_errno == ENOENT;
    return out;
  }
  out.started = true;

  // remaining_ms returns 0 once the deadline is past, and at most 1,000,000 so the value fits
  // poll's int timeout.
  const auto deadline = started_at + limits.wall_time;
  auto remaining_ms = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(std::min<long long>(left.count(), 1'000'000)) : 0;
  };
  bool eof = false;
  char buf[4096];
  int status = 0;
  bool reaped = false;
  // Two phases: poll standard error until end-of-file or the deadline, then check waitpid without
  // blocking every 2 ms until the child is reaped or the deadline passes.
  while (true) {
    if (!eof) {
      struct pollfd p {err_pipe[0], POLLIN, 0};
      const int ms = remaining_ms();
      // The deadline has passed while the pipe is still open; the kill path below handles it.
      if (ms == 0) break;
      const int r = ::poll(&p, 1, ms);
      if (r < 0 && errno == EINTR) continue;
      if (r > 0) {
        const ssize_t n = ::read(err_pipe[0], buf, sizeof buf);
        if (n > 0) {
          // Output past the cap is discarded, but reading continues so the child never blocks on a
          // full pipe.
          if (out.error_output.size() < kMaxErrorOutput) {
            out.error_output.append(buf, static_cast<std::size_t>(std::min<ssize_t>(n, kMaxErrorOutput - out.error_output.size())));
          }
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Reached on a zero-byte read (end-of-file) or on an error other than EINTR; both end the
        // reading phase.
        eof = true;
      }
      // A poll timeout (r == 0) loops back, and remaining_ms then returns 0 and ends the loop.
      continue;
    }
    // Standard error closed: the child is ending (or closed it and goes on).
    const pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) {
      reaped = true;
      break;
    }
    if (remaining_ms() == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The child was not reaped inside the loop, either because the deadline passed or because the
  // first phase timed out.
  if (!reaped) {
    // Also when it ended at the very deadline: a final check first.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      reaped = true;
    } else {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      out.timed_out = true;
    }
  }
  close_quietly(err_pipe[0]);
  // After a timeout the status is that of the kill, so exit code and signal stay unset.
  if (!out.timed_out) {
    if (WIFEXITED(status)) out.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) out.signal = WTERMSIG(status);
    // Only a SIGXCPU ending, at the soft CPU limit, is marked as the CPU limit.
    out.cpu_limit = out.signal == SIGXCPU;
  }
  return out;
}

}  // namespace velloran::engine::dwg
