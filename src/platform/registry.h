// Read-only registry seam used by the connection diagnostics. Every failure
// is an exception; callers decide what to absorb.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace velloran::platform {

enum class Hive { ClassesRoot, LocalMachine };

struct RegistryError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An open key; closed when destroyed.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  // Number of direct subkeys. Throws RegistryError.
  virtual std::uint32_t subkey_count() = 0;
  // Name of the direct subkey at index (0-based, as the registry orders
  // them), UTF-8. Throws RegistryError.
  virtual std::string subkey_name(std::uint32_t index) = 0;
};

class Registry {
 public:
  virtual ~Registry() = default;
  // Opens hive\subkey for reading (an empty subkey is the hive's root).
  // Throws RegistryError when the key cannot be opened.
  virtual std::unique_ptr<RegistryKey> open(Hive hive, const std::string& subkey) = 0;
};

}  // namespace velloran::platform
