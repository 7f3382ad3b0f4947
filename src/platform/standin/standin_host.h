// The host on systems other than Windows: the program runs as if on
// Windows, with a COM client and a registry that hold only what was
// registered in them (nothing, unless a test or a tool adds to them), the
// real clock, and the desktop's standard opener for folders.
#pragma once

#include "platform/host.h"
#include "platform/in_memory_registry.h"
#include "platform/table_com_client.h"

namespace velloran::platform {

// The process-wide stand-ins behind default_host().com() and .registry(),
// for tests that register a scripted AutoCAD or registry keys.
TableComClient& standin_com_client();
InMemoryRegistry& standin_registry();

// Opens folders with the desktop's standard opener (xdg-open), the folder
// passed as its one argument, without a shell.
class StandinShell final : public Shell {
 public:
  void open_folder(const std::string& path) override;
};

}  // namespace velloran::platform
