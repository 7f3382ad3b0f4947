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

// Late-bound COM automation over IDispatch (GetIDsOfNames/Invoke).
// get_active() attaches to the instance in the running-object table
// (GetActiveObject); create() makes a new object through CoCreateInstance
// (CLSCTX_SERVER). Calls that a busy server rejects are repeated on `clock`
// (COM_BUSY_RETRY_INTERVAL, COM_BUSY_RETRY_LIMIT of platform/com.h), except
// the state query (see autocad/automation.h) and the activation itself,
// whose retry is the caller's. The objects it hands out, and all objects
// reached from them, belong to the thread that made them.
class DispatchComClient final : public ComClient {
 public:
  explicit DispatchComClient(Clock& clock) : clock_(clock) {}
  void initialize_thread() override;
  bool available() override;
  std::shared_ptr<autocad::AcadApplication> get_active(const std::string& prog_id) override;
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
