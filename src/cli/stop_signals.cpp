#include "cli/stop_signals.h"

#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <unistd.h>
#endif

namespace velloran::cli {

#ifdef _WIN32

StopOnSignal::StopOnSignal(job::JobControl&) {}
StopOnSignal::~StopOnSignal() = default;
int StopOnSignal::signal() const { return 0; }

#else

namespace {

// The handler may only set a flag and write to a pipe; a thread of ours
// reads the pipe and talks to the job.
volatile std::sig_atomic_t received = 0;
int wake[2] = {-1, -1};
std::thread watcher;
struct sigaction previous_term, previous_int;

void on_signal(int signal) {
  received = signal;
  const char byte = 's';
  [[maybe_unused]] const auto written = write(wake[1], &byte, 1);
}

}  // namespace

StopOnSignal::StopOnSignal(job::JobControl& control) {
  received = 0;
  if (pipe(wake) != 0) {
    wake[0] = wake[1] = -1;
    return;
  }
  fcntl(wake[0], F_SETFD, FD_CLOEXEC);
  fcntl(wake[1], F_SETFD, FD_CLOEXEC);
  watcher = std::thread([&control] {
    char byte = 0;
    while (read(wake[0], &byte, 1) < 0 && errno == EINTR) {
    }
    if (received) control.request_stop();
  });
  struct sigaction action = {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  // A second signal finds the default action again: the program ends.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigaction(SIGTERM, &action, &previous_term);
  sigaction(SIGINT, &action, &previous_int);
}

StopOnSignal::~StopOnSignal() {
  if (wake[1] < 0) return;
  sigaction(SIGTERM, &previous_term, nullptr);
  sigaction(SIGINT, &previous_int, nullptr);
  const char byte = 'q';
  [[maybe_unused]] const auto written = write(wake[1], &byte, 1);
  watcher.join();
  close(wake[0]);
  close(wake[1]);
  wake[0] = wake[1] = -1;
}

int StopOnSignal::signal() const { return received; }

#endif

}  // namespace velloran::cli
