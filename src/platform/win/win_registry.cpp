// Only Win32-specific code: read-only registry keys. Keys are opened with
// KEY_READ and no view flag, so a 64-bit program sees the 64-bit view; each
// key is closed by its owner however the caller leaves.
#include <vector>

#include "platform/win/win_host.h"
#include "platform/win/win_support.h"

namespace velloran::platform {

namespace {

std::string registry_failure(const char* what, LONG code) { return std::string(what) + ": " + win::describe_code(code); }

class WinRegistryKey final : public RegistryKey {
 public:
  explicit WinRegistryKey(win::UniqueHKey key) : key_(std::move(key)) {}

  std::uint32_t subkey_count() override {
    DWORD count = 0;
    const LONG rc = RegQueryInfoKeyW(key_.get(), nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr);
    if (rc != ERROR_SUCCESS) throw RegistryError(registry_failure("RegQueryInfoKeyW", rc));
    return count;
  }

  std::string subkey_name(std::uint32_t index) override {
    // Key names are at most 255 characters.
    std::vector<wchar_t> name(256);
    DWORD length = static_cast<DWORD>(name.size());
    const LONG rc =
        RegEnumKeyExW(key_.get(), index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (rc != ERROR_SUCCESS) throw RegistryError(registry_failure("RegEnumKeyExW", rc));
    return win::narrow(std::wstring_view(name.data(), length));
  }

 private:
  win::UniqueHKey key_;
};

}  // namespace

std::unique_ptr<RegistryKey> WinRegistry::open(Hive hive, const std::string& subkey) {
  HKEY root = hive == Hive::ClassesRoot ? HKEY_CLASSES_ROOT : HKEY_LOCAL_MACHINE;
  std::wstring wide;
  try {
    wide = win::widen(subkey);
  } catch (const std::exception& e) {
    throw RegistryError(e.what());
  }
  win::UniqueHKey key;
  const LONG rc = RegOpenKeyExW(root, wide.empty() ? nullptr : wide.c_str(), 0, KEY_READ, key.put());
  if (rc != ERROR_SUCCESS) throw RegistryError(registry_failure("RegOpenKeyExW", rc));
  return std::make_unique<WinRegistryKey>(std::move(key));
}

}  // namespace velloran::platform
