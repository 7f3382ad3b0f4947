// Drops delivered to the real window the way tkdnd delivers them: the
// widget's <<Drop>> binding, with the dropped list substituted for %D and
// run at global level, its result going back as the drop's answer.
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/constants.h"
#include "app/messages.h"
#include "files/paths.h"
#include "platform/fs.h"
#include "support/window_fixture.h"


namespace velloran::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class DropTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (IsSkipped()) return;
    build_with_empty_log(true);
    if (!app().env.has_dnd) GTEST_SKIP() << "tkdnd is not installed";
    // tkdnd's own substitution of a drop binding (see its xdnd handler).
    tk().eval_fixed(R"(proc ::test_drop {w data} {
      set cmd [bind $w <<Drop>>]
      if {$cmd eq ""} { error "no drop binding on $w" }
      set cmd [string map [list %W $w %X 0 %Y 0 %D [list $data] %e <<Drop>> %% %] $cmd]
      return [uplevel \#0 $cmd]
    })");
  }
  // Drops a list of paths (given as the shell's list text) on a widget.
  std::string drop(const std::string& widget, const std::vector<std::string>& paths) {
    return drop_text(widget, tk::Obj::list(paths).str());
  }
  std::string drop_text(const std::string& widget, const std::string& data) {
    return tk().call({"::test_drop", widget, data});
  }
};

TEST_F(DropTest, EveryTargetIsRegistered) {
  for (const auto& w : {app().file_group, app().file_listbox, app().drop_hint_label, app().output_entry,
                        app().output_hint_label}) {
    EXPECT_NE(tk().call({"bind", w, "<<Drop>>"}), "") << w;
    // tkdnd keeps the platform's own name of the file type.
    EXPECT_NE(tk().call({"bind", w, "<<DropTargetTypes>>"}), "") << w;
  }
}

TEST_F(DropTest, AFolderAndAFileInsideItAreCollectedOnce) {
  const std::string inside = scratch.write_file("tree/a.dwg", "x");
  scratch.write_file("tree/sub/b.dxf", "x");
  scratch.write_file("tree/sub/c.pdf", "x");
  EXPECT_EQ(drop(app().file_listbox, {scratch.sub("tree"), inside}), "break");
  EXPECT_EQ(app().state.files.size(), 2u);
  EXPECT_THAT(log_lines(), ElementsAre("已添加 2 个文件。", "拖入导入完成：识别到 2 个文件。"));
}

TEST_F(DropTest, FilesAlreadyListedCountInTheDropLine) {
  std::vector<std::string> paths;
  for (const char* n : {"a.dwg", "b.dwg", "c.dxf"}) paths.push_back(scratch.write_file(n, "x"));
  app()._append_files(paths);
  drop(app().file_group, paths);
  EXPECT_THAT(log_lines(), ElementsAre("已添加 3 个文件。", "没有发现符合当前模式的新文件。",
                                       "拖入导入完成：识别到 3 个文件。"));
}

TEST_F(DropTest, OnlyOtherModesFilesGiveOneLine) {
  drop(app().drop_hint_label, {scratch.write_file("a.pdf", "x"), scratch.sub("gone.dwg")});
  EXPECT_THAT(log_lines(), ElementsAre("拖入内容里没有符合当前模式的文件。"));
  EXPECT_THAT(app().state.files, IsEmpty());
}

TEST_F(DropTest, BracedPathsWithBlanksAndHostileNamesArriveAsNames) {
  const std::string spaced = scratch.write_file("my plans/site plan.dwg", "x");
  const std::string hostile = scratch.write_file("{a} [exec touch pwned].dwg", "x");
  const std::string dollar = scratch.write_file("$env(HOME);\"q\".dwg", "x");
  drop_text(app().file_listbox, "{" + spaced + "} " + tk::Obj::list(std::vector<std::string>{hostile, dollar}).str());
  // Each arrives as one name; the list shows them in its own order.
  EXPECT_THAT(app().state.files, ElementsAre(dollar, spaced, hostile));
  EXPECT_FALSE(platform::path_exists(scratch.sub("cwd/pwned")));
  EXPECT_FALSE(platform::path_exists("pwned"));
}

TEST_F(DropTest, TextThatIsNoListIsTakenAsOnePath) {
  const std::string odd = scratch.write_file("odd name.dwg", "x");
  // An unbalanced brace makes the text no list: the whole text, braces
  // trimmed, is the path.
  EXPECT_EQ(app()._parse_drop_paths("{" + odd), std::vector<std::string>{odd});
  EXPECT_EQ(app()._parse_drop_paths("  "), std::vector<std::string>{});
}

TEST_F(DropTest, OutputAreaTakesTheFirstFolderOrAFilesFolder) {
  const std::string drawing = scratch.write_file("site/a.dwg", "x");
  drop(app().output_entry, {drawing});
  EXPECT_TRUE(app().state.user_set_output);
  EXPECT_EQ(app().output_dir_var->get(), scratch.sub("site"));
  EXPECT_THAT(app().state.files, IsEmpty());
  EXPECT_EQ(log_lines().back(), "输出目录已通过拖入设为：" + scratch.sub("site"));

  drop(app().output_hint_label, {scratch.make_dir("first"), scratch.make_dir("second")});
  EXPECT_EQ(app().output_dir_var->get(), scratch.sub("first"));

  drop(app().output_entry, {scratch.sub("vanished")});
  EXPECT_EQ(log_lines().back(), "输出目录拖入无效：请拖入文件夹，或拖入任意文件以自动取其所在目录。");
  EXPECT_EQ(app().output_dir_var->get(), scratch.sub("first"));

  // An empty drop says nothing.
  const auto n = log_lines().size();
  EXPECT_EQ(drop_text(app().output_entry, ""), "break");
  EXPECT_EQ(log_lines().size(), n);
}

#ifndef _WIN32
// (On Windows the shell's own drops serve instead; see shell_drop_window_test.)
TEST_F(WindowTest, StartsWithoutTheDropExtension) {
  // Hide the extension from this interpreter's package search.
  tk().eval_fixed("set ::auto_path {}");
  ASSERT_FALSE(probe_tkdnd(tk()));
  VelloranApp& a = build(false);
  const auto lines = log_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), msg::DND_MISSING);
  EXPECT_EQ(tk().call({"bind", a.file_listbox, "<<Drop>>"}), "");
  // The buttons still work.
  dialogs.file_answers.push_back({scratch.write_file("a.dwg", "x")});
  a.add_files();
  EXPECT_EQ(a.state.files.size(), 1u);
}
#endif

}  // namespace
}  // namespace velloran::test

#ifndef _WIN32
extern char** environ;

// A real drag from a second process: a small Tk program offers files
// through tkdnd, and xdotool drags them with the pointer onto the list.
namespace velloran::test {
namespace {

pid_t spawn(const std::vector<std::string>& args, const std::string& out_file) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

std::string file_uri(const std::string& path) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out = "file://";
  for (const unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool exited(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == pid;
}

TEST_F(DropTest, DragFromAnotherProgramLandsInTheList) {
  if (std::system("command -v wish8.6 >/dev/null && command -v xdotool >/dev/null") != 0) {
    GTEST_SKIP() << "needs wish8.6 and xdotool";
  }
  const std::string dropped = scratch.write_file("drag me/site plan.dwg", "x");
  const std::string script = scratch.write_file("source.tcl", R"(package require tkdnd
wm title . velloran-drag-source
wm geometry . 160x80+1220+0
label .l -text source
pack .l -fill both -expand 1
tkdnd::drag_source register .l DND_Files
set ::uris [lindex $argv 0]
bind .l <<DragInitCmd>> {list copy text/uri-list $::uris}
after 30000 exit
)");
  tk().call({"wm", "geometry", ".", "1120x720+0+0"});
  pump();
  // Offered the way desktop file managers offer files: percent-encoded
  // file URIs, one a line.
  const std::string other = scratch.write_file("drag me/second.DXF", "x");
  const std::string uris = file_uri(dropped) + "\r\n" + file_uri(other) + "\r\n";
  const pid_t source = spawn({"wish8.6", script, uris}, scratch.sub("source.out"));
  ASSERT_GT(source, 0);
  const bool up = pump_until(
      [] { return std::system("xdotool search --name '^velloran-drag-source$' >/dev/null 2>&1") == 0; }, 10.0);
  ASSERT_TRUE(up) << read_file(scratch.sub("source.out"));
  pump_until([] { return false; }, 0.3);  // let the source map its window

  const int x = std::stoi(tk().call({"winfo", "rootx", app().file_listbox})) + 60;
  const int y = std::stoi(tk().call({"winfo", "rooty", app().file_listbox})) + 60;
  const pid_t drag = spawn({"xdotool", "mousemove", "1290", "40", "mousedown", "1", "sleep", "0.2", "mousemove",
                            "1280", "45", "sleep", "0.2", "mousemove", "700", "60", "sleep", "0.2", "mousemove",
                            std::to_string(x + 10), std::to_string(y), "sleep", "0.3", "mousemove", std::to_string(x),
                            std::to_string(y), "sleep", "0.3", "mouseup", "1"},
                           scratch.sub("drag.out"));
  ASSERT_GT(drag, 0);
  const bool dropped_in = pump_until([&] { return !app().state.files.empty(); }, 15.0);
  pump_until([&] { return exited(drag); }, 5.0);
  // Let the drop's closing messages pass before the source goes away.
  pump_until([] { return false; }, 0.5);
  kill(source, SIGTERM);
  waitpid(source, nullptr, 0);
  ASSERT_TRUE(dropped_in) << "no drop arrived; log: " << log_text_raw();
  EXPECT_THAT(app().state.files, ElementsAre(other, dropped));  // "second.DXF" sorts before "site plan.dwg"
  EXPECT_EQ(log_lines().back(), "拖入导入完成：识别到 2 个文件。");
}

}  // namespace
}  // namespace velloran::test
#endif
