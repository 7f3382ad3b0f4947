// The toolkit layer on a real interpreter.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "tk/dialogs.h"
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

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Texts whose standard UTF-8 differs from Tcl's own form: a character above
// U+FFFF (a surrogate pair inside Tcl) and NUL (C0 80 inside Tcl).
const std::vector<std::string>& boundary_texts() {
  static const std::vector<std::string> texts = {
      "\xF0\xA0\x80\x80",                                     // U+20000
      std::string("a\0b", 3),                                 // NUL
      std::string("页\xF0\x9F\x98\x80\0\xF0\xA0\x80\x80x", 13),  // mixed with BMP text
      "D:/图纸/plan.dwg",                                      // the same in both forms
  };
  return texts;
}

class BoundaryTest : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    if (!interp) return;
    // Tcl's own conversion is the reference: hex of the UTF-8 bytes.
    interp->eval_fixed(
        "proc ::hex_of {s} {binary encode hex [encoding convertto utf-8 $s]}\n"
        "proc ::from_hex {h} {encoding convertfrom utf-8 [binary decode hex $h]}\n"
        "proc ::var_hex {name} {hex_of [set ::$name]}\n"
        "proc ::set_from_hex {name h} {set ::$name [from_hex $h]}\n"
        "proc ::call_with_hex {cmd h} {hex_of [$cmd [from_hex $h]]}\n"
        "proc ::tk_chooseDirectory {args} {set ::chooser_args $args; from_hex $::answer_hex}\n");
  }
};

TEST_F(BoundaryTest, VariablesCarryStandardUtf8BothWays) {
  StringVar var(*interp, "v_text", "");
  for (const std::string& text : boundary_texts()) {
    SCOPED_TRACE(hex(text));
    var.set(text);
    EXPECT_EQ(interp->call({"::var_hex", "v_text"}), hex(text));
    EXPECT_EQ(var.get(), text);
    interp->call({"::set_from_hex", "v_text", hex(text)});
    EXPECT_EQ(var.get(), text);
  }
}

TEST_F(BoundaryTest, CommandArgumentsAndResultsCarryStandardUtf8) {
  std::vector<std::string> received;
  std::string answer;
  const std::string cmd = interp->create_command([&](const std::vector<std::string>& args) {
    received.push_back(args.at(0));
    return answer;
  });
  for (const std::string& text : boundary_texts()) {
    SCOPED_TRACE(hex(text));
    received.clear();
    answer = text;
    // Tcl builds the argument; the command's result goes back to Tcl.
    EXPECT_EQ(interp->call({"::call_with_hex", cmd, hex(text)}), hex(text));
    EXPECT_EQ(received, std::vector<std::string>{text});
    // A result read by C++.
    EXPECT_EQ(interp->call({"::from_hex", hex(text)}), text);
    EXPECT_EQ(interp->split_list(interp->call({"list", text, "b"})), (std::vector<std::string>{text, "b"}));
  }
}

TEST_F(BoundaryTest, FolderChooserAnswerInStandardUtf8AndNewFoldersAllowed) {
  TkDialogs dialogs(*interp);
  for (const std::string& text : boundary_texts()) {
    SCOPED_TRACE(hex(text));
    interp->call({"set", "::answer_hex", hex(text)});
    EXPECT_EQ(dialogs.choose_directory("选择输出目录"), text);
  }
  // The job creates the output folder, so the chooser must accept a name
  // that does not exist yet.
  EXPECT_EQ(interp->split_list(interp->call({"set", "::chooser_args"})),
            (std::vector<std::string>{"-title", "选择输出目录"}));
}

TEST_F(InterpTest, TimerIdsBelongToTheirInterpreter) {
  std::unique_ptr<Interp> other = Interp::create();
  int mine = 0;
  int theirs = 0;
  const std::string my_id = interp->after(0, [&] { ++mine; });
  const std::string their_id = other->after(0, [&] { ++theirs; });
  // Both interpreters count from the same start, so the ids may be equal;
  // cancelling in one must leave the other's timer alone.
  interp->after_cancel(my_id);
  EXPECT_FALSE(interp->timer_pending(my_id));
  EXPECT_TRUE(other->timer_pending(their_id));
  interp->update();
  other->update();
  pump();
  EXPECT_EQ(mine, 0);
  EXPECT_EQ(theirs, 1);
  EXPECT_EQ(other->pending_timer_count(), 0u);
}

TEST_F(InterpTest, EveryExceptionFromACallbackBecomesABackgroundError) {
  interp->eval_fixed("set ::bg {}; proc ::record_bg {msg opts} {lappend ::bg $msg}; interp bgerror {} ::record_bg");
  struct Case {
    const char* label;
    std::function<void()> fn;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"standard", [] { throw std::runtime_error("失败了"); }, "失败了"},
      {"integer", [] { throw 42; }, "unknown C++ exception"},
      {"other class", [] { throw std::string("text"); }, "unknown C++ exception"},
  };
  for (const bool idle : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (idle ? " idle" : " timer"));
      interp->call({"set", "::bg", ""});
      if (idle) {
        interp->after_idle(c.fn);
      } else {
        interp->after(0, c.fn);
      }
      interp->update();
      pump();
      interp->update();
      EXPECT_EQ(interp->split_list(interp->call({"set", "::bg"})), std::vector<std::string>{c.message});
    }
  }
}

// A callable whose copy fails once armed: calling a command must not copy
// (or otherwise throw) outside the part that turns exceptions into errors.
struct CopyFails {
  std::shared_ptr<bool> armed = std::make_shared<bool>(false);
  CopyFails() = default;
  CopyFails(const CopyFails& other) : armed(other.armed) {
    if (*armed) throw std::runtime_error("copied");
  }
  std::string operator()(const std::vector<std::string>& args) const { return "ran " + args.at(0); }
};

TEST_F(InterpTest, CommandsNeverLetAnExceptionIntoTcl) {
  CopyFails fn;
  const std::string cmd = interp->create_command(fn);
  *fn.armed = true;
  EXPECT_EQ(interp->call({cmd, "x"}), "ran x");
  const std::string thrower = interp->create_command([](const std::vector<std::string>&) -> std::string { throw 7; });
  try {
    interp->call({thrower});
    FAIL() << "no error";
  } catch (const TclError& e) {
    EXPECT_STREQ(e.what(), "unknown C++ exception");
  }
}

TEST_F(InterpTest, TimerScopeCancelsWhatIsStillPending) {
  int fired = 0;
  {
    TimerScope scope(*interp);
    scope.after(0, [&] { fired += 1; });
    interp->update();
    pump();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(scope.pending(), 0u);  // a timer that ran is forgotten
    scope.after(0, [&] { fired += 10; });
    scope.after_idle([&] { fired += 100; });
    const std::string cancelled = scope.after(0, [&] { fired += 1000; });
    scope.cancel(cancelled);
    EXPECT_EQ(scope.pending(), 2u);
  }
  EXPECT_EQ(interp->pending_timer_count(), 0u);
  interp->update();
  pump();
  EXPECT_EQ(fired, 1);
}

}  // namespace
}  // namespace velloran::tk
