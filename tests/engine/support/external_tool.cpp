/*
 * Lets tests run command-line programs installed on the host and keep their files in a private
 * temporary folder. tool_available searches PATH, or checks a given path directly, for an
 * executable. run_tool spawns the program without a shell, collects its standard output through a
 * pipe, discards its standard error, and waits for it to exit. On Windows neither helper finds or
 * runs anything. ScratchFolder creates a uniquely named folder under the temporary directory,
 * resolves file names inside it, and removes the folder with everything in it when the object is
 * destroyed.
 */
#include "engine/support/external_tool.h"

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "engine/io/files.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace velloran::engine::testing {

#ifdef _WIN32

// The tools are the host's (Debian's qpdf, pdftotext, pdftoppm): a Windows
// build under test runs none of them, and the tests that need them skip.
bool tool_available(const std::string&) { return false; }
std::optional<ToolResult> run_tool(const std::vector<std::string>&) { return std::nullopt; }

#else

bool tool_available(const std::string& name) {
  // A path names the program itself (Debian's /usr/bin/python3, where PATH
  // may find another Python first).
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // Empty PATH entries are skipped rather than read as the current folder.
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::optional<ToolResult> run_tool(const std::vector<std::string>& argv) {
  // Checking first means a missing program costs no pipe and no spawn.
  if (argv.empty() || !tool_available(argv[0])) return std::nullopt;
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, the pipe's write end becomes standard output and both original pipe descriptors
  // are closed, so the parent's read reaches end of file once the child exits.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its own copy of the write end, or read would never see end of file.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return std::nullopt;
  }
  ToolResult result;
  char buf[65536];
  // Reads until end of file (0) or an error (-1).
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) result.out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child that did not exit normally, for instance one killed by a signal, is reported with exit
  // code -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

#endif

// Makes up to 100 attempts, each with a name built from a random number and the attempt index;
// create_directory returns false when the name already exists, and the constructor throws only
// after every attempt fails.
ScratchFolder::ScratchFolder() {
  // A name of its own under the temporary folder (mkdtemp's guarantee,
  // made with the standard library so that Windows has it too).
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate = base / ("velloran-pdf-" + std::to_string(rd()) + std::to_string(attempt));
    std::error_code ec;
    if (std::filesystem::create_directory(candidate, ec)) {
      dir_ = io::utf8_of(candidate);
      return;
    }
  }
  throw std::runtime_error("no scratch folder could be made");
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(io::path_of(dir_), ec);
}

std::string ScratchFolder::write(const std::string& name, const std::string& bytes) const {
  const std::string p = path(name);
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete when the path is returned; a file that cannot be opened is skipped without any error.
  std::ofstream(io::path_of(p), std::ios::binary) << bytes;
  return p;
}

std::string ScratchFolder::read(const std::string& name) const {
  // A missing file reads as an empty string.
  std::ifstream in(io::path_of(path(name)), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace velloran::engine::testing
