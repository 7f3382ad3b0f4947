// The Windows implementations of the host seams. Declarations only: the
// Win32 types stay inside platform/win/*.cpp, so this header never includes
// <windows.h>.
#pragma once

#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/com.h"
#include "platform/host.h"
#include "platform/registry.h"
#include "platform/shell.h"

namespace velloran::platform {

// A busy AutoCAD rejects incoming calls (RPC_E_CALL_REJECTED,
// RPC_E_SERVERCALL_RETRYLATER) instead of queueing them, and COM itself
// does not retry for us. Such a call is repeated after this pause ...
inline constexpr double COM_BUSY_RETRY_INTERVAL = 0.25;
// ... until this many seconds have passed since the first try; then the
// rejection is reported like any other failure.
inline constexpr double COM_BUSY_RETRY_LIMIT = 30.0;

// Late-bound COM automation over IDispatch (GetIDsOfNames/Invoke). create()
// makes a new object through CoCreateInstance (CLSCTX_SERVER); AutoCAD
// registers its class object for multiple use, so a running AutoCAD answers
// that request itself. The objects it hands out, and all objects reached from
// them, belong to the thread that created them and wait through `clock`.
class DispatchComClient final : public ComClient {
 public:
  explicit DispatchComClient(Clock& clock) : clock_(clock) {}
  void initialize_thread() override;
  bool available() override;
  std::shared_ptr<autocad::AcadApplication> create(const std::string& prog_id) override;

 private:
  Clock& clock_;
};

// Read-only registry access through RegOpenKeyExW (KEY_READ, no view flag).
class WinRegistry final : public Registry {
 public:
  std::unique_ptr<RegistryKey> open(Hive hive, const std::string& subkey) override;
};

// The shell's default action ("open") on a folder, in a normal window.
class WinShell final : public Shell {
 public:
  void open_folder(const std::string& path) override;
};

}  // namespace velloran::platform
