// Running one of our programs as a user or a script runs it: a child
// process with its own working folder, standard input and environment, its
// standard output and error collected. POSIX only (the tests that use it are
// too).
#pragma once

#ifndef _WIN32
#include <map>
#include <string>
#include <vector>

namespace velloran::test {

struct ProgramRun {
  int status = -1;  // the exit status; -1 when it could not start or did not exit
  std::string out, err;
  std::vector<std::string> lines() const;  // standard output, a line each
};

struct ProgramOptions {
  std::map<std::string, std::string> env;  // added to this process's environment
  std::string input;                       // standard input: a file in the folder, or /dev/null
  std::string drop_env_prefix;             // variables whose names start with it are left out
};

// Runs `program` with `args` in `dir`.
ProgramRun run_program(const std::string& program, const std::string& dir, std::vector<std::string> args,
                       const ProgramOptions& options = {});

}  // namespace velloran::test
#endif
