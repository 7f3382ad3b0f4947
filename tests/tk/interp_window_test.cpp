// The toolkit layer on a real interpreter.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "tk/interp.h"
#include "tk/vars.h"

namespace velloran::tk {
namespace {

class InterpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    interp = Interp::create();
  }
  void pump() {
    while (interp->do_one_event(false)) {
    }
  }
  std::unique_ptr<Interp> interp;
};

TEST_F(InterpTest, ArgumentsAreWordsNeverScripts) {
  const std::string hostile = "[set ::ran 1] $::env(HOME) {unbalanced ; \"q\"";
  interp->call({"set", "::value", hostile});
  EXPECT_EQ(interp->call({"set", "::value"}), hostile);
  EXPECT_EQ(interp->call({"info", "exists", "::ran"}), "0");
  EXPECT_EQ(interp->split_list(Obj::list(std::vector<std::string>{hostile, "b c"}).str()),
            (std::vector<std::string>{hostile, "b c"}));
  EXPECT_THROW(interp->split_list("{unbalanced"), TclError);
}

TEST_F(InterpTest, CommandExceptionsBecomeTclErrors) {
  const std::string cmd = interp->create_command([](const std::vector<std::string>& args) -> std::string {
    if (args.empty()) throw std::runtime_error("需要一个参数");
    return args[0] + "!";
  });
  EXPECT_EQ(interp->call({cmd, "a b"}), "a b!");
  try {
    interp->call({cmd});
    FAIL() << "no error";
  } catch (const TclError& e) {
    EXPECT_STREQ(e.what(), "需要一个参数");
  }
}

TEST_F(InterpTest, BindingsBreakAndAdd) {
  interp->call({"frame", ".f", "-width", 20, "-height", 20});
  interp->call({"pack", ".f"});
  interp->update();
  std::vector<std::string> seen;
  interp->bind(".f", "<<Ping>>", {"%W"}, [&](const std::vector<std::string>& f) {
    seen.push_back("first " + f.at(0));
    return BindResult::Continue;
  });
  interp->bind(".f", "<<Ping>>", {}, [&](const std::vector<std::string>&) {
    seen.push_back("second");
    return BindResult::Break;
  });
  interp->bind("Frame", "<<Ping>>", {}, [&](const std::vector<std::string>&) {
    seen.push_back("class");
    return BindResult::Continue;
  });
  interp->call({"event", "generate", ".f", "<<Ping>>"});
  EXPECT_EQ(seen, (std::vector<std::string>{"first .f", "second"}));
}

TEST_F(InterpTest, TimersRunOnceAndCancel) {
  int fired = 0;
  const std::string keep = interp->after(0, [&] { ++fired; });
  const std::string cancelled = interp->after(0, [&] { fired += 100; });
  interp->after_cancel(cancelled);
  interp->after_idle([&] { fired += 10; });
  EXPECT_TRUE(interp->timer_pending(keep));
  interp->update();
  pump();
  EXPECT_EQ(fired, 11);
  EXPECT_FALSE(interp->timer_pending(keep));
}

TEST_F(InterpTest, PendingCallbacksDieWithTheirInterpreter) {
  bool fired = false;
  interp->after_idle([&] { fired = true; });
  interp->after(0, [&] { fired = true; });
  interp.reset();
  // Another interpreter's event loop must not run the old callbacks.
  interp = Interp::create();
  interp->update();
  pump();
  EXPECT_FALSE(fired);
}

TEST_F(InterpTest, VariablesTraceEveryWrite) {
  StringVar text(*interp, "v_text", "初值");
  BoolVar flag(*interp, "v_flag", true);
  int writes = 0;
  ASSERT_TRUE(text.trace_write([&] { ++writes; }));
  text.set("x");
  text.set("x");  // an equal value is a write too
  interp->call({"set", "v_text", "y"});
  EXPECT_EQ(writes, 3);
  EXPECT_EQ(text.get(), "y");
  EXPECT_TRUE(flag.get());
  interp->call({"set", "v_flag", "not a boolean"});
  EXPECT_FALSE(flag.get());
}

}  // namespace
}  // namespace velloran::tk
