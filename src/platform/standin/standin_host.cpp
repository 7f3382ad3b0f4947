// The stand-in host of systems other than Windows (see standin_host.h).
#include "platform/standin/standin_host.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/tcl_library.h"

extern char** environ;

namespace velloran::platform {

namespace {

constexpr const char* kOpener = "xdg-open";
// xdg-open's exit status for "a required tool could not be found".
constexpr int kOpenerFoundNoProgram = 3;

class StandinHost final : public Host {
 public:
  bool is_windows() override { return true; }
  std::string executable_path() override {
    std::error_code ec;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
  }
  std::optional<std::string> getenv(const std::string& name) override {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  }
  Clock& clock() override { return real_clock(); }
  ComClient& com() override { return standin_com_client(); }
  Registry& registry() override { return standin_registry(); }
  Shell& shell() override { return shell_; }

 private:
  StandinShell shell_;
};

}  // namespace

TableComClient& standin_com_client() {
  static TableComClient client;
  return client;
}

InMemoryRegistry& standin_registry() {
  static InMemoryRegistry registry;
  return registry;
}

Host& default_host() {
  static StandinHost host;
  return host;
}

void StandinShell::open_folder(const std::string& path) {
  // An argument that starts with "-" would be read as an option.
  const std::string argument = (!path.empty() && path[0] == '-') ? "./" + path : path;
  char* argv[] = {const_cast<char*>(kOpener), const_cast<char*>(argument.c_str()), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, kOpener, nullptr, nullptr, argv, environ);
  if (rc == ENOENT) throw NoFolderOpener(std::string(kOpener) + ": " + std::strerror(rc), kOpener);
  if (rc != 0) throw ShellError(std::string(kOpener) + ": " + std::strerror(rc));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw ShellError(std::string(kOpener) + ": " + std::strerror(errno));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  if (WIFEXITED(status)) {
    // posix_spawnp reports a missing program as exit status 127 on some C
    // libraries. The opener itself ends with 3 when it finds no program for
    // folders (no file manager, no desktop).
    if (WEXITSTATUS(status) == 127) {
      throw NoFolderOpener(std::string(kOpener) + ": " + std::strerror(ENOENT), kOpener);
    }
    if (WEXITSTATUS(status) == kOpenerFoundNoProgram) {
      throw NoFolderOpener(std::string(kOpener) + " found no program to open folders", "");
    }
    throw ShellError(std::string(kOpener) + " exited with status " + std::to_string(WEXITSTATUS(status)));
  }
  throw ShellError(std::string(kOpener) + " ended by signal " + std::to_string(WTERMSIG(status)));
}

void prepare_tcl_library(Host& host) {
  const auto dirs = bundled_tcl_library(host.executable_path());
  if (!dirs) return;
  // overwrite = 0: a library chosen by the user's environment stays.
  setenv("TCL_LIBRARY", dirs->tcl.c_str(), 0);
  setenv("TK_LIBRARY", dirs->tk.c_str(), 0);
}

}  // namespace velloran::platform
