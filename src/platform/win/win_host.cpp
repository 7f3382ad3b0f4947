// Only Win32-specific code: the host of the Windows build.
#include <cstdlib>
#include <vector>

#include "platform/tcl_library.h"
#include "platform/win/win_host.h"
#include "platform/win/win_support.h"

namespace velloran::platform {

namespace {

std::wstring module_file_name() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

// The file's path with links and junctions resolved, in DOS form.
std::wstring final_path(const std::wstring& path) {
  const win::UniqueHandle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return path;
  std::vector<wchar_t> buffer(MAX_PATH);
  DWORD n = GetFinalPathNameByHandleW(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n >= buffer.size()) {
    buffer.resize(n + 1);
    n = GetFinalPathNameByHandleW(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  if (n == 0 || n >= buffer.size()) return path;
  std::wstring resolved(buffer.data(), n);
  // The answer has the \\?\ prefix; paths for people and for the settings
  // file do not.
  if (resolved.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + resolved.substr(8);
  if (resolved.rfind(L"\\\\?\\", 0) == 0) return resolved.substr(4);
  return resolved;
}

std::optional<std::wstring> environment_variable(const std::wstring& name) {
  SetLastError(ERROR_SUCCESS);
  DWORD n = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
  if (n == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::wstring();
  }
  std::vector<wchar_t> buffer(n);
  n = GetEnvironmentVariableW(name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
  if (n == 0 || n >= buffer.size()) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::wstring();
  }
  return std::wstring(buffer.data(), n);
}

class WinHost final : public Host {
 public:
  bool is_windows() override { return true; }
  std::string executable_path() override {
    const std::wstring path = module_file_name();
    return path.empty() ? std::string() : win::narrow(final_path(path));
  }
  std::optional<std::string> getenv(const std::string& name) override {
    try {
      auto value = environment_variable(win::widen(name));
      if (!value) return std::nullopt;
      return win::narrow(*value);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  Clock& clock() override { return real_clock(); }
  ComClient& com() override { return com_; }
  Registry& registry() override { return registry_; }
  Shell& shell() override { return shell_; }

 private:
  DispatchComClient com_{real_clock()};
  WinRegistry registry_;
  WinShell shell_;
};

void set_if_unset(const wchar_t* name, const std::string& utf8) {
  if (environment_variable(name)) return;
  const std::wstring value = win::widen(utf8);
  // Both the process environment and the C runtime's copy, which Tcl reads.
  SetEnvironmentVariableW(name, value.c_str());
  _wputenv_s(name, value.c_str());
}

}  // namespace

Host& default_host() {
  static WinHost host;
  return host;
}

void prepare_tcl_library(Host& host) {
  try {
    const auto dirs = bundled_tcl_library(host.executable_path());
    if (!dirs) return;
    set_if_unset(L"TCL_LIBRARY", dirs->tcl);
    set_if_unset(L"TK_LIBRARY", dirs->tk);
  } catch (const std::exception&) {
    // Tcl's own search remains.
  }
}

}  // namespace velloran::platform
