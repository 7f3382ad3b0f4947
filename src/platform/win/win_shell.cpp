// Only Win32-specific code: the shell's "open" verb on a folder.
#include "platform/win/win_host.h"
#include "platform/win/win_support.h"

#include <shellapi.h>  // after <windows.h>

namespace velloran::platform {

void WinShell::open_folder(const std::string& path) {
  std::wstring wide;
  try {
    wide = win::widen(path);
  } catch (const std::exception& e) {
    throw ShellError(e.what());
  }
  SetLastError(ERROR_SUCCESS);
  // The folder is the operation's file argument, never part of a command
  // line; no parameters are passed.
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result > 32) return;
  // The small result codes are Win32 error numbers or SE_ERR_* values;
  // the thread's last error, when set, is the more precise of the two.
  DWORD code = GetLastError();
  if (code == ERROR_SUCCESS) code = static_cast<DWORD>(result == 0 ? ERROR_OUTOFMEMORY : result);
  throw ShellError(win::describe_code(code));
}

}  // namespace velloran::platform
