/*
 * Checks InMemoryRegistry, a registry of two hives held in memory. add_key creates missing
 * parents, and open returns a key whose subkey list is fixed when it is opened. Lookups ignore
 * letter case but keep the first spelling. fail_* calls make chosen opens, counts or name reads
 * throw RegistryError until clear_failures. The registry also counts and logs opens, including
 * failed ones, tracks keys held open and takes one writer alongside one reader.
 */
#include "platform/in_memory_registry.h"

#include <gtest/gtest.h>

#include <thread>

namespace velloran::platform {
namespace {

// Reads the count once and then each name by index, so a failing name read throws out of the
// helper.
std::vector<std::string> names_of(RegistryKey& key) {
  std::vector<std::string> names;
  const auto n = key.subkey_count();
  for (std::uint32_t i = 0; i < n; ++i) names.push_back(key.subkey_name(i));
  return names;
}

TEST(InMemoryRegistryTest, ParentsAreImpliedAndSubkeysKeepInsertionOrder) {
  InMemoryRegistry reg;
  reg.add_key(Hive::ClassesRoot, "Zeta");
  reg.add_key(Hive::ClassesRoot, "AutoCAD.Application\\CLSID");
  reg.add_key(Hive::ClassesRoot, "Alpha");

  // An empty path opens the hive root. Order follows insertion, not sorting, and the implied
  // parent sits where it was first created, between Zeta and Alpha.
  auto root = reg.open(Hive::ClassesRoot, "");
  EXPECT_EQ(names_of(*root), (std::vector<std::string>{"Zeta", "AutoCAD.Application", "Alpha"}));
  auto parent = reg.open(Hive::ClassesRoot, "AutoCAD.Application");
  EXPECT_EQ(names_of(*parent), std::vector<std::string>{"CLSID"});
  EXPECT_EQ(reg.open(Hive::ClassesRoot, "AutoCAD.Application\\CLSID")->subkey_count(), 0u);
}

TEST(InMemoryRegistryTest, HivesAreSeparate) {
  InMemoryRegistry reg;
  reg.add_key(Hive::LocalMachine, "SOFTWARE\\Classes\\AutoCAD.Application");
  EXPECT_THROW(reg.open(Hive::ClassesRoot, "SOFTWARE"), RegistryError);
  EXPECT_NO_THROW(reg.open(Hive::LocalMachine, "SOFTWARE\\Classes\\AutoCAD.Application"));
}

// The second add differs only in case, so it reuses the existing key, and the root lists one name
// in its first spelling.
TEST(InMemoryRegistryTest, LookupIgnoresLetterCaseAndKeepsTheFirstSpelling) {
  InMemoryRegistry reg;
  reg.add_key(Hive::ClassesRoot, "AutoCAD.Application.24");
  reg.add_key(Hive::ClassesRoot, "AUTOCAD.application.24\\CLSID");
  EXPECT_NO_THROW(reg.open(Hive::ClassesRoot, "autocad.APPLICATION.24\\clsid"));
  EXPECT_EQ(names_of(*reg.open(Hive::ClassesRoot, "")),
            std::vector<std::string>{"AutoCAD.Application.24"});
}

// Refused: a missing sibling, a name that exists only one level down, and a path one level below a
// leaf.
TEST(InMemoryRegistryTest, MissingKeyFailsToOpen) {
  InMemoryRegistry reg;
  reg.add_key(Hive::ClassesRoot, "A\\B");
  EXPECT_THROW(reg.open(Hive::ClassesRoot, "A\\C"), RegistryError);
  EXPECT_THROW(reg.open(Hive::ClassesRoot, "B"), RegistryError);
  EXPECT_THROW(reg.open(Hive::ClassesRoot, "A\\B\\C"), RegistryError);
}

TEST(InMemoryRegistryTest, InjectedFailures) {
  InMemoryRegistry reg;
  for (const char* k : {"K\\a", "K\\b", "K\\c", "L"}) reg.add_key(Hive::ClassesRoot, k);
  // The lower-case "k" still targets "K", so injected failures use the same case-blind lookup.
  reg.fail_subkey_name(Hive::ClassesRoot, "k", 1);
  reg.fail_subkey_count(Hive::ClassesRoot, "L");
  // Registered before the key exists and still applied later. Its parent "SOFTWARE" opens
  // normally.
  reg.fail_open(Hive::LocalMachine, "SOFTWARE\\Classes");
  reg.add_key(Hive::LocalMachine, "SOFTWARE\\Classes");

  auto k = reg.open(Hive::ClassesRoot, "K");
  EXPECT_EQ(k->subkey_count(), 3u);
  EXPECT_EQ(k->subkey_name(0), "a");
  EXPECT_THROW(k->subkey_name(1), RegistryError);
  EXPECT_EQ(k->subkey_name(2), "c");
  EXPECT_THROW(k->subkey_name(3), RegistryError);  // past the end
  EXPECT_THROW(reg.open(Hive::ClassesRoot, "L")->subkey_count(), RegistryError);
  EXPECT_THROW(reg.open(Hive::LocalMachine, "software\\classes"), RegistryError);
  EXPECT_NO_THROW(reg.open(Hive::LocalMachine, "SOFTWARE"));

  reg.clear_failures();
  EXPECT_EQ(reg.open(Hive::ClassesRoot, "L")->subkey_count(), 0u);
  EXPECT_NO_THROW(reg.open(Hive::LocalMachine, "SOFTWARE\\Classes"));
}

TEST(InMemoryRegistryTest, CountsOpensAndKeysHeldOpen) {
  InMemoryRegistry reg;
  reg.add_key(Hive::ClassesRoot, "A");
  {
    auto a = reg.open(Hive::ClassesRoot, "A");
    auto root = reg.open(Hive::ClassesRoot, "");
    EXPECT_EQ(reg.keys_held_open(), 2);
    EXPECT_THROW(reg.open(Hive::LocalMachine, "X"), RegistryError);
  }
  EXPECT_EQ(reg.keys_held_open(), 0);
  EXPECT_EQ(reg.open_count(), 3);
  // The failed open is counted and logged too. Each entry is the hive prefix plus the path as
  // given, so the root is logged as the prefix alone.
  EXPECT_EQ(reg.open_log(), (std::vector<std::string>{"HKCR\\A", "HKCR\\", "HKLM\\X"}));
}

TEST(InMemoryRegistryTest, OpenKeyIsASnapshot) {
  InMemoryRegistry reg;
  reg.add_key(Hive::ClassesRoot, "A");
  auto root = reg.open(Hive::ClassesRoot, "");
  reg.add_key(Hive::ClassesRoot, "B");
  // Removal matches case-blindly ("a" removes "A"). Neither change reaches the key opened before
  // them.
  reg.remove_key(Hive::ClassesRoot, "a");
  EXPECT_EQ(names_of(*root), std::vector<std::string>{"A"});
  EXPECT_EQ(names_of(*reg.open(Hive::ClassesRoot, "")), std::vector<std::string>{"B"});
}

TEST(InMemoryRegistryTest, ClearEmptiesBothHives) {
  InMemoryRegistry reg;
  reg.add_key(Hive::ClassesRoot, "A");
  reg.add_key(Hive::LocalMachine, "B");
  reg.clear();
  // The roots still open after clear, with no subkeys.
  EXPECT_EQ(reg.open(Hive::ClassesRoot, "")->subkey_count(), 0u);
  EXPECT_EQ(reg.open(Hive::LocalMachine, "")->subkey_count(), 0u);
}

TEST(InMemoryRegistryTest, OneWriterAndOneReaderAtOnce) {
  InMemoryRegistry reg;
  reg.add_key(Hive::ClassesRoot, "Base");
  // Adds K0..K499 in order while the main thread keeps opening Base.
  std::thread writer([&] {
    for (int i = 0; i < 500; ++i) reg.add_key(Hive::ClassesRoot, "Base\\K" + std::to_string(i));
  });
  std::uint32_t last = 0;
  for (int i = 0; i < 500; ++i) {
    auto key = reg.open(Hive::ClassesRoot, "Base");
    const auto n = key->subkey_count();
    // Each snapshot holds at least as many keys as the one before. For n keys, K0..K(n-1) were
    // added in order, so the last listed name must be K(n-1), e.g. "K2" when n = 3. A partly
    // inserted list would break this.
    EXPECT_GE(n, last);
    if (n > 0) {
      EXPECT_EQ(key->subkey_name(n - 1), "K" + std::to_string(n - 1));
    }
    last = n;
  }
  writer.join();
  EXPECT_EQ(reg.open(Hive::ClassesRoot, "Base")->subkey_count(), 500u);
}

}  // namespace
}  // namespace velloran::platform
