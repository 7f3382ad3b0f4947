/*
 * Exercises TableComClient, which creates application objects from factories registered under
 * ProgID names. Lookup and removal ignore letter case. Every create request is recorded in call
 * order with its original spelling, whether or not it succeeds. An unknown name throws an
 * AutomationError whose text is exactly unregistered_class_text(), while an exception from a
 * factory reaches the caller unchanged. The tests also cover an availability flag, a count of
 * thread initialisations, and registering on one thread while creating on another.
 */
#include "platform/table_com_client.h"

#include <gtest/gtest.h>

#include <thread>

#include "autocad/automation.h"
#include "support/scripted_autocad.h"

namespace velloran::platform {
namespace {

TEST(TableComClientTest, UnregisteredProgIdFailsLikeWindows) {
  TableComClient com;
  try {
    // Nothing is registered yet, so even a well-formed ProgID has to throw.
    com.create("AutoCAD.Application");
    FAIL() << "no failure";
  } catch (const autocad::AutomationError& e) {
    // Both checks together pin the text: it must contain this code and must equal
    // unregistered_class_text() exactly.
    EXPECT_NE(std::string(e.what()).find("0x800401F3"), std::string::npos) << e.what();
    EXPECT_EQ(e.what(), unregistered_class_text());
  }
}

TEST(TableComClientTest, CreatesFromTheTableIgnoringLetterCase) {
  TableComClient com;
  test::ScriptedAutocad acad;
  com.register_progid("AutoCAD.Application.24", acad.factory());
  // The entry is registered with capitals and looked up in lower case, so the match ignores letter
  // case.
  auto app = com.create("autocad.application.24");
  ASSERT_NE(app, nullptr);
  app->put_Visible(true);
  EXPECT_EQ(acad.visible(), true);
  // A different version suffix is a different name, so the .24 entry does not serve it.
  EXPECT_THROW(com.create("AutoCAD.Application.25"), autocad::AutomationError);
  // The requests keep the caller's spelling and include the failed one, in the order they were
  // made.
  EXPECT_EQ(com.create_requests(),
            (std::vector<std::string>{"autocad.application.24", "AutoCAD.Application.25"}));
}

TEST(TableComClientTest, UnregisterAndClear) {
  TableComClient com;
  test::ScriptedAutocad acad;
  com.register_progid("A", acad.factory());
  com.register_progid("B", acad.factory());
  // Removal also ignores case, and it removes only the named entry.
  com.unregister_progid("a");
  EXPECT_THROW(com.create("A"), autocad::AutomationError);
  EXPECT_NO_THROW(com.create("B"));
  // clear() empties the whole table, so B is gone as well.
  com.clear();
  EXPECT_THROW(com.create("B"), autocad::AutomationError);
}

TEST(TableComClientTest, FactoryFailurePassesThrough) {
  TableComClient com;
  // The factory's own exception must pass through as it is, not be replaced by the
  // unregistered-class text.
  com.register_progid("A", []() -> std::shared_ptr<autocad::AcadApplication> {
    throw autocad::AutomationError("服务器运行失败 (HRESULT 0x80080005)");
  });
  try {
    com.create("A");
    FAIL() << "no failure";
  } catch (const autocad::AutomationError& e) {
    EXPECT_STREQ(e.what(), "服务器运行失败 (HRESULT 0x80080005)");
  }
}

TEST(TableComClientTest, AvailabilityAndInitialisationCount) {
  TableComClient com;
  // A new client starts out available.
  EXPECT_TRUE(com.available());
  com.set_available(false);
  EXPECT_FALSE(com.available());
  com.initialize_thread();
  // One call on this thread and one on another make two, so every thread's call is counted.
  std::thread([&] { com.initialize_thread(); }).join();
  EXPECT_EQ(com.initialize_count(), 2);
}

TEST(TableComClientTest, RegisterOnOneThreadCreateOnAnother) {
  TableComClient com;
  test::ScriptedAutocad acad;
  // The worker creates while the main thread registers, so early requests find nothing and throw;
  // the loop swallows those errors.
  std::thread worker([&] {
    for (int i = 0; i < 300; ++i) {
      try {
        com.create("P" + std::to_string(i % 10));
      } catch (const autocad::AutomationError&) {
      }
    }
  });
  for (int i = 0; i < 300; ++i) com.register_progid("P" + std::to_string(i % 10), acad.factory());
  worker.join();
  // Each of the 300 requests is recorded, thrown or not, so no record is lost while the two
  // threads run at the same time.
  EXPECT_EQ(com.create_requests().size(), 300u);
  // P3 was registered 30 times over, and the repeated registrations still leave a usable entry.
  EXPECT_NE(com.create("P3"), nullptr);
}

}  // namespace
}  // namespace velloran::platform
