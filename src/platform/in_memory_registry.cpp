/*
 * An in-memory tree of registry keys, one root Node per hive, behind the Registry interface. Each
 * Node keeps its name as first added and its children in insertion order, and lookups fold ASCII
 * capitals on both sides. open logs every request, looks up injected failures under a folded
 * "HKCR\a\b" key, then copies the child names into a SnapshotKey. That key carries its own failure
 * flags and raises a shared counter of open keys until destroyed. One mutex guards the tree, the
 * failures and the log; the counter is a shared atomic, so keys may outlive the registry.
 */
#include "platform/in_memory_registry.h"

#include <algorithm>

namespace velloran::platform {

struct InMemoryRegistry::Node {
  std::string name;
  std::vector<std::unique_ptr<Node>> children;

  // Linear scan comparing each child's folded name with an already folded name; add_key never adds
  // a second match.
  Node* child(const std::string& folded) const {
    for (const auto& c : children) {
      if (fold(c->name) == folded) return c.get();
    }
    return nullptr;
  }
};

namespace {

const char* hive_label(Hive hive) { return hive == Hive::ClassesRoot ? "HKCR" : "HKLM"; }

// The open key: a snapshot of the subkey names and of the failures that
// were set for the key when it was opened.
class SnapshotKey final : public RegistryKey {
 public:
  // Holds copies of the names and failures as they were at open, so later add_key, remove_key or
  // fail_* calls do not reach an open key.
  SnapshotKey(std::string label, std::vector<std::string> names, bool fail_count,
              std::set<std::uint32_t> fail_names, std::shared_ptr<std::atomic<int>> held_open)
      : label_(std::move(label)),
        names_(std::move(names)),
        fail_count_(fail_count),
        fail_names_(std::move(fail_names)),
        held_open_(std::move(held_open)) {
    ++*held_open_;
  }
  ~SnapshotKey() override { --*held_open_; }

  std::uint32_t subkey_count() override {
    if (fail_count_) throw RegistryError("cannot query the subkeys of " + label_);
    return static_cast<std::uint32_t>(names_.size());
  }

  std::string subkey_name(std::uint32_t index) override {
    // The injected failure is checked before the range check, so it fires even for an index past
    // the end.
    if (fail_names_.count(index) != 0) {
      throw RegistryError("cannot read subkey " + std::to_string(index) + " of " + label_);
    }
    // An index at or past the count throws, as the end of an enumeration does.
    if (index >= names_.size()) throw RegistryError("no more subkeys in " + label_);
    return names_[index];
  }

 private:
  std::string label_;
  std::vector<std::string> names_;
  bool fail_count_;
  std::set<std::uint32_t> fail_names_;
  std::shared_ptr<std::atomic<int>> held_open_;
};

}  // namespace

InMemoryRegistry::InMemoryRegistry()
    : classes_root_(std::make_unique<Node>()),
      local_machine_(std::make_unique<Node>()),
      held_open_(std::make_shared<std::atomic<int>>(0)) {}

InMemoryRegistry::~InMemoryRegistry() = default;

// Registry names are compared the way Windows compares them for the names
// that matter here (ProgIDs and class keys are ASCII): letters fold to one
// case, every other byte compares as it is.
std::string InMemoryRegistry::fold(const std::string& text) {
  // Only 'A' to 'Z' change; the bytes of UTF-8 multibyte characters pass through unchanged.
  std::string out = text;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::vector<std::string> InMemoryRegistry::split(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  // Empty parts are dropped, so "\\A\\\\B\\" gives {"A", "B"} and an empty path gives none, which
  // find and add_key treat as the hive's root.
  for (char c : path) {
    if (c == '\\') {
      if (!part.empty()) parts.push_back(std::move(part));
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

// Example: ClassesRoot with "CLSID\\Foo" becomes "HKCR\\clsid\\foo", so a failure set in any
// letter case, or with extra backslashes, matches the same open.
std::string InMemoryRegistry::failure_key(Hive hive, const std::string& path) {
  std::string key = hive_label(hive);
  for (const auto& part : split(path)) key += "\\" + fold(part);
  return key;
}

// Called by open with mutex_ held; answers nullptr at the first missing part.
InMemoryRegistry::Node* InMemoryRegistry::find(Hive hive, const std::string& path) const {
  Node* node = hive == Hive::ClassesRoot ? classes_root_.get() : local_machine_.get();
  for (const auto& part : split(path)) {
    node = node->child(fold(part));
    if (node == nullptr) return nullptr;
  }
  return node;
}

void InMemoryRegistry::add_key(Hive hive, const std::string& path) {
  std::lock_guard lock(mutex_);
  Node* node = hive == Hive::ClassesRoot ? classes_root_.get() : local_machine_.get();
  for (const auto& part : split(path)) {
    Node* next = node->child(fold(part));
    if (next == nullptr) {
      node->children.push_back(std::make_unique<Node>());
      next = node->children.back().get();
      // The new key keeps the letter case of this call; a later add in another case finds it
      // through fold and changes nothing.
      next->name = part;
    }
    node = next;
  }
}

void InMemoryRegistry::remove_key(Hive hive, const std::string& path) {
  std::lock_guard lock(mutex_);
  auto parts = split(path);
  if (parts.empty()) return;  // a hive's root stays
  const std::string last = fold(parts.back());
  parts.pop_back();
  Node* parent = hive == Hive::ClassesRoot ? classes_root_.get() : local_machine_.get();
  for (const auto& part : parts) {
    parent = parent->child(fold(part));
    if (parent == nullptr) return;
  }
  // Erases every child whose folded name matches; each unique_ptr frees its whole subtree.
  auto& kids = parent->children;
  kids.erase(std::remove_if(kids.begin(), kids.end(),
                            [&](const std::unique_ptr<Node>& c) { return fold(c->name) == last; }),
             kids.end());
}

// Unlike clear_failures this also drops the open log; keys already open keep their snapshots.
void InMemoryRegistry::clear() {
  std::lock_guard lock(mutex_);
  classes_root_ = std::make_unique<Node>();
  local_machine_ = std::make_unique<Node>();
  failures_.clear();
  open_log_.clear();
}

void InMemoryRegistry::fail_open(Hive hive, const std::string& path) {
  std::lock_guard lock(mutex_);
  failures_[failure_key(hive, path)].open = true;
}

void InMemoryRegistry::fail_subkey_count(Hive hive, const std::string& path) {
  std::lock_guard lock(mutex_);
  failures_[failure_key(hive, path)].count = true;
}

void InMemoryRegistry::fail_subkey_name(Hive hive, const std::string& path, std::uint32_t index) {
  std::lock_guard lock(mutex_);
  failures_[failure_key(hive, path)].names.insert(index);
}

void InMemoryRegistry::clear_failures() {
  std::lock_guard lock(mutex_);
  failures_.clear();
}

std::vector<std::string> InMemoryRegistry::open_log() const {
  std::lock_guard lock(mutex_);
  return open_log_;
}

int InMemoryRegistry::open_count() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(open_log_.size());
}

// No lock: the counter is atomic and is changed by keys outside mutex_.
int InMemoryRegistry::keys_held_open() const { return held_open_->load(); }

std::unique_ptr<RegistryKey> InMemoryRegistry::open(Hive hive, const std::string& subkey) {
  std::lock_guard lock(mutex_);
  // The label keeps the subkey as requested, unfolded, for the log and the error texts.
  const std::string label = std::string(hive_label(hive)) + "\\" + subkey;
  // Logged before any check, so failed opens are counted too.
  open_log_.push_back(label);

  // A default Failures means nothing was injected for this key.
  Failures failures;
  if (auto it = failures_.find(failure_key(hive, subkey)); it != failures_.end()) {
    failures = it->second;
  }
  // An injected open failure wins even over a missing key.
  if (failures.open) throw RegistryError("access denied: " + label);
  const Node* node = find(hive, subkey);
  if (node == nullptr) throw RegistryError("the system cannot find the key: " + label);

  std::vector<std::string> names;
  names.reserve(node->children.size());
  for (const auto& c : node->children) names.push_back(c->name);
  return std::make_unique<SnapshotKey>(label, std::move(names), failures.count,
                                       std::move(failures.names), held_open_);
}

}  // namespace velloran::platform
