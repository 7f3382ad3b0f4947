// The host the program runs on: operating system facts and the seams to
// COM, the registry, the shell and the clock. The real host is chosen in
// exactly one place (platform/win on Windows, platform/standin elsewhere).
#pragma once

#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/com.h"
#include "platform/registry.h"
#include "platform/shell.h"

namespace velloran::platform {

class Host {
 public:
  virtual ~Host() = default;
  // True on Windows (either bitness). The stand-in host answers true so that
  // the program runs on development machines.
  virtual bool is_windows() = 0;
  // Absolute path of the running executable, links resolved, UTF-8.
  virtual std::string executable_path() = 0;
  // Environment variable as UTF-8; nullopt when unset.
  virtual std::optional<std::string> getenv(const std::string& name) = 0;
  virtual Clock& clock() = 0;
  virtual ComClient& com() = 0;
  virtual Registry& registry() = 0;
  virtual Shell& shell() = 0;
};

// The host of this build.
Host& default_host();

}  // namespace velloran::platform
