// Connecting to AutoCAD, the diagnostic report and the idle wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <sstream>

#include "app/messages.h"
#include "autocad/autocad_driver.h"
#include "platform/in_memory_registry.h"
#include "platform/table_com_client.h"
#include "support/scripted_autocad.h"

namespace velloran::autocad {
namespace {

using platform::Hive;

// The order in which the driver tries ProgIDs, both when attaching to a running instance and when
// creating one; the tests compare request logs with prefixes of it.
const std::vector<std::string> kCandidates = {
    "AutoCAD.Application",      "AutoCAD.Application.25",   "AutoCAD.Application.24.3",
    "AutoCAD.Application.24.2", "AutoCAD.Application.24.1", "AutoCAD.Application.24",
    "AutoCAD.Application.23.1", "AutoCAD.Application.23"};

// Splits on line feeds; a last line without one is kept and a trailing line feed adds no empty
// line, so indexes count report lines from 0.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Each test gets a fresh COM table, registry and virtual clock; the driver is declared after them
// because members are built in declaration order and the driver is built from all three.
class ConnectionTest : public testing::Test {
 protected:
  // The message of the failed connection.
  std::string connect_failure(bool visible = true) {
    // Returns the text of the AutocadError the connection throws; a connection that succeeds
    // records a test failure and yields an empty string.
    try {
      driver._get_autocad_app(visible);
    } catch (const AutocadError& e) {
      return e.what();
    }
    ADD_FAILURE() << "connected";
    return {};
  }

  platform::TableComClient com;
  platform::InMemoryRegistry registry;
  platform::VirtualClock clock;
  AutocadDriver driver{com, registry, clock};
  // Scripted application handed out through factory() or application(); it logs the calls made on
  // it.
  test::ScriptedAutocad acad;
};

TEST_F(ConnectionTest, FirstCandidateSucceedsWithOneAttemptAndNoRegistryAccess) {
  // The first candidate answers, so the log holds one create request, COM is initialised once, the
  // registry is never opened on success, and the only call made on the new application sets it
  // visible.
  com.register_progid("AutoCAD.Application", acad.factory());
  auto app = driver._get_autocad_app(true);
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(com.create_requests(), std::vector<std::string>{"AutoCAD.Application"});
  EXPECT_EQ(com.initialize_count(), 1);
  EXPECT_EQ(registry.open_count(), 0);
  EXPECT_EQ(acad.calls(), std::vector<std::string>{"Application.put_Visible(true)"});
}

TEST_F(ConnectionTest, TriesTheCandidatesInOrderUntilOneAnswers) {
  com.register_progid("AutoCAD.Application.24", acad.factory());
  auto app = driver._get_autocad_app(false);
  ASSERT_NE(app, nullptr);
  // Only the sixth candidate is registered, so the five before it are asked and fail first; with
  // visible false the application stays hidden.
  EXPECT_EQ(com.create_requests(),
            std::vector<std::string>(kCandidates.begin(), kCandidates.begin() + 6));
  EXPECT_EQ(acad.visible(), false);
  EXPECT_EQ(registry.open_count(), 0);
}

// ---- A running AutoCAD: the running-object table first ----------------------

TEST_F(ConnectionTest, RunningInstanceIsReachedBeforeAnyIsCreated) {
  // A class is registered under the first candidate, so creating would
  // succeed there; the user's AutoCAD runs under a later one.
  test::ScriptedAutocad other;
  com.register_progid("AutoCAD.Application", other.factory());
  const auto running = acad.application();
  com.register_active("AutoCAD.Application.24", [running] { return running; });

  const auto app = driver._get_autocad_app(false);
  EXPECT_EQ(app, running) << "the running instance itself";
  EXPECT_TRUE(com.create_requests().empty()) << "no second AutoCAD";
  // Attach requests stop at the sixth name, where the running instance answers, and no create
  // request is made at all.
  EXPECT_EQ(com.active_requests(), std::vector<std::string>(kCandidates.begin(), kCandidates.begin() + 6));
  EXPECT_EQ(acad.visible(), false);
  EXPECT_TRUE(other.calls().empty());
}

TEST_F(ConnectionTest, NothingRunningCreatesFromTheFirstCandidateThatAnswers) {
  // Nothing answers an attach, so all eight attach requests fail before creation starts; creation
  // then stops at the fifth name.
  com.register_progid("AutoCAD.Application.24.1", acad.factory());
  ASSERT_NE(driver._get_autocad_app(true), nullptr);
  EXPECT_EQ(com.active_requests(), kCandidates);
  EXPECT_EQ(com.create_requests(), std::vector<std::string>(kCandidates.begin(), kCandidates.begin() + 5));
  EXPECT_EQ(acad.visible(), true);
}

// How often the chosen ProgID reports itself busy before answering, and whether that happens on
// attach or on create.
struct BusyCase {
  const char* name;
  bool running;     // rejected while attaching, else while creating
  int rejections;
};

// Names each parameter by its case name in test output.
void PrintTo(const BusyCase& c, std::ostream* os) { *os << c.name; }

class BusyConnectionTest : public ConnectionTest, public testing::WithParamInterface<BusyCase> {};

TEST_P(BusyConnectionTest, BusyInstanceIsAskedAgainOnTheClockThenReached) {
  const BusyCase& c = GetParam();
  const auto instance = acad.application();
  // The count sits behind a shared pointer so that any copy of the factory draws down the same
  // count.
  auto remaining = std::make_shared<int>(c.rejections);
  platform::AutomationFactory busy_then_ready = [instance, remaining]() -> std::shared_ptr<AcadApplication> {
    if (*remaining > 0) {
      --*remaining;
      throw AutomationBusy("调用被拒绝 (0x80010001)");
    }
    return instance;
  };
  if (c.running) {
    com.register_active("AutoCAD.Application", busy_then_ready);
  } else {
    com.register_progid("AutoCAD.Application", busy_then_ready);
  }
  const double start = clock.now();
  EXPECT_EQ(driver._get_autocad_app(true), instance);
  // Each rejection costs one retry interval on the virtual clock: with 3 rejections the clock
  // moves exactly 3 intervals and the same name is asked 4 times.
  EXPECT_NEAR(clock.now() - start, c.rejections * platform::COM_BUSY_RETRY_INTERVAL, 1e-9);
  const auto& asked = c.running ? com.active_requests() : com.create_requests();
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "AutoCAD.Application"), c.rejections + 1);
  // A busy running instance is waited for, not bypassed by creating a new one.
  if (c.running) EXPECT_TRUE(com.create_requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Activation, BusyConnectionTest,
                         testing::Values(BusyCase{"RunningInstance", true, 3}, BusyCase{"NewInstance", false, 3},
                                         BusyCase{"RunningInstanceOnce", true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectionTest, InstanceThatStaysBusyEndsTheSearchWithTheReport) {
  // Another candidate could start a second AutoCAD; the search ends instead.
  com.register_progid("AutoCAD.Application.25", acad.factory());
  // This running instance rejects every call, so the driver keeps retrying it and then gives up
  // without trying to create under AutoCAD.Application.25.
  com.register_active("AutoCAD.Application", []() -> std::shared_ptr<AcadApplication> {
    throw AutomationBusy("调用被拒绝 (0x80010001)");
  });
  const double start = clock.now();
  const auto lines = lines_of(connect_failure());
  const double waited = clock.now() - start;
  // The time spent is at least the retry limit and less than one interval more.
  EXPECT_GE(waited, platform::COM_BUSY_RETRY_LIMIT);
  EXPECT_LT(waited, platform::COM_BUSY_RETRY_LIMIT + platform::COM_BUSY_RETRY_INTERVAL + 1e-9);
  EXPECT_TRUE(com.create_requests().empty());
  ASSERT_GE(lines.size(), 6u);
  // The tried-ProgID section holds only the busy name, followed by a blank line, because the
  // search stopped there; two intro lines and a blank come before its header.
  EXPECT_EQ(lines[3], "【尝试过的 COM ProgID】");
  EXPECT_EQ(lines[4], "- AutoCAD.Application -> 调用被拒绝 (0x80010001)");
  EXPECT_EQ(lines[5], "");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "【最后错误】调用被拒绝 (0x80010001)"), lines.end());
}

TEST_F(ConnectionTest, RefusedVisibleLeavesTheConnectionUsable) {
  com.register_progid("AutoCAD.Application", acad.factory());
  // put_Visible fails, yet the connection is still returned and Documents() works, so a refused
  // visibility change is not fatal.
  acad.refuse("Application.put_Visible");
  auto app = driver._get_autocad_app(false);
  ASSERT_NE(app, nullptr);
  EXPECT_NO_THROW(app->Documents());
}

TEST_F(ConnectionTest, MissingComClientFailsBeforeAnyProgId) {
  // With the COM client marked unavailable, the driver initialises once and stops with
  // COM_CLIENT_MISSING before asking for any ProgID or opening the registry, though a class is
  // registered.
  com.set_available(false);
  com.register_progid("AutoCAD.Application", acad.factory());
  EXPECT_EQ(connect_failure(), msg::COM_CLIENT_MISSING);
  EXPECT_EQ(com.initialize_count(), 1);
  EXPECT_TRUE(com.create_requests().empty());
  EXPECT_EQ(registry.open_count(), 0);
}

TEST_F(ConnectionTest, AllCandidatesFailGivesTheWholeReport) {
  // Server text with characters that a formatter would act on: the report
  // carries them as they are.
  com.register_progid("AutoCAD.Application.23", []() -> std::shared_ptr<AcadApplication> {
    // Only the last candidate is registered and it fails with its own error, so the others fail as
    // unregistered classes and this text becomes the last error.
    throw AutomationError("服务器运行失败 {0} %s (HRESULT 0x80080005)");
  });
  // The keys mix exact candidate names, a CLSID subkey alone, a lower-cased name, a longer name,
  // names without the prefix, and keys under HKCR, HKLM Classes and its WOW6432Node view.
  registry.add_key(Hive::ClassesRoot, ".dwg");
  registry.add_key(Hive::ClassesRoot, "AutoCAD.Application.24\\CLSID");
  registry.add_key(Hive::ClassesRoot, "AutoCAD.ApplicationX");
  registry.add_key(Hive::ClassesRoot, "AutoCAD.Drawing");
  registry.add_key(Hive::ClassesRoot, "AutoCAD.Application");
  registry.add_key(Hive::LocalMachine, "SOFTWARE\\Classes\\AutoCAD.Application\\CLSID");
  registry.add_key(Hive::LocalMachine, "SOFTWARE\\Classes\\autocad.application.24");
  registry.add_key(Hive::LocalMachine, "SOFTWARE\\WOW6432Node\\Classes\\AutoCAD.Application.23.1");

  // The scan lists each name once, sorted by character code, and leaves out .dwg and
  // AutoCAD.Drawing; AutoCAD.Application.24 appears because adding its CLSID subkey makes the key
  // itself exist; each candidate line joins its found keys in query order.
  const std::string expected =
      "无法连接 AutoCAD。\n"
      "这通常表示：本机未安装标准 AutoCAD、AutoCAD COM 未注册、或当前安装版本不提供 "
      "AutoCAD.Application 自动化接口。\n"
      "\n"
      "【尝试过的 COM ProgID】\n"
      "- AutoCAD.Application -> 无效的类字符串 (HRESULT 0x800401F3)\n"
      "- AutoCAD.Application.25 -> 无效的类字符串 (HRESULT 0x800401F3)\n"
      "- AutoCAD.Application.24.3 -> 无效的类字符串 (HRESULT 0x800401F3)\n"
      "- AutoCAD.Application.24.2 -> 无效的类字符串 (HRESULT 0x800401F3)\n"
      "- AutoCAD.Application.24.1 -> 无效的类字符串 (HRESULT 0x800401F3)\n"
      "- AutoCAD.Application.24 -> 无效的类字符串 (HRESULT 0x800401F3)\n"
      "- AutoCAD.Application.23.1 -> 无效的类字符串 (HRESULT 0x800401F3)\n"
      "- AutoCAD.Application.23 -> 服务器运行失败 {0} %s (HRESULT 0x80080005)\n"
      "\n"
      "【注册表检测】\n"
      "- 系统中检测到这些 AutoCAD 相关 ProgID：\n"
      "  • AutoCAD.Application\n"
      "  • AutoCAD.Application.23.1\n"
      "  • AutoCAD.Application.24\n"
      "  • AutoCAD.ApplicationX\n"
      "  • autocad.application.24\n"
      "- 候选 ProgID 注册情况：\n"
      "  • AutoCAD.Application -> 已注册（HKCR\\AutoCAD.Application；"
      "HKLM\\SOFTWARE\\Classes\\AutoCAD.Application；"
      "HKLM\\SOFTWARE\\Classes\\AutoCAD.Application\\CLSID）\n"
      "  • AutoCAD.Application.25 -> 未找到注册表项\n"
      "  • AutoCAD.Application.24.3 -> 未找到注册表项\n"
      "  • AutoCAD.Application.24.2 -> 未找到注册表项\n"
      "  • AutoCAD.Application.24.1 -> 未找到注册表项\n"
      "  • AutoCAD.Application.24 -> 已注册（HKCR\\AutoCAD.Application.24；"
      "HKCR\\AutoCAD.Application.24\\CLSID；HKLM\\SOFTWARE\\Classes\\AutoCAD.Application.24）\n"
      "  • AutoCAD.Application.23.1 -> "
      "已注册（HKLM\\SOFTWARE\\WOW6432Node\\Classes\\AutoCAD.Application.23.1）\n"
      "  • AutoCAD.Application.23 -> 未找到注册表项\n"
      "\n"
      "【最后错误】服务器运行失败 {0} %s (HRESULT 0x80080005)\n"
      "\n"
      "【建议排查】\n"
      "1. 先手动确认 AutoCAD 能否正常启动。\n"
      "2. 确认安装的是标准 AutoCAD，而不是查看器、精简版或不支持 COM 的版本。\n"
      "3. 若 AutoCAD 能打开但这里仍失败，通常是 COM 注册缺失；可尝试修复安装或重装 AutoCAD。\n"
      "4. 可在本机用一个小脚本手动创建“AutoCAD.Application”自动化对象，确认 COM 接口是否可用。";

  EXPECT_EQ(connect_failure(), expected);
  // Nothing was running, so creation was tried under all eight names in order.
  EXPECT_EQ(com.create_requests(), kCandidates);
  // One scan of three roots, then six checks per candidate; every key closed.
  EXPECT_EQ(registry.open_count(), 3 + 6 * 8);
  EXPECT_EQ(registry.keys_held_open(), 0);
}

// Each of the eight attempts fails with the client's unregistered-class text; the report then has
// its header at index 3, attempts at 4 to 11, the candidate header at 15, candidates at 16 to 23
// and the last error at 25.
TEST_F(ConnectionTest, EmptyRegistryReportsNothingFoundForEveryCandidate) {
  const auto lines = lines_of(connect_failure());
  ASSERT_GE(lines.size(), 30u);
  std::vector<std::string> tried(lines.begin() + 4, lines.begin() + 12);
  for (std::size_t i = 0; i < tried.size(); ++i) {
    EXPECT_EQ(tried[i], "- " + kCandidates[i] + " -> " + platform::unregistered_class_text());
  }
  EXPECT_EQ(lines[12], "");
  EXPECT_EQ(lines[13], "【注册表检测】");
  EXPECT_EQ(lines[14], "- 注册表中未扫描到任何 AutoCAD.Application* 项。");
  EXPECT_EQ(lines[15], "- 候选 ProgID 注册情况：");
  for (std::size_t i = 0; i < kCandidates.size(); ++i) {
    EXPECT_EQ(lines[16 + i], "  • " + kCandidates[i] + " -> 未找到注册表项");
  }
  EXPECT_EQ(lines[25], "【最后错误】" + platform::unregistered_class_text());
}

TEST_F(ConnectionTest, ReportListsEachCandidateOnceAndRunsOneScan) {
  // Attempt texts are copied after a dash as given, while the duplicate A.B is queried and listed
  // once: 3 + 6 × 2 = 15 opens, not 21.
  const std::string report =
      driver._build_autocad_connect_diagnostics({"A.B", "X.Y", "A.B"}, {"a", "b"}, "boom");
  const auto lines = lines_of(report);
  EXPECT_EQ(lines[4], "- a");
  EXPECT_EQ(lines[5], "- b");
  EXPECT_EQ(lines[9], "- 候选 ProgID 注册情况：");
  EXPECT_EQ(lines[10], "  • A.B -> 未找到注册表项");
  EXPECT_EQ(lines[11], "  • X.Y -> 未找到注册表项");
  EXPECT_EQ(lines[12], "");
  EXPECT_EQ(lines[13], "【最后错误】boom");
  EXPECT_EQ(registry.open_count(), 3 + 6 * 2);
  // The report ends without a line feed.
  EXPECT_NE(report.back(), '\n');
}

// The ProgID prefix is matched without regard to case, so AUTOCAD.APPLICATION.99 and
// autocad.application.24 count, while AutoCAD.Drawing.24 and My.AutoCAD.Application do not.
TEST_F(ConnectionTest, ScanFindsPrefixedNamesInEveryRootSortedByCharacterCode) {
  registry.add_key(Hive::ClassesRoot, "AutoCAD.Application.24");
  registry.add_key(Hive::ClassesRoot, "AutoCAD.ApplicationX");
  registry.add_key(Hive::ClassesRoot, "AutoCAD.Drawing.24");
  registry.add_key(Hive::ClassesRoot, "My.AutoCAD.Application");
  registry.add_key(Hive::LocalMachine, "SOFTWARE\\Classes\\autocad.application.24");
  registry.add_key(Hive::LocalMachine, "SOFTWARE\\Classes\\AutoCAD.Application.24");
  registry.add_key(Hive::LocalMachine, "SOFTWARE\\WOW6432Node\\Classes\\AUTOCAD.APPLICATION.99");
  // Below a root, not directly in it: not a registered ProgID of the root.
  registry.add_key(Hive::LocalMachine, "SOFTWARE\\Classes\\CLSID\\AutoCAD.Application.7");
  // AutoCAD.Application.24, present in two roots, appears once; upper case sorts before lower, and
  // '2' before 'X'.
  EXPECT_EQ(driver._scan_registered_autocad_progids(),
            (std::vector<std::string>{"AUTOCAD.APPLICATION.99", "AutoCAD.Application.24",
                                      "AutoCAD.ApplicationX", "autocad.application.24"}));
}

TEST_F(ConnectionTest, ScanSurvivesRegistryFailures) {
  for (const char* name :
       {"AutoCAD.Application.1", "AutoCAD.Application.2", "AutoCAD.Application.3"}) {
    registry.add_key(Hive::ClassesRoot, name);
  }
  registry.add_key(Hive::LocalMachine, "SOFTWARE\\Classes\\AutoCAD.Application.4");
  registry.add_key(Hive::LocalMachine, "SOFTWARE\\WOW6432Node\\Classes\\AutoCAD.Application.5");
  // Reading the name of the HKCR subkey at index 1 fails; only that entry, AutoCAD.Application.2,
  // is lost and the scan goes on.
  registry.fail_subkey_name(Hive::ClassesRoot, "", 1);

  EXPECT_EQ(driver._scan_registered_autocad_progids(),
            (std::vector<std::string>{"AutoCAD.Application.1", "AutoCAD.Application.3",
                                      "AutoCAD.Application.4", "AutoCAD.Application.5"}));

  // Now one HKLM root cannot be opened and the other cannot report its subkey count; both
  // contribute nothing, HKCR still yields its names, and no key is left open.
  registry.fail_open(Hive::LocalMachine, "SOFTWARE\\Classes");
  registry.fail_subkey_count(Hive::LocalMachine, "SOFTWARE\\WOW6432Node\\Classes");
  EXPECT_EQ(driver._scan_registered_autocad_progids(),
            (std::vector<std::string>{"AutoCAD.Application.1", "AutoCAD.Application.3"}));
  EXPECT_EQ(registry.keys_held_open(), 0);
}

TEST_F(ConnectionTest, QueryChecksTheSixKeysInOrder) {
  // The name and its CLSID subkey are opened under HKCR, then under HKLM SOFTWARE\Classes, then
  // under its WOW6432Node view; none exists here.
  EXPECT_EQ(driver._query_com_registration("P.Q"), "未找到注册表项");
  EXPECT_EQ(registry.open_log(),
            (std::vector<std::string>{
                "HKCR\\P.Q", "HKCR\\P.Q\\CLSID", "HKLM\\SOFTWARE\\Classes\\P.Q",
                "HKLM\\SOFTWARE\\Classes\\P.Q\\CLSID", "HKLM\\SOFTWARE\\WOW6432Node\\Classes\\P.Q",
                "HKLM\\SOFTWARE\\WOW6432Node\\Classes\\P.Q\\CLSID"}));
}

TEST_F(ConnectionTest, QueryJoinsEveryKeyFoundUnderBothHives) {
  // Found keys are joined in query order; the HKCR name itself is found because it exists as the
  // parent of the added CLSID key.
  registry.add_key(Hive::ClassesRoot, "AutoCAD.Application\\CLSID");
  registry.add_key(Hive::LocalMachine, "SOFTWARE\\Classes\\AutoCAD.Application");
  EXPECT_EQ(driver._query_com_registration("AutoCAD.Application"),
            "已注册（HKCR\\AutoCAD.Application；HKCR\\AutoCAD.Application\\CLSID；"
            "HKLM\\SOFTWARE\\Classes\\AutoCAD.Application）");

  // A key that cannot be opened, for whatever reason, is left out.
  registry.fail_open(Hive::ClassesRoot, "AutoCAD.Application");
  // When opening the HKCR name fails, it drops out while the other keys are still reported.
  EXPECT_EQ(
      driver._query_com_registration("AutoCAD.Application"),
      "已注册（HKCR\\AutoCAD.Application\\CLSID；HKLM\\SOFTWARE\\Classes\\AutoCAD.Application）");
  EXPECT_EQ(registry.keys_held_open(), 0);
}

// ---- _wait_doc_ready on the virtual clock ----------------------------------

class WaitTest : public testing::Test {
 protected:
  // Time the virtual clock moved during one _wait_doc_ready call; the timeout defaults to 60 s.
  double waited(double minimum, double timeout = 60.0) {
    const double start = clock.now();
    driver._wait_doc_ready(*app, minimum, timeout);
    return clock.now() - start;
  }

  platform::TableComClient com;
  platform::InMemoryRegistry registry;
  platform::VirtualClock clock;
  AutocadDriver driver{com, registry, clock};
  test::ScriptedAutocad acad;
  std::shared_ptr<AcadApplication> app = acad.application();
};

TEST_F(WaitTest, IdleAtOnceSleepsTheMinimumAndSettles) {
  // Idle at the first poll: the 1.2 s minimum plus 0.3 s once idle gives 1.5 s, with one
  // IsQuiescent call.
  EXPECT_NEAR(waited(1.2), 1.5, 1e-9);
  EXPECT_EQ(acad.count("AcadState.IsQuiescent"), 1);
}

TEST_F(WaitTest, MinimumBelowTheFloorSleepsTheFloor) {
  // Minimums of 0.05 s and 0 s both cost 0.5 s in total.
  EXPECT_NEAR(waited(0.05), 0.5, 1e-9);
  EXPECT_NEAR(waited(0.0), 0.5, 1e-9);
}

TEST_F(WaitTest, PollsEveryQuarterSecondUntilIdle) {
  // Two busy polls, then idle: 1.0 + 2 × 0.25 + 0.3 = 1.8 s; each poll fetches a fresh state
  // object before asking it.
  acad.script_quiescent({false, false, true});
  EXPECT_NEAR(waited(1.0), 1.0 + 2 * 0.25 + 0.3, 1e-9);
  EXPECT_EQ(acad.calls(),
            (std::vector<std::string>{"Application.GetAcadState()", "AcadState.IsQuiescent()",
                                      "Application.GetAcadState()", "AcadState.IsQuiescent()",
                                      "Application.GetAcadState()", "AcadState.IsQuiescent()"}));
}

TEST_F(WaitTest, NeverIdleReturnsAtTheTimeOutCountedFromTheCall) {
  acad.script_quiescent({}, false);
  // 1.0 + 235 × 0.25 = 59.75 is the last poll before 60, giving 236 polls, and the call returns
  // exactly at the timeout.
  EXPECT_NEAR(waited(1.0), 60.0, 1e-9);
  // Polls at 1.0, 1.25, ... 59.75 s.
  EXPECT_EQ(acad.count("AcadState.IsQuiescent"), 236);
}

TEST_F(WaitTest, FailingStateQueriesCountAsBusy) {
  // A state that can never be fetched counts as busy throughout, so the wait runs to the 60 s
  // timeout.
  acad.refuse("Application.GetAcadState");
  EXPECT_NEAR(waited(2.5), 60.0, 1e-9);
  acad.clear_calls();
  test::ScriptedAutocad other;
  app = other.application();
  // Three failed IsQuiescent calls count as three busy polls: 1.0 + 3 × 0.25 + 0.3 = 2.05 s.
  other.refuse("AcadState.IsQuiescent", 3);
  EXPECT_NEAR(waited(1.0), 1.0 + 3 * 0.25 + 0.3, 1e-9);
}

TEST_F(WaitTest, MinimumBeyondTheTimeOutDoesNotPoll) {
  // A 2.0 s minimum past a 1.0 s timeout is slept in full, with no state query and no added
  // settling time.
  EXPECT_NEAR(waited(2.0, 1.0), 2.0, 1e-9);
  EXPECT_EQ(acad.count("Application.GetAcadState"), 0);
}

}  // namespace
}  // namespace velloran::autocad
