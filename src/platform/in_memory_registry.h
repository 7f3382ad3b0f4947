// A registry held in memory: the stand-in registry on systems without one,
// and the registry of the unit tests everywhere. Key names compare without
// regard to ASCII letter case, as Windows compares them; subkeys are
// enumerated in the order they were added. Reads can be made to fail, key by
// key, to exercise the callers' failure paths.
//
// Thread safety: every member may be called from any thread. Open keys are
// snapshots taken at open time, so a key read on the worker thread never
// sees a half-made change from the thread that prepares the registry.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace velloran::platform {

class InMemoryRegistry final : public Registry {
 public:
  InMemoryRegistry();
  ~InMemoryRegistry() override;

  // Adds hive\path with every missing parent ("A\\B\\C" adds A, A\B and
  // A\B\C). Adding an existing key changes nothing.
  void add_key(Hive hive, const std::string& path);
  // Removes the key and everything below it; a missing key is fine.
  void remove_key(Hive hive, const std::string& path);
  void clear();

  // Failure injection. Each applies to the key as named (any letter case)
  // and lasts until clear_failures() or clear().
  void fail_open(Hive hive, const std::string& path);
  void fail_subkey_count(Hive hive, const std::string& path);
  void fail_subkey_name(Hive hive, const std::string& path, std::uint32_t index);
  void clear_failures();

  // Every open request so far, successful or not, as "HKCR\\path" or
  // "HKLM\\path" with the path as requested.
  std::vector<std::string> open_log() const;
  int open_count() const;
  // Keys opened and not yet closed (destroyed).
  int keys_held_open() const;

  std::unique_ptr<RegistryKey> open(Hive hive, const std::string& subkey) override;

 private:
  struct Node;
  struct Failures {
    bool open = false;
    bool count = false;
    std::set<std::uint32_t> names;
  };

  Node* find(Hive hive, const std::string& path) const;
  static std::vector<std::string> split(const std::string& path);
  static std::string fold(const std::string& text);
  static std::string failure_key(Hive hive, const std::string& path);

  mutable std::mutex mutex_;
  std::unique_ptr<Node> classes_root_;
  std::unique_ptr<Node> local_machine_;
  std::map<std::string, Failures> failures_;
  std::vector<std::string> open_log_;
  std::shared_ptr<std::atomic<int>> held_open_;
};

}  // namespace velloran::platform
