// The registry seam on the real registry, against keys that
// scripts/test-windows.sh adds with `wine reg add` to the scratch prefix.
#ifdef _WIN32
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/win/win_host.h"
#include "support/win_test_server.h"

namespace velloran {
namespace {

using platform::Hive;
using platform::RegistryError;

// Test fixture that shares one WinRegistry across its helpers and tests; every test skips unless
// the scratch prefix has been prepared.
class WinRegistryTest : public ::testing::Test {
 protected:
  // GTEST_SKIP returns from SetUp, so the test body never runs outside the prepared environment.
  void SetUp() override {
    if (!test::test_server_registered()) GTEST_SKIP() << "run by scripts/test-windows.sh";
  }
  // Walks indices 0 to subkey_count()-1 into a std::set, whose comparison is case-sensitive, so
  // the lookups below check exact case; a RegistryError from open propagates and fails the calling
  // test.
  std::set<std::string> names_under(Hive hive, const std::string& subkey) {
    std::set<std::string> names;
    auto key = registry.open(hive, subkey);
    const auto count = key->subkey_count();
    for (std::uint32_t i = 0; i < count; ++i) names.insert(key->subkey_name(i));
    return names;
  }
  // Only RegistryError maps to false; any other exception escapes and fails the test.
  bool opens(Hive hive, const std::string& subkey) {
    try {
      registry.open(hive, subkey);
      return true;
    } catch (const RegistryError&) {
      return false;
    }
  }
  platform::WinRegistry registry;
};

TEST_F(WinRegistryTest, ClassesRootItselfListsTheFixtureKeysWithTheirOwnCase) {
  // An empty subkey opens the hive root itself, so this lists every top-level class.
  const auto names = names_under(Hive::ClassesRoot, "");
  EXPECT_GT(names.size(), 100u) << "a prefix registers many classes";
  for (const char* n : {"AutoCAD.ApplicationX", "autocad.application.99", "AutoCAD.Application.24",
                        "Velloran.TestAutomation", "AutoCADLT.Application"}) {
    EXPECT_EQ(names.count(n), 1u) << n;
  }
  // The .23 registration is expected only under the 32-bit view checked in the next test, so it
  // must not show up at the ClassesRoot level.
  EXPECT_EQ(names.count("AutoCAD.Application.23"), 0u) << "32-bit registration only";
}

TEST_F(WinRegistryTest, Wow6432NodeClassesHoldThe32BitRegistration) {
  const auto names = names_under(Hive::LocalMachine, "SOFTWARE\\WOW6432Node\\Classes");
  EXPECT_EQ(names.count("AutoCAD.Application.23"), 1u);
}

TEST_F(WinRegistryTest, KeysOpenWhereTheyAreRegistered) {
  struct Case {
    Hive hive;
    const char* subkey;
    bool present;
  } cases[] = {
      {Hive::ClassesRoot, "AutoCAD.Application.24", true},
      {Hive::ClassesRoot, "AutoCAD.Application.24\\CLSID", true},
      {Hive::LocalMachine, "SOFTWARE\\Classes\\AutoCAD.Application.24", true},
      {Hive::LocalMachine, "SOFTWARE\\Classes\\AutoCAD.Application.24\\CLSID", true},
      {Hive::ClassesRoot, "AutoCAD.ApplicationX\\CLSID", false},
      {Hive::LocalMachine, "SOFTWARE\\WOW6432Node\\Classes\\AutoCAD.Application.23\\CLSID", true},
      {Hive::ClassesRoot, "AutoCAD.Application.23", false},
      {Hive::ClassesRoot, "AutoCAD.Application", false},
  };
  // Each failure is tagged with its subkey, so the table entry that opened unexpectedly is named
  // in the output.
  for (const auto& c : cases) EXPECT_EQ(opens(c.hive, c.subkey), c.present) << c.subkey;
}

TEST_F(WinRegistryTest, MissingKeyFailsWithTheSystemCode) {
  try {
    registry.open(Hive::LocalMachine, "SOFTWARE\\Classes\\AutoCAD.Application.Missing");
    FAIL();
  } catch (const RegistryError& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("(0x00000002)"));  // ERROR_FILE_NOT_FOUND
  }
}

TEST_F(WinRegistryTest, IndexPastTheEndFails) {
  auto key = registry.open(Hive::ClassesRoot, "AutoCAD.Application.24");
  // The fixture key has exactly one child, so index 1 is the first index past the end.
  EXPECT_EQ(key->subkey_count(), 1u);
  EXPECT_EQ(key->subkey_name(0), "CLSID");
  try {
    key->subkey_name(1);
    FAIL();
  } catch (const RegistryError& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("(0x00000103)"));  // ERROR_NO_MORE_ITEMS
  }
}

TEST_F(WinRegistryTest, NonAsciiKeyNamesComeBackAsUtf8) {
  const auto names = names_under(Hive::LocalMachine, "SOFTWARE\\Classes\\Velloran.TestAutomation");
  EXPECT_EQ(names.count("CLSID"), 1u);
  // The set holds UTF-8 strings, so this key is found only if the name read from the registry is
  // converted back to UTF-8.
  EXPECT_EQ(names.count("中文键"), 1u);
}

}  // namespace
}  // namespace velloran
#endif
