// Running a helper program in a process of its own with limits, so that a
// fault in it (a crash, a hang, runaway memory) ends only that process.
// One implementation per platform (process_posix.cpp; a Windows one would
// use CreateProcess and a job object).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace velloran::engine::dwg {

struct ChildLimits {
  std::chrono::milliseconds wall_time{60'000};  // then the child is killed
  int cpu_seconds = 60;                         // 0: none
  std::uint64_t address_space_bytes = 0;        // 0: none
};

struct ChildOutcome {
  bool started = false;
  std::string start_error;  // why it could not start (errno text)
  bool start_not_found = false;
  bool timed_out = false;   // killed by us at the wall-time limit
  int exit_code = -1;       // when it exited
  int signal = 0;           // when a signal ended it
  std::string error_output; // its standard error (the first 64 KiB)
};

// Runs `argv[0]` (a path, never looked up through PATH and never through a
// shell) with `argv`, standard input and output on the null device and
// standard error captured. No descriptor of ours is inherited. Returns once
// the child has ended and been reaped.
ChildOutcome run_child(const std::vector<std::string>& argv, const ChildLimits& limits);

}  // namespace velloran::engine::dwg
