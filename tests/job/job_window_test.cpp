// Whole jobs started from the real window, with the scripted AutoCAD
// registered in the stand-in COM client and the worker on a virtual clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/constants.h"
#include "app/messages.h"
#include "files/paths.h"
#include "platform/fs.h"
#include "support/scripted_autocad.h"
#include "support/window_fixture.h"

namespace velloran::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

class JobTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (IsSkipped()) return;
    build_with_empty_log(false);
    // Every plot and save writes its target.
    acad.write_output_on("Plot.PlotToFile", 64);
    acad.write_output_on("Document.SaveAs", 64);
  }
  void register_autocad() { host->com_client.register_progid("AutoCAD.Application", acad.factory()); }

  // Presses the start button and waits for the job's "done".
  void run_job() {
    tk().call({app().log_text, "delete", "1.0", "end"});
    tk().call({app().start_btn, "invoke"});
    ASSERT_TRUE(pump_until([&] { return !app().state.running; })) << "the job did not finish";
  }
  std::string target(const std::string& name) {
    return files::join_path(app().output_dir_var->get(), name, files::native_path_style());
  }
  std::string progress() { return tk().call({app().progress, "cget", "-value"}); }
  std::string start_state() { return tk().call({app().start_btn, "cget", "-state"}); }

  test::ScriptedAutocad acad;
};

TEST_F(JobTest, ChecksBeforeAJobShowOneWarningAndChangeNothing) {
  tk().call({app().start_btn, "invoke"});
  EXPECT_THAT(dialogs.calls, ElementsAre(DialogCall{"warning", "Velloran", "请先添加文件。"}));

  app()._append_files({scratch.write_file("p/a.pdf", "x")});  // refused in this mode
  app()._append_files({scratch.write_file("p/a.dwg", "x")});
  app().output_dir_var->set(" \u3000 ");
  tk().call({app().start_btn, "invoke"});
  EXPECT_EQ(dialogs.calls.back(), (DialogCall{"warning", "Velloran", "请先确认输出目录。"}));

  app().mode_var->set(MODE_PDF_TO_CAD);
  app()._apply_mode_ui();
  app().state.files = {scratch.sub("p/a.pdf")};
  app().output_dir_var->set(scratch.sub("out"));
  app().page_var->set("0");
  app().scale_var->set("-2");
  const auto before = log_lines();
  tk().call({app().start_btn, "invoke"});
  EXPECT_EQ(dialogs.calls.back(), (DialogCall{"warning", "Velloran", "导入页码必须是大于 0 的整数。"}));
  EXPECT_EQ(dialogs.calls.size(), 3u);  // one box per press
  EXPECT_FALSE(app().state.running);
  EXPECT_EQ(start_state(), "normal");
  EXPECT_EQ(app().status_var->get(), "就绪");
  EXPECT_EQ(log_lines(), before);
  EXPECT_FALSE(platform::path_exists(scratch.sub("out")));
}

TEST_F(JobTest, AutoCADAbsentEndsTheJobWithTheDiagnosticReport) {
  // With AutoCAD chosen outright there is no fallback to the engine.
  app().engine_var->set("AutoCAD");
  app()._append_files({scratch.write_file("p/a.dwg", "x")});
  run_job();
  const auto lines = log_lines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "开始任务：CAD 转 PDF");
  EXPECT_EQ(lines[1], "正在连接 AutoCAD...");
  EXPECT_THAT(lines[2], StartsWith("任务中断：无法连接 AutoCAD。\n"));
  EXPECT_THAT(lines[2], HasSubstr("- AutoCAD.Application.23 -> "));
  EXPECT_THAT(lines[2], HasSubstr("- 注册表中未扫描到任何 AutoCAD.Application* 项。"));
  EXPECT_THAT(lines[2], HasSubstr("【建议排查】"));
  EXPECT_THAT(lines[3], HasSubstr("run_convert_job"));  // a real trace of where it was raised
  EXPECT_EQ(app().status_var->get(), "任务失败");
  EXPECT_EQ(progress(), "0");
  EXPECT_EQ(start_state(), "normal");
  // The output folder was created before connecting.
  EXPECT_TRUE(platform::is_directory(app().output_dir_var->get()));
}

TEST_F(JobTest, ConvertsEveryFileAndReportsProgressAndSummary) {
  register_autocad();
  const std::string a = scratch.write_file("site/PLAN.DWG", "x");
  const std::string b = scratch.write_file("site/x.dxf", "x");  // listed after PLAN.DWG: letter case aside
  app()._append_files({b, a});
  run_job();
  EXPECT_THAT(log_lines(),
              ElementsAre("开始任务：CAD 转 PDF", "正在连接 AutoCAD...", "AutoCAD 连接成功。", "[1/2] " + a,
                          "成功输出：" + target("PLAN.pdf"), "[2/2] " + b, "成功输出：" + target("x.pdf"),
                          "全部完成：成功 2，失败 0"));
  EXPECT_EQ(app().status_var->get(), "完成：成功 2，失败 0");
  EXPECT_EQ(progress(), "2");
  EXPECT_EQ(tk().call({app().progress, "cget", "-maximum"}), "2");
  EXPECT_TRUE(platform::is_nonempty_file(target("PLAN.pdf")));
  EXPECT_EQ(acad.visible(), true);
}

TEST_F(JobTest, OneFailingFileIsCountedAndTheJobGoesOn) {
  register_autocad();
  std::vector<std::string> paths;
  for (const char* n : {"p/a.dwg", "p/b.dwg", "p/c.dwg"}) paths.push_back(scratch.write_file(n, "x"));
  app()._append_files(paths);
  acad.refuse("Documents.Open(" + paths[1] + ")", -1, "图纸已损坏");
  app().hide_autocad_var->set(true);
  run_job();
  const auto lines = log_lines();
  EXPECT_THAT(lines, Contains("失败：" + paths[1] + "\n原因：图纸已损坏"));
  EXPECT_THAT(lines.back(), "全部完成：成功 2，失败 1");
  EXPECT_EQ(app().status_var->get(), "完成：成功 2，失败 1");
  EXPECT_EQ(progress(), "3");
  // The trace follows the failure entry.
  const auto it = std::find(lines.begin(), lines.end(), "失败：" + paths[1] + "\n原因：图纸已损坏");
  ASSERT_NE(it + 1, lines.end());
  EXPECT_THAT(*(it + 1), HasSubstr("#0"));
  // Hidden while converting, and hidden again at the end despite the failure.
  EXPECT_EQ(acad.visible(), false);
  EXPECT_EQ(acad.count("Application.put_Visible"), 2);
}

TEST_F(JobTest, ExistingTargetsAreSkippedWhenOverwriteIsOff) {
  register_autocad();
  const std::string one = scratch.write_file("a/same.dwg", "x");
  const std::string two = scratch.write_file("b/same.dxf", "x");
  const std::string other = scratch.write_file("a/other.dwg", "x");
  app()._append_files({one, two, other});
  app().overwrite_var->set(false);
  platform::create_directories(target("other.pdf"));  // a folder bearing the target's name
  run_job();
  const auto lines = log_lines();
  EXPECT_THAT(lines, Contains("成功输出：" + target("same.pdf")));
  // The second source of one name never reaches its target: it is refused
  // before the job starts rather than skipped or written over.
  EXPECT_THAT(lines, Contains("失败：" + two + "\n原因：输出文件与 " + one + " 的输出重名，未转换。"));
  EXPECT_THAT(lines, Contains("跳过（已存在）：" + target("other.pdf")));
  EXPECT_EQ(lines.back(), "全部完成：成功 2，失败 1");
  EXPECT_EQ(progress(), "3");
  EXPECT_EQ(acad.count("Documents.Open"), 1);
}

TEST_F(JobTest, OutputFolderThatCannotBeCreatedFailsBeforeConnecting) {
  register_autocad();
  app()._append_files({scratch.write_file("p/a.dwg", "x")});
  app().output_dir_var->set(scratch.write_file("plainfile", "x") + "/out");
  run_job();
  const auto lines = log_lines();
  EXPECT_THAT(lines, Not(Contains("正在连接 AutoCAD...")));
  EXPECT_THAT(lines.at(1), StartsWith("任务中断："));
  EXPECT_EQ(app().status_var->get(), "任务失败");
  EXPECT_EQ(acad.calls(), std::vector<std::string>{});
  EXPECT_EQ(start_state(), "normal");
}

TEST_F(JobTest, ImportJobWritesDxfTargetsAndIgnoresLaterWindowChanges) {
  register_autocad();
  app().mode_var->set(MODE_PDF_TO_CAD);
  app()._apply_mode_ui();
  const std::string pdf = scratch.write_file("scans/p1.PDF", "x");
  app()._append_files({pdf});
  app().import_output_format_var->set("DXF（实验）");
  const std::string out = app().output_dir_var->get();
  // The job runs on its own copies: a mode switch right after the start
  // does not reach it.
  tk().call({app().start_btn, "invoke"});
  tk().call({"event", "generate", app().mode_combo, "<<ComboboxSelected>>"});
  app().mode_var->set(MODE_CAD_TO_PDF);
  ASSERT_TRUE(pump_until([&] { return !app().state.running; }));
  const std::string written = files::join_path(out, "p1.dxf", files::native_path_style());
  EXPECT_THAT(log_lines(), Contains("成功输出：" + written));
  EXPECT_TRUE(platform::is_nonempty_file(written));
  EXPECT_EQ(acad.count("Documents.Add"), 1);
}

}  // namespace
}  // namespace velloran::test
