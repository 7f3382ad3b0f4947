// The engine choice in the real window: its row, the start-up check, the
// fallback, the stop button, closing during a job and the saved choice. The
// engine is a recording fake that can hold a file until released.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "app/constants.h"
#include "app/messages.h"
#include "engine/messages.h"
#include "files/paths.h"
#include "job/engine_choice.h"
#include "job/engine_converter.h"
#include "platform/fs.h"
#include "support/window_fixture.h"

namespace velloran::test {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::Not;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using json = nlohmann::ordered_json;

struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  std::set<std::string> hold;  // file names held until open()
  bool opened = false;
  std::size_t waiting = 0;
  std::vector<std::string> converted;

  void open() {
    std::lock_guard g(mutex);
    opened = true;
    changed.notify_all();
  }
  std::size_t held() {
    std::lock_guard g(mutex);
    return waiting;
  }
};

class GatedConverter final : public job::FileConverter {
 public:
  explicit GatedConverter(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
  void convert(const std::string& source, const std::string& target) override {
    const std::string name = files::final_name(source, files::native_path_style());
    std::unique_lock g(gate_->mutex);
    if (gate_->hold.count(name)) {
      ++gate_->waiting;
      gate_->changed.wait(g, [&] { return gate_->opened; });
      --gate_->waiting;
    }
    gate_->converted.push_back(name);
    g.unlock();
    platform::create_directories(files::parent_path(target, files::native_path_style()));
    write_to(target);
  }
  std::size_t max_parallel() const override { return 1; }

 private:
  static void write_to(const std::string& target) {
    std::ofstream(std::filesystem::path(std::u8string(target.begin(), target.end())), std::ios::binary) << "pdf";
  }
  std::shared_ptr<Gate> gate_;
};

class EngineWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (IsSkipped()) return;
    engine_factory = [g = gate](std::string_view, const job::JobOptions&, const job::EngineRun&) {
      return std::make_unique<GatedConverter>(g);
    };
  }
  void TearDown() override {
    // A test that fails half-way must not leave a job held.
    gate->open();
    if (app_) app()._wait_for_job_end(std::chrono::seconds(30));
    WindowTest::TearDown();
  }
  std::string state_of(const std::string& widget) { return tk().call({widget, "cget", "-state"}); }
  // The widget whose option `option` is `value`, searched below `root`.
  std::string find_widget(const std::string& root, const std::string& option, const std::string& value) {
    for (const auto& child : tk().split_list(tk().call({"winfo", "children", root}))) {
      // Labels break their texts into lines to fit: compared as one line.
      if (tk().try_call({child, "cget", option})) {
        std::string v = tk().call({child, "cget", option});
        if (option == "-text") std::erase(v, '\n');
        if (v == value) return child;
      }
      if (auto found = find_widget(child, option, value); !found.empty()) return found;
    }
    return "";
  }
  void start() {
    tk().call({app().start_btn, "invoke"});
    ASSERT_TRUE(app().state.running);
  }
  void wait_done() { ASSERT_TRUE(pump_until([&] { return !app().state.running; })) << "the job did not finish"; }

  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
};

TEST_F(EngineWindowTest, RunOptionsHoldTheEngineRowWithItsHint) {
  build_with_empty_log(false);
  const std::string combo = find_widget(".", "-textvariable", app().engine_var->name());
  ASSERT_FALSE(combo.empty());
  EXPECT_EQ(tk().call({"winfo", "class", combo}), "TCombobox");
  EXPECT_EQ(tk().split_list(tk().call({combo, "cget", "-values"})),
            (std::vector<std::string>{"自动（优先 AutoCAD）", "AutoCAD", "内置引擎（无需 AutoCAD）"}));
  EXPECT_EQ(state_of(combo), "readonly");
  EXPECT_EQ(tk().call({combo, "get"}), "自动（优先 AutoCAD）");
  // The row sits in the run-options group, with its label and hint there too.
  const std::string group = tk().call({"winfo", "parent", tk().call({"winfo", "parent", combo})});
  EXPECT_EQ(tk().call({group, "cget", "-text"}), "运行策略");
  EXPECT_FALSE(find_widget(group, "-text", "转换引擎").empty());
  EXPECT_FALSE(find_widget(group, "-text", std::string(msg::ENGINE_HINT)).empty());
  // Clicking anywhere on it opens its list and the wheel never changes it,
  // as on the other combo boxes.
  EXPECT_THAT(tk().call({"bind", combo, "<Button-1>"}), Not(IsEmpty()));
  EXPECT_THAT(tk().call({"bind", combo, "<MouseWheel>"}), Not(IsEmpty()));
}

TEST_F(EngineWindowTest, BuiltinEngineWithDwgOutputWarnsAndStartsNothing) {
  build_with_empty_log(false);
  app().engine_var->set(job::ENGINE_BUILTIN);
  app().mode_var->set(MODE_PDF_TO_CAD);
  app()._apply_mode_ui();
  app()._append_files({scratch.write_file("p/a.pdf", "x")});
  tk().call({app().log_text, "delete", "1.0", "end"});
  tk().call({app().start_btn, "invoke"});
  EXPECT_THAT(dialogs.calls,
              ElementsAre(DialogCall{"warning", "Velloran", std::string(engine::msg::DWG_OUTPUT_NOT_SUPPORTED)}));
  EXPECT_FALSE(app().state.running);
  EXPECT_THAT(log_lines(), IsEmpty());
  EXPECT_EQ(state_of(app().stop_btn), "disabled");

  // With DXF output the same job starts.
  app().import_output_format_var->set(IMPORT_OUTPUT_FORMATS[1]);
  start();
  wait_done();
  EXPECT_THAT(log_lines(), Contains(StartsWith("成功输出：")));
}

TEST_F(EngineWindowTest, AutoFallsBackToTheEngineWhenNoAutoCADAnswers) {
  build_with_empty_log(false);
  app()._append_files({scratch.write_file("d/a.dxf", "x"), scratch.write_file("d/b.dxf", "x")});
  tk().call({app().log_text, "delete", "1.0", "end"});
  start();
  wait_done();
  const auto lines = log_lines();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[1], "正在连接 AutoCAD...");
  EXPECT_EQ(lines[2], "未连接到 AutoCAD，改用内置引擎。");
  EXPECT_THAT(lines[3], AllOf(StartsWith("无法连接 AutoCAD。\n"), HasSubstr("【建议排查】")));
  EXPECT_EQ(lines.back(), "全部完成：成功 2，失败 0");
  EXPECT_EQ(tk().call({app().progress, "cget", "-value"}), "2");
  EXPECT_EQ(app().status_var->get(), "完成：成功 2，失败 0");
}

// "自动" with DWG output and AutoCAD out of reach: one warning box that says
// how to choose DXF here, and no file started.
TEST_F(EngineWindowTest, AutoWithDwgOutputAndNoAutoCADWarnsOnce) {
  build_with_empty_log(false);
  app().mode_var->set(MODE_PDF_TO_CAD);
  app()._apply_mode_ui();
  app()._append_files({scratch.write_file("p/a.pdf", "x"), scratch.write_file("p/b.pdf", "x")});
  start();
  wait_done();
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].kind, "warning");
  EXPECT_THAT(dialogs.calls[0].text, AllOf(HasSubstr("只能输出 DXF"), HasSubstr("“输出格式”改为“DXF（实验）”")));
  EXPECT_THAT(gate->converted, IsEmpty());
  EXPECT_THAT(log_lines(), Not(Contains(StartsWith("[1/2]"))));
  EXPECT_EQ(state_of(app().start_btn), "normal");
}

// One name in two folders: by default the second is refused before the job
// starts; with "保留子文件夹结构" each keeps its folder under the output folder.
TEST_F(EngineWindowTest, MirrorCheckBoxKeepsSubfolders) {
  build_with_empty_log(false);
  const std::string check = find_widget(".", "-text", "保留子文件夹结构");
  ASSERT_FALSE(check.empty());
  EXPECT_EQ(tk().call({"winfo", "class", check}), "TCheckbutton");
  EXPECT_EQ(tk().call({tk().call({"winfo", "parent", tk().call({"winfo", "parent", check})}), "cget", "-text"}),
            "输出目录");
  app()._append_files({scratch.write_file("d/一号楼/平面图.dxf", "x"), scratch.write_file("d/二号楼/平面图.dxf", "x")});
  app().output_dir_var->set(scratch.sub("out"));
  tk().call({app().log_text, "delete", "1.0", "end"});
  start();
  wait_done();
  EXPECT_THAT(log_lines(), Contains("注意：有 1 个文件的输出文件与列表中更靠前的文件重名，这些文件不转换。"));
  EXPECT_EQ(gate->converted.size(), 1u);

  tk().call({check, "invoke"});
  EXPECT_TRUE(app().mirror_var->get());
  start();
  wait_done();
  EXPECT_EQ(app().status_var->get(), "完成：成功 2，失败 0");
  EXPECT_TRUE(platform::is_nonempty_file(scratch.sub("out/一号楼/平面图.pdf")));
  EXPECT_TRUE(platform::is_nonempty_file(scratch.sub("out/二号楼/平面图.pdf")));
}

// The connection report is logged in full once per program run.
TEST_F(EngineWindowTest, ConnectionReportOncePerRun) {
  build_with_empty_log(false);
  app()._append_files({scratch.write_file("d/a.dxf", "x")});
  for (int run = 0; run < 2; ++run) {
    tk().call({app().log_text, "delete", "1.0", "end"});
    start();
    wait_done();
    std::size_t reports = 0;
    for (const auto& l : log_lines()) reports += l.starts_with("无法连接 AutoCAD。") ? 1 : 0;
    EXPECT_EQ(reports, run == 0 ? 1u : 0u) << "run " << run;
    EXPECT_THAT(log_lines(), Contains("未连接到 AutoCAD，改用内置引擎。"));
  }
}

TEST_F(EngineWindowTest, StopButtonEndsTheJobAfterTheFileInProgress) {
  build_with_empty_log(false);
  EXPECT_EQ(state_of(app().stop_btn), "disabled");
  EXPECT_EQ(tk().call({app().stop_btn, "cget", "-text"}), "停止");
  app().engine_var->set(job::ENGINE_BUILTIN);
  gate->hold = {"a.dxf"};
  app()._append_files(
      {scratch.write_file("d/a.dxf", "x"), scratch.write_file("d/b.dxf", "x"), scratch.write_file("d/c.dxf", "x")});
  start();
  EXPECT_EQ(state_of(app().stop_btn), "normal");
  EXPECT_EQ(state_of(app().start_btn), "disabled");
  ASSERT_TRUE(pump_until([&] { return gate->held() == 1; }));
  tk().call({app().stop_btn, "invoke"});
  gate->open();
  wait_done();
  EXPECT_THAT(gate->converted, ElementsAre("a.dxf"));
  EXPECT_EQ(log_lines().back(), "已停止：成功 1，失败 0，未处理 2");
  EXPECT_EQ(state_of(app().stop_btn), "disabled");
  EXPECT_EQ(state_of(app().start_btn), "normal");
}

TEST_F(EngineWindowTest, ClosingDuringAJobStopsItAndTheEndWaitsForIt) {
  build_with_empty_log(false);
  app().engine_var->set(job::ENGINE_BUILTIN);
  gate->hold = {"a.dxf"};
  app()._append_files({scratch.write_file("d/a.dxf", "x"), scratch.write_file("d/b.dxf", "x")});
  start();
  ASSERT_TRUE(pump_until([&] { return gate->held() == 1; }));
  tk().eval_fixed("eval [wm protocol . WM_DELETE_WINDOW]");
  EXPECT_FALSE(tk().main_window_exists());
  // Held: the end's wait gives up at its bound.
  EXPECT_FALSE(app()._wait_for_job_end(std::chrono::milliseconds(0)));
  gate->open();
  EXPECT_TRUE(app()._wait_for_job_end(std::chrono::seconds(30)));
  EXPECT_THAT(gate->converted, ElementsAre("a.dxf"));  // the second file was never started
}

TEST_F(EngineWindowTest, TheChoiceIsSavedAfterOverwriteAndRestoredWhenKnown) {
  struct Case {
    const char* stored;  // the shared section's text in the file
    std::string shown;
  };
  const std::vector<Case> cases = {
      {R"({"overwrite": false, "engine": "内置引擎（无需 AutoCAD）"})", "内置引擎（无需 AutoCAD）"},
      {R"({"overwrite": false, "engine": "AutoCAD"})", "AutoCAD"},
      {R"({"overwrite": false, "engine": "GPU"})", "自动（优先 AutoCAD）"},
      {R"({"overwrite": false, "engine": 3})", "自动（优先 AutoCAD）"},
      {R"({"overwrite": false})", "自动（优先 AutoCAD）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    scratch.write_file("bin/" + std::string(SETTINGS_FILE_NAME), std::string(R"({"shared": )") + c.stored + "}");
    app_.reset();
    interp_ = tk::Interp::create();
    build(false);
    EXPECT_EQ(app().engine_var->get(), c.shown);
    EXPECT_FALSE(app().overwrite_var->get());
    app()._save_settings();
    const json shared = json::parse(read_file(settings_path()))["shared"];
    std::vector<std::string> keys;
    for (const auto& [k, v] : shared.items()) keys.push_back(k);
    EXPECT_THAT(keys, ElementsAre("hide_autocad", "close_each_drawing", "overwrite", "engine", "mirror_subfolders"));
    EXPECT_EQ(shared["engine"], c.shown);
  }
}

// The built-in engine itself behind the window: a drawing with Chinese
// text to PDF, then that PDF back to a drawing, in folders with Chinese
// names, as a user without AutoCAD would run them.
class RealEngineWindowTest : public WindowTest {};

TEST_F(RealEngineWindowTest, BuiltinEngineConvertsADrawingAndThePdfBack) {
  if (!job::have_builtin_engine()) GTEST_SKIP() << "this build has no built-in engine";
  build_with_empty_log(false);
  app().engine_var->set(job::ENGINE_BUILTIN);
  const std::string dxf = scratch.write_file(
      "图纸/平面图.dxf",
      "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1024\n0\nENDSEC\n"
      "0\nSECTION\n2\nENTITIES\n"
      "0\nLINE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n100\n21\n50\n31\n0\n"
      "0\nTEXT\n8\n0\n10\n10\n20\n20\n30\n0\n40\n5\n1\n一层平面图 Plan\n"
      "0\nENDSEC\n0\nEOF\n");
  app()._append_files({dxf});
  app().output_dir_var->set(scratch.sub("输出"));
  tk().call({app().log_text, "delete", "1.0", "end"});
  tk().call({app().start_btn, "invoke"});
  ASSERT_TRUE(pump_until([&] { return !app().state.running; })) << "the job did not finish";
  ASSERT_EQ(log_lines().back(), "全部完成：成功 1，失败 0") << log_text_raw();
  const std::string pdf = files::join_path(scratch.sub("输出"), "平面图.pdf", files::native_path_style());
  ASSERT_TRUE(platform::is_regular_file(pdf));
  EXPECT_THAT(read_file(pdf), StartsWith("%PDF-"));

  // The PDF back to a drawing.
  app().mode_var->set(MODE_PDF_TO_CAD);
  app()._apply_mode_ui();
  app().import_output_format_var->set(IMPORT_OUTPUT_FORMATS[1]);
  app().clear_files(false);
  app()._append_files({pdf});
  app().output_dir_var->set(scratch.sub("输出"));
  tk().call({app().log_text, "delete", "1.0", "end"});
  tk().call({app().start_btn, "invoke"});
  ASSERT_TRUE(pump_until([&] { return !app().state.running; })) << "the job did not finish";
  ASSERT_EQ(log_lines().back(), "全部完成：成功 1，失败 0") << log_text_raw();
  const std::string back = files::join_path(scratch.sub("输出"), "平面图.dxf", files::native_path_style());
  ASSERT_TRUE(platform::is_regular_file(back));
  const std::string text = read_file(back);
  EXPECT_THAT(text, HasSubstr("ENTITIES"));
  EXPECT_THAT(text, HasSubstr("一层平面图"));
}

// A frames job in the window, merged: two drawings of framed sheets become
// one PDF named after the output folder, inside it, one page per frame.
TEST_F(RealEngineWindowTest, FramesOfSeveralDrawingsMergeIntoOnePdf) {
  if (!job::have_builtin_engine()) GTEST_SKIP() << "this build has no built-in engine";
  build_with_empty_log(false);
  app().engine_var->set(job::ENGINE_BUILTIN);
  // Two A3 frames (a block named 图框) side by side, a text in each.
  const auto sheets = [](const std::string& a, const std::string& b) {
    return "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1024\n0\nENDSEC\n"
           "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nA3图框\n70\n0\n10\n0\n20\n0\n"
           "0\nLWPOLYLINE\n8\n0\n90\n4\n70\n1\n10\n0\n20\n0\n10\n420\n20\n0\n10\n420\n20\n297\n10\n0\n20\n297\n"
           "0\nENDBLK\n8\n0\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
           "0\nINSERT\n8\n0\n2\nA3图框\n10\n0\n20\n0\n0\nINSERT\n8\n0\n2\nA3图框\n10\n500\n20\n0\n"
           "0\nTEXT\n8\n0\n10\n50\n20\n100\n40\n10\n1\n" + a + "\n0\nTEXT\n8\n0\n10\n550\n20\n100\n40\n10\n1\n" + b +
           "\n0\nENDSEC\n0\nEOF\n";
  };
  const std::string one = scratch.write_file("图纸/一号楼.dxf", sheets("一层", "二层"));
  const std::string two = scratch.write_file("图纸/二号楼.dxf", sheets("三层", "四层"));
  app()._append_files({one, two});
  app().output_dir_var->set(scratch.sub("图纸_PDF"));
  app().plot_area_var->set(std::string(PLOT_AREAS[3]));
  app().merge_pdf_var->set(true);
  tk().call({app().start_btn, "invoke"});
  ASSERT_TRUE(pump_until([&] { return !app().state.running; })) << "the job did not finish";
  const std::string merged = files::join_path(scratch.sub("图纸_PDF"), "图纸_PDF.pdf", files::native_path_style());
  EXPECT_THAT(log_lines(), Contains("成功输出：" + merged + "（共 4 页）")) << log_text_raw();
  ASSERT_EQ(log_lines().back(), "全部完成：成功 2，失败 0") << log_text_raw();
  ASSERT_TRUE(platform::is_regular_file(merged));
  // Nothing else is left in the output folder.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(std::filesystem::u8path(scratch.sub("图纸_PDF")))) ++entries;
  EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace velloran::test
