#include "support/program_run.h"

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <sstream>

#include "support/temp_dir.h"

extern char** environ;

namespace velloran::test {

std::vector<std::string> ProgramRun::lines() const {
  std::vector<std::string> v;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

ProgramRun run_program(const std::string& program, const std::string& dir, std::vector<std::string> args,
                       const ProgramOptions& options) {
  const std::string out_file = dir + "/.stdout", err_file = dir + "/.stderr";
  const std::string in_file = options.input.empty() ? "/dev/null" : dir + "/" + options.input;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in_file.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_texts;
  for (char** e = environ; *e; ++e) {
    const std::string text = *e;
    if (options.drop_env_prefix.empty() || !text.starts_with(options.drop_env_prefix)) env_texts.push_back(text);
  }
  for (const auto& [k, v] : options.env) env_texts.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_texts) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The child works in `dir`, so relative paths are the test's own.
  const auto here = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  std::filesystem::current_path(here);
  posix_spawn_file_actions_destroy(&actions);
  ProgramRun r;
  if (rc != 0) return r;
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  r.out = read_file(out_file);
  r.err = read_file(err_file);
  std::filesystem::remove(out_file);
  std::filesystem::remove(err_file);
  return r;
}

}  // namespace velloran::test
#endif
