// Reaching AutoCAD in a process of its own, under Wine or Windows: the local
// test server stands for it. A running instance is found through the
// running-object table; only when none runs is one started through COM; an
// instance that rejects the activation as busy is asked again on the clock.
#ifdef _WIN32
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include "autocad/autocad_driver.h"
#include "platform/clock.h"
#include "platform/com.h"
#include "platform/win/win_host.h"
#include "support/win_test_server.h"

namespace velloran {
namespace {

using ::testing::ElementsAre;
using test::kLocalServerProgId;
using test::kTestServerProgId;

class RunningAutocadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::test_server_registered()) GTEST_SKIP() << "run by scripts/test-windows.sh";
    com.initialize_thread();
    ASSERT_TRUE(test::local_servers_ended()) << "a local server of an earlier test still runs";
  }
  void TearDown() override {
    if (!test::test_server_registered()) return;
    EXPECT_TRUE(test::local_servers_ended());
    EXPECT_EQ(test::test_server_live_objects(), 0);
  }

  platform::VirtualClock clock;
  platform::DispatchComClient com{clock};
  test::TestServerSession server;
};

TEST_F(RunningAutocadTest, RunningInstanceIsReachedThroughTheRunningObjectTable) {
  test::RunningLocalServer running;
  ASSERT_TRUE(running.started());
  {
    // The first candidate could be created in-process; the running instance
    // under the second is taken all the same.
    auto connection = autocad::connect_to_candidates(com, clock, {kTestServerProgId, kLocalServerProgId});
    ASSERT_NE(connection.app, nullptr);
    EXPECT_EQ(connection.attempt_logs, std::vector<std::string>{std::string(kLocalServerProgId) + " -> 成功"});
    connection.app->put_Visible(false);
    EXPECT_EQ(test::local_server_processes(), 1) << "no second instance";
  }
  ASSERT_TRUE(running.stop());
  // The very object the server registered answered: nothing was created.
  EXPECT_THAT(server.calls(), ElementsAre("LocalServer start running", "RegisterActiveObject",
                                          "Application.Visible PUT VT_BOOL false", "LocalServer end"));
}

TEST_F(RunningAutocadTest, NothingRunningStartsAnInstanceThroughCom) {
  {
    auto connection = autocad::connect_to_candidates(com, clock, {kLocalServerProgId});
    ASSERT_NE(connection.app, nullptr);
    connection.app->put_Visible(true);
    EXPECT_EQ(test::local_server_processes(), 1);
  }
  ASSERT_TRUE(test::local_servers_ended()) << "the server ends with its last object";
  EXPECT_THAT(server.calls(), ElementsAre("LocalServer start embedding", "CreateInstance",
                                          "Application.Visible PUT VT_BOOL true", "LocalServer end"));
}

TEST_F(RunningAutocadTest, InstanceRejectingTheActivationAsBusyIsAskedAgainThenReached) {
  server.reject_activation(3);
  const double start = clock.now();
  {
    auto connection = autocad::connect_to_candidates(com, clock, {kLocalServerProgId});
    ASSERT_NE(connection.app, nullptr);
    EXPECT_NEAR(clock.now() - start, 3 * platform::COM_BUSY_RETRY_INTERVAL, 1e-9);
    connection.app->put_Visible(true);
    EXPECT_EQ(test::local_server_processes(), 1);
  }
  ASSERT_TRUE(test::local_servers_ended());
  EXPECT_THAT(server.calls(),
              ElementsAre("LocalServer start embedding", "CreateInstance REJECTED", "CreateInstance REJECTED",
                          "CreateInstance REJECTED", "CreateInstance", "Application.Visible PUT VT_BOOL true",
                          "LocalServer end"));
}

}  // namespace
}  // namespace velloran
#endif
