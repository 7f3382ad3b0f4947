// The file list, the output folder and the mode switch in the real window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/constants.h"
#include "app/messages.h"
#include "files/paths.h"
#include "platform/fs.h"
#ifndef _WIN32
#include "platform/standin/standin_host.h"
#endif
#include "support/window_fixture.h"

namespace velloran::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A label's text without its line breaks (the window breaks the lines of
// its explanatory texts to fit their room).
std::string unbroken(std::string_view text) {
  std::string out(text);
  std::erase(out, '\n');
  return out;
}

class FileListTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (IsSkipped()) return;
    build_with_empty_log(false);
  }
  std::vector<std::string> rows() { return tk().split_list(tk().call({app().file_listbox, "get", 0, "end"})); }
  std::string auto_dir(const std::string& folder, const char* suffix) {
    return files::output_dir_for_first_file(folder + "/x", suffix, files::native_path_style());
  }
};

TEST_F(FileListTest, AddFilesKeepsExistingDrawingsOfTheModeOnce) {
  const std::string a = scratch.write_file("proj/a.dwg", "x");
  const std::string b = scratch.write_file("proj/PLAN.DWG", "x");
  const std::string bak = scratch.write_file("proj/a.dwg.bak", "x");
  const std::string dot = scratch.write_file("proj/.dwg", "x");
  const std::string pdf = scratch.write_file("proj/c.pdf", "x");
  const std::string dxf = scratch.write_file("proj/d.b.dxf", "x");
  dialogs.file_answers.push_back({b, a, bak, dot, pdf, scratch.sub("proj/missing.dwg"), a, dxf, scratch.sub("proj")});
  app().add_files();

  // In natural order whatever the chooser's order, letter case aside.
  EXPECT_THAT(app().state.files, ElementsAre(a, dxf, b));
  EXPECT_EQ(rows(), app().state.files);
  EXPECT_EQ(app().file_count_var->get(), "共 3 个文件");
  EXPECT_EQ(app().output_dir_var->get(), auto_dir(scratch.sub("proj"), "_PDF"));
  EXPECT_THAT(log_lines(), ElementsAre("已添加 3 个文件。"));
  EXPECT_EQ(dialogs.calls.back(), (DialogCall{"open_files", "选择文件", ""}));
  EXPECT_EQ(dialogs.last_filetypes,
            (tk::FileTypes{{"CAD 图纸", "*.dwg *.dxf"}, {"所有文件", "*.*"}}));

  // All listed already: the message, nothing changes.
  dialogs.file_answers.push_back({a, b});
  app().add_files();
  EXPECT_EQ(app().state.files.size(), 3u);
  EXPECT_EQ(log_lines().back(), "没有发现符合当前模式的新文件。");

  // A cancelled chooser changes nothing and logs nothing.
  const auto lines = log_lines().size();
  app().add_files();
  EXPECT_EQ(log_lines().size(), lines);
}

TEST_F(FileListTest, RelativeAndDottedPathsAreListedAbsoluteAndNormalised) {
  scratch.write_file("cwd/sub/a.dwg", "x");  // the working folder of the tests is scratch/cwd
  app()._append_files({"sub/./a.dwg", "sub/../sub/a.dwg"});
  ASSERT_EQ(app().state.files.size(), 1u);
  EXPECT_EQ(app().state.files[0], files::native_absolute_path("sub/a.dwg"));
}

TEST_F(FileListTest, AddFolderWalksTheTreeAndFiltersByMode) {
  scratch.write_file("tree/a.dwg", "x");
  scratch.write_file("tree/sub/b.dxf", "x");
  scratch.write_file("tree/sub/c.pdf", "x");
  dialogs.folder_answers.push_back(scratch.sub("tree"));
  app().add_folder();
  EXPECT_EQ(app().state.files.size(), 2u);
  EXPECT_EQ(log_lines().back(), "已添加 2 个文件。");
  EXPECT_EQ(dialogs.calls.back(), (DialogCall{"choose_directory", "选择文件夹", ""}));

  scratch.make_dir("empty");
  dialogs.folder_answers.push_back(scratch.sub("empty"));
  app().add_folder();
  EXPECT_EQ(log_lines().back(), "没有发现符合当前模式的新文件。");
}

// A folder that holds an earlier job's output: that output is not listed
// again, and the log names what was left out.
TEST_F(FileListTest, AddFolderSkipsOutputFolders) {
  const std::string sep(1, files::native_path_style() == files::PathStyle::Windows ? '\\' : '/');
  scratch.write_file("图纸/总图.dxf", "x");
  scratch.write_file("图纸/图纸_PDF/图纸_PDF_CAD/总图.dxf", "x");
  scratch.write_file("出图/a.dxf", "x");
  dialogs.folder_answers.push_back(scratch.sub("图纸"));
  app().add_folder();
  EXPECT_THAT(app().state.files, ElementsAre(scratch.sub("图纸/总图.dxf")));
  const auto logs = log_lines();
  ASSERT_GE(logs.size(), 2u);
  EXPECT_EQ(logs[logs.size() - 2], "已跳过输出文件夹：" + scratch.sub("图纸") + sep + "图纸_PDF");
  EXPECT_EQ(logs.back(), "已添加 1 个文件。");

  // The folder the next job writes into is skipped whatever its name.
  app().clear_files();
  app().output_dir_var->set(scratch.sub("出图"));
  dialogs.folder_answers.push_back(scratch.path());
  app().add_folder();
  EXPECT_THAT(log_lines(), ::testing::Contains("已跳过输出文件夹：" + scratch.path() + sep + "出图"));
}

TEST_F(FileListTest, RemoveSelectedDeletesFromTheEndAndRederivesTheFolder) {
  std::vector<std::string> paths;
  for (const char* name : {"f1/a.dwg", "f2/b.dwg", "f3/c.dwg", "f4/d.dwg"}) {
    paths.push_back(scratch.write_file(name, "x"));
  }
  app()._append_files(paths);
  tk().call({app().file_listbox, "selection", "set", 1});
  tk().call({app().file_listbox, "selection", "set", 3});
  app().remove_selected();
  EXPECT_THAT(app().state.files, ElementsAre(paths[0], paths[2]));
  EXPECT_EQ(rows(), app().state.files);
  EXPECT_EQ(log_lines().back(), "已移除 2 个文件。");
  EXPECT_EQ(app().file_count_var->get(), "共 2 个文件");

  tk().call({app().file_listbox, "selection", "set", 0});
  app().remove_selected();
  EXPECT_EQ(app().output_dir_var->get(), auto_dir(scratch.sub("f3"), "_PDF"));

  // Nothing selected: nothing happens, nothing is logged.
  const auto lines = log_lines().size();
  app().remove_selected();
  EXPECT_EQ(log_lines().size(), lines);
}

TEST_F(FileListTest, ListIsInNaturalOrderAfterEveryAddition) {
  // A folder scan meets names in the file system's order (23, 37, 03, ...).
  for (const char* name : {"图纸/23.dwg", "图纸/37.dwg", "图纸/03.dwg", "图纸/10/a.dxf", "图纸/2/a.dxf"}) {
    scratch.write_file(name, "x");
  }
  dialogs.folder_answers.push_back(scratch.sub("图纸"));
  app().add_folder();
  const auto in = [&](const char* name) { return files::native_absolute_path(scratch.sub(std::string("图纸/") + name)); };
  EXPECT_THAT(app().state.files, ElementsAre(in("2/a.dxf"), in("03.dwg"), in("10/a.dxf"), in("23.dwg"), in("37.dwg")));
  // Files added later take their place in the order, not the end.
  app()._append_files({scratch.write_file("图纸/9.dwg", "x"), scratch.write_file("图纸/100.dwg", "x")});
  EXPECT_THAT(app().state.files, ElementsAre(in("2/a.dxf"), in("03.dwg"), in("9.dwg"), in("10/a.dxf"), in("23.dwg"),
                                             in("37.dwg"), in("100.dwg")));
  EXPECT_EQ(rows(), app().state.files);
  EXPECT_EQ(app().output_dir_var->get(), auto_dir(in("2"), "_PDF"));
}

TEST_F(FileListTest, DeleteKeyRemovesTheSelectedRows) {
  std::vector<std::string> paths;
  for (const char* name : {"k/1.dwg", "k/2.dwg", "k/3.dwg"}) paths.push_back(scratch.write_file(name, "x"));
  app()._append_files(paths);
  tk().update();
  // The user clicks the first row and shift-clicks the second.
  tk().call({"event", "generate", app().file_listbox, "<Button-1>", "-x", 10, "-y", 5});
  tk().call({"event", "generate", app().file_listbox, "<ButtonRelease-1>", "-x", 10, "-y", 5});
  tk().call({app().file_listbox, "selection", "set", 1});
  // Keys reach the focused widget; a test window need not hold the
  // display's focus (Wine's does not), so it is given it.
  tk().call({"focus", "-force", app().file_listbox});
  tk().update();
  ASSERT_EQ(tk().call({"focus"}), app().file_listbox);
  tk().call({"event", "generate", app().file_listbox, "<KeyPress-Delete>"});
  tk().update();
  EXPECT_THAT(app().state.files, ElementsAre(paths[2]));
  EXPECT_EQ(rows(), app().state.files);
  EXPECT_EQ(log_lines().back(), "已移除 2 个文件。");
}

TEST_F(FileListTest, ClearLogsEvenOnAnEmptyList) {
  app()._append_files({scratch.write_file("a.dwg", "x")});
  app().clear_files();
  EXPECT_THAT(app().state.files, IsEmpty());
  EXPECT_THAT(rows(), IsEmpty());
  EXPECT_EQ(app().output_dir_var->get(), "");
  app().clear_files();
  EXPECT_EQ(log_lines().back(), "已清空列表。");
  EXPECT_EQ(app().file_count_var->get(), "共 0 个文件");
  app().clear_files(false);
  EXPECT_EQ(log_lines().size(), 3u);  // added, cleared, cleared
}

TEST_F(FileListTest, ChosenOutputFolderLocksUntilRestored) {
  const std::string a = scratch.write_file("p/a.dwg", "x");
  app()._append_files({a});
  dialogs.folder_answers.push_back("C:/Users/me/out");  // the chooser's text is kept as it is
  app().choose_output_dir();
  EXPECT_TRUE(app().state.user_set_output);
  EXPECT_EQ(app().output_dir_var->get(), "C:/Users/me/out");
  EXPECT_EQ(log_lines().back(), "输出目录已手动设为：C:/Users/me/out");

  app()._append_files({scratch.write_file("q/b.dwg", "x")});
  tk().call({app().file_listbox, "selection", "set", 0});
  app().remove_selected();
  EXPECT_EQ(app().output_dir_var->get(), "C:/Users/me/out");
  app().clear_files();
  EXPECT_EQ(app().output_dir_var->get(), "C:/Users/me/out");

  app().restore_auto_output_dir();
  EXPECT_FALSE(app().state.user_set_output);
  EXPECT_EQ(app().output_dir_var->get(), "");
  EXPECT_EQ(log_lines().back(), "已恢复自动输出目录策略。");

  // A cancelled chooser leaves folder and lock alone.
  app()._append_files({a});
  app().choose_output_dir();
  EXPECT_FALSE(app().state.user_set_output);
  EXPECT_EQ(app().output_dir_var->get(), auto_dir(scratch.sub("p"), "_PDF"));
}

TEST_F(FileListTest, OpenOutputDirCreatesTheFolderAndAsksTheShell) {
  app().output_dir_var->set("   ");
  app().open_output_dir();
  EXPECT_EQ(dialogs.calls.back(), (DialogCall{"info", "Velloran", "当前还没有输出目录。"}));
  EXPECT_THAT(host->shell_.opened, IsEmpty());

  const std::string target = scratch.sub("deep/er/out");
  app().output_dir_var->set("  " + target + " ");
  app().open_output_dir();
  EXPECT_TRUE(platform::is_directory(target));
  EXPECT_THAT(host->shell_.opened, ElementsAre(target));

  host->shell_.failure = "没有与之关联的应用 (0x80070483)";
  app().open_output_dir();
  EXPECT_EQ(dialogs.calls.back(), (DialogCall{"error", "Velloran", "打开输出目录失败：没有与之关联的应用 (0x80070483)"}));

  // A folder that cannot be created is reported, and the shell is not asked.
  const std::string blocker = scratch.write_file("blocker", "x");
  host->shell_.failure.clear();
  app().output_dir_var->set(blocker + "/out");
  app().open_output_dir();
  EXPECT_EQ(dialogs.calls.back().kind, "error");
  EXPECT_THAT(dialogs.calls.back().text, ::testing::StartsWith("创建输出目录失败："));
  EXPECT_EQ(host->shell_.opened.size(), 1u);
}

#ifndef _WIN32
// Where nothing can open a folder, the user is told what is missing and
// where the folder is, in words: not the opener's own error text.
TEST_F(FileListTest, MissingFolderOpenerIsReportedInAMessageBox) {
  platform::StandinShell real_shell;
  host->shell_override = &real_shell;
  const std::string bin = scratch.make_dir("opener-bin");
  const std::string script = bin + "/xdg-open";
  scratch.write_file("opener-bin/xdg-open", "#!/bin/sh\nexit 3\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  const std::string target = scratch.sub("out_PDF");
  app().output_dir_var->set(target);

  setenv("PATH", scratch.make_dir("empty-bin").c_str(), 1);  // no xdg-open at all
  app().open_output_dir();
  setenv("PATH", bin.c_str(), 1);  // xdg-open without a file manager
  app().open_output_dir();
  setenv("PATH", saved_path.c_str(), 1);

  ASSERT_GE(dialogs.calls.size(), 2u);
  const DialogCall missing = dialogs.calls[dialogs.calls.size() - 2];
  EXPECT_EQ(missing, (DialogCall{"warning", "Velloran",
                                 "无法打开输出目录：本机没有安装打开文件夹的程序 xdg-open（Debian 中由 xdg-utils "
                                 "软件包提供）。\n请手动打开：" + target}));
  EXPECT_EQ(dialogs.calls.back(),
            (DialogCall{"warning", "Velloran", "无法打开输出目录：本机没有可以打开文件夹的文件管理器。\n请手动打开：" + target}));
  EXPECT_TRUE(platform::is_directory(target));
}
#endif

TEST_F(FileListTest, ModeSwitchClearsUnlocksAndShowsTheModesTexts) {
  app()._append_files({scratch.write_file("p/a.dwg", "x")});
  dialogs.folder_answers.push_back(scratch.sub("chosen"));
  app().choose_output_dir();
  app().page_var->set("7");

  app().mode_var->set(MODE_PDF_TO_CAD);
  tk().call({"event", "generate", app().mode_combo, "<<ComboboxSelected>>"});
  EXPECT_THAT(app().state.files, IsEmpty());
  EXPECT_THAT(rows(), IsEmpty());
  EXPECT_FALSE(app().state.user_set_output);
  EXPECT_EQ(app().output_dir_var->get(), "");
  EXPECT_EQ(app().file_count_var->get(), "共 0 个文件");
  EXPECT_EQ(log_lines().back(), "已切换模式：PDF 转 CAD");
  EXPECT_EQ(tk().call({app().file_group, "cget", "-text"}), "待转换 PDF");
  EXPECT_EQ(app().file_hint_var->get(), "支持 PDF，可批量导入");
  EXPECT_EQ(unbroken(tk().call({app().output_hint_label, "cget", "-text"})), unbroken(msg::OUTPUT_HINT_PDF));
  EXPECT_EQ(unbroken(tk().call({app().help_label, "cget", "-text"})), unbroken(msg::HELP_PDF));
  EXPECT_EQ(tk().call({"pack", "slaves", app().mode_param_holder}), app().pdf_to_cad_panel);
  EXPECT_EQ(app()._current_output_suffix(), "_CAD");
  EXPECT_EQ(app()._current_filetypes().front().second, "*.pdf");

  // The lookups follow the mode at once: a drawing is now refused.
  app()._append_files({scratch.write_file("p/b.dwg", "x")});
  EXPECT_THAT(app().state.files, IsEmpty());
  app()._append_files({scratch.write_file("scans/p1.pdf", "x")});
  EXPECT_EQ(app().output_dir_var->get(), auto_dir(scratch.sub("scans"), "_CAD"));

  // Choosing the active mode again still starts over.
  tk().call({"event", "generate", app().mode_combo, "<<ComboboxSelected>>"});
  EXPECT_THAT(app().state.files, IsEmpty());
  EXPECT_EQ(log_lines().back(), "已切换模式：PDF 转 CAD");
  EXPECT_EQ(app().page_var->get(), "7");  // parameters survive a switch

  app().mode_var->set(MODE_CAD_TO_PDF);
  tk().call({"event", "generate", app().mode_combo, "<<ComboboxSelected>>"});
  EXPECT_EQ(tk().call({"pack", "slaves", app().mode_param_holder}), app().cad_to_pdf_panel);
  EXPECT_EQ(unbroken(tk().call({app().help_label, "cget", "-text"})), unbroken(msg::HELP_CAD));
}

}  // namespace
}  // namespace velloran::test
