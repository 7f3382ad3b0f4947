// Running a helper program in a process of its own with limits, so that a
// fault in it (a crash, a hang, runaway memory) ends only that process.
// One implementation per platform: process_posix.cpp (fork, exec, rlimits)
// and process_win.cpp (CreateProcessW in a job object).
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
  bool cpu_limit = false;   // ended by the system at the processor-time limit
  int exit_code = -1;       // when it exited
  // When a signal ended it. On Windows, where a crash ends the process with
  // an exception code instead, the POSIX number of the matching signal
  // (0xC0000005 access violation: 11; illegal instruction: 4; arithmetic
  // faults: 8; fail-fast, abort and other fatal codes: 6), so that callers
  // read one kind of outcome on every system.
  int signal = 0;
  std::uint32_t exception_code = 0;  // Windows: the code a crash ended it with
  std::string error_output; // its standard error (the first 64 KiB)
};

// Runs `argv[0]` (a path, never looked up through PATH and never through a
// shell) with `argv`, standard input and output on the null device and
// standard error captured. No descriptor of ours is inherited. Returns once
// the child has ended and been reaped. Arguments are UTF-8; on Windows each
// one is quoted so that the child's C runtime reads it back unchanged,
// and argv[0] must name the file with its extension (.exe).
// The memory limit is the address space on POSIX and the committed memory
// on Windows (a job object's process memory limit).
ChildOutcome run_child(const std::vector<std::string>& argv, const ChildLimits& limits);

}  // namespace velloran::engine::dwg
