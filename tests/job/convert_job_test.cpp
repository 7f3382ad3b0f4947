// The batch job against a recording converter: which converter each engine
// choice reaches, the messages of the engine path, files converted at once,
// and stopping. AutoCAD is the scripted double in the stand-in COM client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <thread>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

#include "app/constants.h"
#include "app/messages.h"
#include "app/worker_message.h"
#include "engine/errors.h"
#include "engine/messages.h"
#include "files/paths.h"
#include "job/convert_job.h"
#include "job/engine_converter.h"
#include "platform/fs.h"
#include "platform/in_memory_registry.h"
#include "platform/table_com_client.h"
#include "support/scripted_autocad.h"
#include "support/temp_dir.h"

namespace velloran::job {
namespace {

using ::testing::AllOf;
using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

void write_at(const std::string& path, const std::string& content) {
  const std::filesystem::path p(std::u8string(path.begin(), path.end()));
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << content;
}

// Records every file it is given. A file whose name is in `fail` throws; a
// file in `block` waits until release(); every other file gets its target
// written.
class FakeConverter final : public FileConverter {
 public:
  struct Script {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> sources;
    std::set<std::string> fail, block, explained;
    bool released = false;
    std::size_t in_progress = 0, most_at_once = 0;

    void release() {
      std::lock_guard g(mutex);
      released = true;
      changed.notify_all();
    }
    // Waits (bounded, so a broken job fails the test instead of hanging it)
    // until `n` files are inside convert at the same time.
    bool wait_in_progress(std::size_t n) {
      std::unique_lock g(mutex);
      return changed.wait_for(g, std::chrono::seconds(30), [&] { return in_progress >= n; });
    }
  };

  FakeConverter(std::shared_ptr<Script> script, std::size_t parallel) : s_(std::move(script)), parallel_(parallel) {}

  void convert(const std::string& source, const std::string& target) override {
    const std::string name = files::final_name(source, files::native_path_style());
    std::unique_lock g(s_->mutex);
    s_->sources.push_back(source);
    ++s_->in_progress;
    s_->most_at_once = std::max(s_->most_at_once, s_->in_progress);
    s_->changed.notify_all();
    if (s_->block.count(name)) s_->changed.wait(g, [&] { return s_->released; });
    --s_->in_progress;
    if (s_->fail.count(name)) throw std::runtime_error("坏图纸：" + name);
    if (s_->explained.count(name)) throw engine::ConversionError("图纸中没有可打印的对象。");
    g.unlock();
    platform::create_directories(files::parent_path(target, files::native_path_style()));
    write_at(target, "ok");
  }
  std::size_t max_parallel() const override { return parallel_; }

 private:
  std::shared_ptr<Script> s_;
  std::size_t parallel_;
};

class ConvertJobTest : public ::testing::Test {
 protected:
  ConvertJobTest() : script(std::make_shared<FakeConverter::Script>()) {}

  JobSeams seams() {
    return JobSeams{com, registry, clock, [this](std::string_view mode, const JobOptions&, const EngineRun& run) {
                      engine_modes.emplace_back(mode);
                      return std::make_unique<FakeConverter>(script, run.jobs);
                    }};
  }
  CADToPDFOptions plot_options(bool overwrite = true) {
    return CADToPDFOptions{std::string(DEFAULT_PLOTTER), std::string(DEFAULT_PAPER), true, "monochrome.ctb", true,
                           true, true, false, true, overwrite, scratch.sub("out")};
  }
  PDFToCADOptions import_options(std::string format) {
    return PDFToCADOptions{std::move(format), 1, "0,0", 1.0, 0, std::string(LAYER_MODES[0]), false, true, true,
                           scratch.sub("out")};
  }
  std::vector<std::string> sources(std::initializer_list<const char*> names) {
    std::vector<std::string> paths;
    for (const char* n : names) paths.push_back(scratch.write_file(std::string("in/") + n, "x"));
    return paths;
  }
  std::string target(const std::string& name) {
    return files::join_path(scratch.sub("out"), name, files::native_path_style());
  }
  void run(EngineChoice engine, std::vector<std::string> files, std::size_t jobs = 1,
           std::optional<JobOptions> options = std::nullopt, std::string mirror_root = {},
           std::function<void(JobRequest&)> adjust = {}) {
    const bool import = options && std::holds_alternative<PDFToCADOptions>(*options);
    JobRequest request{std::string(import ? MODE_PDF_TO_CAD : MODE_CAD_TO_PDF), std::move(files),
                       options ? *options : plot_options(), engine, EngineRun{.jobs = jobs}};
    request.mirror_root = std::move(mirror_root);
    if (adjust) adjust(request);
    PostingObserver observer([this](std::string_view kind, std::string_view payload) {
      std::lock_guard g(posted_mutex);
      posted.push_back(WorkerMessage{std::string(kind), std::string(payload)});
    });
    run_convert_job(request, seams(), control, observer);
  }
  std::vector<std::string> of_kind(std::string_view kind) {
    std::vector<std::string> out;
    for (const auto& m : posted)
      if (m.kind == kind) out.push_back(m.payload);
    return out;
  }
  std::vector<std::string> logs_without_traces() {
    std::vector<std::string> out;
    for (const auto& m : posted) {
      if (m.kind != MSG_LOG) continue;
      if (!out.empty() && out.back().starts_with(msg::FILE_FAILED)) {
        out.push_back("<trace>");
        continue;
      }
      out.push_back(m.payload);
    }
    return out;
  }

  test::TempDir scratch;
  platform::TableComClient com;
  platform::InMemoryRegistry registry;
  platform::VirtualClock clock;
  test::ScriptedAutocad acad;
  std::shared_ptr<FakeConverter::Script> script;
  std::vector<std::string> engine_modes;
  JobControl control;
  std::mutex posted_mutex;
  std::vector<WorkerMessage> posted;
};

TEST_F(ConvertJobTest, BuiltinEngineNeverConnectsAndWritesTheSameLinesAsAutoCAD) {
  acad.write_output_on("Plot.PlotToFile", 64);
  com.register_progid("AutoCAD.Application", acad.factory());
  script->fail = {"b.dxf"};
  const auto files = sources({"a.dxf", "b.dxf", "c.dxf"});
  run(EngineChoice::Builtin, files);

  EXPECT_THAT(acad.calls(), IsEmpty());  // not even a connection
  EXPECT_THAT(engine_modes, ElementsAre(std::string(MODE_CAD_TO_PDF)));
  EXPECT_THAT(logs_without_traces(),
              ElementsAre("使用内置引擎转换，同时处理 1 个文件。", "[1/3] " + files[0], "成功输出：" + target("a.pdf"),
                          "[2/3] " + files[1], "失败：" + files[1] + "\n原因：坏图纸：b.dxf", "<trace>",
                          "[3/3] " + files[2], "成功输出：" + target("c.pdf"), "全部完成：成功 2，失败 1"));
  EXPECT_THAT(of_kind(MSG_PROGRESS), ElementsAre("1", "2", "3"));
  EXPECT_THAT(of_kind(MSG_STATUS), ElementsAre("正在处理：a.dxf (1/3)", "正在处理：b.dxf (2/3)",
                                               "正在处理：c.dxf (3/3)", "完成：成功 2，失败 1"));
  EXPECT_EQ(posted.back(), (WorkerMessage{"done", ""}));
  EXPECT_TRUE(control.finished());
  EXPECT_TRUE(platform::is_nonempty_file(target("c.pdf")));
}

TEST_F(ConvertJobTest, EachEngineChoiceReachesItsConverter) {
  struct Case {
    const char* name;
    EngineChoice engine;
    bool autocad_present;
    bool engine_used;
    bool autocad_used;
    std::vector<std::string> first_lines;  // report lines shortened to their start
  };
  const std::vector<Case> cases = {
      {"auto, AutoCAD present", EngineChoice::Auto, true, false, true,
       {"正在连接 AutoCAD...", "AutoCAD 连接成功。"}},
      {"auto, no AutoCAD: falls back", EngineChoice::Auto, false, true, false,
       {"正在连接 AutoCAD...", "未连接到 AutoCAD，改用内置引擎。", "无法连接 AutoCAD。",
        "使用内置引擎转换，同时处理 1 个文件。"}},
      {"AutoCAD, no AutoCAD: job interrupted", EngineChoice::AutoCAD, false, false, false,
       {"正在连接 AutoCAD...", "任务中断：无法连接 AutoCAD。"}},
      {"AutoCAD present", EngineChoice::AutoCAD, true, false, true, {"正在连接 AutoCAD...", "AutoCAD 连接成功。"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    posted.clear();
    engine_modes.clear();
    script->sources.clear();
    acad.clear_calls();
    acad.write_output_on("Plot.PlotToFile", 64);
    if (c.autocad_present) {
      com.register_progid("AutoCAD.Application", acad.factory());
    } else {
      com.unregister_progid("AutoCAD.Application");
    }
    JobControl fresh;
    run(c.engine, sources({"a.dxf"}));
    std::vector<std::string> lines;
    for (const auto& l : of_kind(MSG_LOG)) {
      lines.push_back(l.substr(0, l.find('\n')));
      if (lines.size() == c.first_lines.size()) break;
    }
    EXPECT_EQ(lines, c.first_lines);
    EXPECT_EQ(!engine_modes.empty(), c.engine_used);
    EXPECT_EQ(acad.count("Plot.PlotToFile") > 0, c.autocad_used);
    EXPECT_EQ(posted.back().kind, "done");
  }
}

TEST_F(ConvertJobTest, FallbackReportIsOneLogEntry) {
  run(EngineChoice::Auto, sources({"a.dxf"}));
  const auto logs = of_kind(MSG_LOG);
  ASSERT_GE(logs.size(), 3u);
  EXPECT_THAT(logs[2], AllOf(StartsWith("无法连接 AutoCAD。"), HasSubstr("【尝试过的 COM ProgID】"),
                             HasSubstr("【建议排查】")));
  EXPECT_EQ(of_kind(MSG_STATUS).back(), "完成：成功 1，失败 0");
}

// The report is logged in full the first time the fallback happens in a
// program run, then only the fallback line; a caller may leave it out.
TEST_F(ConvertJobTest, FallbackReportOncePerRun) {
  const auto shown = std::make_shared<std::atomic<bool>>(false);
  const auto once = [&](JobRequest& r) { r.fallback_report_shown = shown; };
  const auto report_lines = [&] {
    std::size_t n = 0;
    for (const auto& l : of_kind(MSG_LOG)) n += l.starts_with("无法连接 AutoCAD。") ? 1 : 0;
    return n;
  };
  const auto files = sources({"a.dxf"});
  run(EngineChoice::Auto, files, 1, std::nullopt, {}, once);
  EXPECT_EQ(report_lines(), 1u);
  posted.clear();
  run(EngineChoice::Auto, files, 1, std::nullopt, {}, once);
  EXPECT_EQ(report_lines(), 0u);
  EXPECT_THAT(of_kind(MSG_LOG), Contains("未连接到 AutoCAD，改用内置引擎。"));
  posted.clear();
  run(EngineChoice::Auto, files, 1, std::nullopt, {}, [](JobRequest& r) { r.fallback_report = false; });
  EXPECT_EQ(report_lines(), 0u);
  EXPECT_EQ(of_kind(MSG_LOG).back(), "全部完成：成功 1，失败 0");
}

// "自动" with DWG output and no AutoCAD: no file is started; one warning
// says that only DXF can be written without AutoCAD, and how to choose it.
TEST_F(ConvertJobTest, AutoWithDwgOutputAndNoAutocadStopsBeforeTheFirstFile) {
  const auto files = std::vector<std::string>{scratch.write_file("in/a.pdf", "x"), scratch.write_file("in/b.pdf", "x")};
  PDFToCADOptions o = import_options("DWG");
  run(EngineChoice::Auto, files, 1, JobOptions(o));
  EXPECT_THAT(engine_modes, IsEmpty());
  EXPECT_THAT(of_kind(MSG_PROGRESS), IsEmpty());
  const auto warnings = of_kind(MSG_WARNING);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_THAT(warnings[0], AllOf(HasSubstr("只能输出 DXF"), HasSubstr("“输出格式”改为“DXF（实验）”")));
  EXPECT_THAT(of_kind(MSG_LOG), ElementsAre("正在连接 AutoCAD...", warnings[0]));
  EXPECT_EQ(posted.back(), (WorkerMessage{"done", ""}));
  EXPECT_TRUE(control.finished());

  // DXF output falls back to the engine as before.
  posted.clear();
  run(EngineChoice::Auto, files, 1, JobOptions(import_options("DXF")));
  EXPECT_THAT(engine_modes, ElementsAre(std::string(MODE_PDF_TO_CAD)));
  EXPECT_THAT(of_kind(MSG_WARNING), IsEmpty());
}

TEST_F(ConvertJobTest, EngineConvertsSeveralFilesAtOnceAndKeepsEachFilesLinesTogether) {
  script->block = {"a.dxf", "b.dxf"};
  script->fail = {"b.dxf"};
  const auto files = sources({"a.dxf", "b.dxf", "c.dxf", "d.dxf"});
  std::thread releaser([&] {
    // Both blocked files are in progress together before either may end.
    EXPECT_TRUE(script->wait_in_progress(2));
    script->release();
  });
  run(EngineChoice::Builtin, files, 2);
  releaser.join();

  EXPECT_EQ(script->most_at_once, 2u);
  EXPECT_THAT(of_kind(MSG_PROGRESS), ElementsAre("1", "2", "3", "4"));
  // Every "[i/n]" line is followed directly by its own outcome.
  const auto logs = of_kind(MSG_LOG);
  std::size_t per_file = 0;
  for (std::size_t i = 0; i < logs.size(); ++i) {
    if (!logs[i].starts_with("[")) continue;
    ++per_file;
    ASSERT_LT(i + 1, logs.size());
    const std::string source = logs[i].substr(logs[i].find("] ") + 2);
    const std::string stem = files::name_stem(files::final_name(source, files::native_path_style()));
    EXPECT_THAT(logs[i + 1], AnyOf(HasSubstr(source), HasSubstr(stem + ".pdf"))) << logs[i];
  }
  EXPECT_EQ(per_file, 4u);
  EXPECT_EQ(logs.back(), "全部完成：成功 3，失败 1");
}

TEST_F(ConvertJobTest, StopEndsAfterTheFileInProgress) {
  script->block = {"a.dxf"};
  const auto files = sources({"a.dxf", "b.dxf", "c.dxf"});
  std::thread stopper([&] {
    EXPECT_TRUE(script->wait_in_progress(1));
    control.request_stop();
    script->release();
  });
  run(EngineChoice::Builtin, files);
  stopper.join();

  EXPECT_THAT(script->sources, ElementsAre(files[0]));
  EXPECT_EQ(of_kind(MSG_LOG).back(), "已停止：成功 1，失败 0，未处理 2");
  EXPECT_EQ(of_kind(MSG_STATUS).back(), "已停止：成功 1，失败 0，未处理 2");
  EXPECT_THAT(of_kind(MSG_PROGRESS), ElementsAre("1"));
  EXPECT_EQ(posted.back().kind, "done");
  EXPECT_TRUE(control.finished());
}

TEST_F(ConvertJobTest, ExistingTargetIsSkippedWithoutReachingTheEngine) {
  const auto files = sources({"a.dxf", "b.dxf"});
  write_at(target("a.pdf"), "old");
  run(EngineChoice::Builtin, files, 1, JobOptions(plot_options(false)));
  EXPECT_THAT(script->sources, ElementsAre(files[1]));
  EXPECT_THAT(of_kind(MSG_LOG), Contains("跳过（已存在）：" + target("a.pdf")));
  EXPECT_EQ(of_kind(MSG_LOG).back(), "全部完成：成功 2，失败 0");
}

// Sources whose targets would be one file: a name in two folders, and a DWG
// and a DXF of one name side by side. Without mirroring both pairs collide;
// with it only the side-by-side pair does. The later source of a pair is
// never converted, on either engine.
TEST_F(ConvertJobTest, NoTargetIsWrittenTwice) {
  struct Case {
    const char* name;
    EngineChoice engine;
    bool mirror;
    std::vector<std::string> written;  // relative to the output folder
    std::vector<std::size_t> refused;  // indexes of sources not converted
  };
  const auto sep = std::string(1, files::native_path_style() == files::PathStyle::Windows ? '\\' : '/');
  const std::vector<Case> cases = {
      {"engine, flat", EngineChoice::Builtin, false, {"平面图.pdf", "x.pdf"}, {1, 3}},
      {"engine, mirrored", EngineChoice::Builtin, true,
       {"一号楼" + sep + "平面图.pdf", "二号楼" + sep + "平面图.pdf", "一号楼" + sep + "x.pdf"}, {3}},
      {"AutoCAD, flat", EngineChoice::AutoCAD, false, {"平面图.pdf", "x.pdf"}, {1, 3}},
      {"AutoCAD, mirrored", EngineChoice::AutoCAD, true,
       {"一号楼" + sep + "平面图.pdf", "二号楼" + sep + "平面图.pdf", "一号楼" + sep + "x.pdf"}, {3}},
  };
  com.register_progid("AutoCAD.Application", acad.factory());
  const auto files = sources({"一号楼/平面图.dxf", "二号楼/平面图.DXF", "一号楼/x.dwg", "一号楼/x.dxf"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(platform::to_fs_path(scratch.sub("out")));
    posted.clear();
    script->sources.clear();
    acad.clear_calls();
    acad.write_output_on("Plot.PlotToFile", 64);
    run(c.engine, files, 2, std::nullopt, c.mirror ? scratch.sub("in") : std::string());

    const auto logs = of_kind(MSG_LOG);
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(logs.front(), "注意：有 " + std::to_string(c.refused.size()) +
                                " 个文件的输出文件与列表中更靠前的文件重名，这些文件不转换。");
    std::vector<std::string> written;
    for (const auto& l : logs) {
      if (l.starts_with("成功输出：")) written.push_back(l.substr(std::string("成功输出：").size()));
    }
    std::vector<std::string> expected;
    for (const auto& w : c.written) expected.push_back(target(w));
    EXPECT_THAT(written, ::testing::UnorderedElementsAreArray(expected));
    for (const auto& t : expected) EXPECT_TRUE(platform::is_nonempty_file(t)) << t;
    const std::size_t converted = c.engine == EngineChoice::Builtin
                                      ? script->sources.size()
                                      : static_cast<std::size_t>(acad.count("Plot.PlotToFile"));
    EXPECT_EQ(converted, c.written.size());
    for (const std::size_t i : c.refused) {
      const std::size_t first = i == 1 ? 0 : 2;
      const std::string line = "失败：" + files[i] + "\n原因：输出文件与 " + files[first] + " 的输出重名，未转换。";
      const auto at = std::find(logs.begin(), logs.end(), line);
      ASSERT_NE(at, logs.end()) << line;
      // Explained in its message: no stack trace follows.
      ASSERT_NE(at + 1, logs.end());
      EXPECT_TRUE((at + 1)->starts_with("[") || (at + 1)->starts_with("全部完成")) << *(at + 1);
    }
    EXPECT_EQ(logs.back(), "全部完成：成功 " + std::to_string(c.written.size()) + "，失败 " +
                               std::to_string(c.refused.size()));
  }
}

// A failure the engine explains in its message is logged without a stack
// trace; an unexpected fault and AutoCAD's failures keep theirs.
TEST_F(ConvertJobTest, StackTracesOnlyForUnexplainedFailures) {
  script->explained = {"a.dxf"};
  script->fail = {"b.dxf"};
  const auto files = sources({"a.dxf", "b.dxf"});
  run(EngineChoice::Builtin, files);
  const auto logs = of_kind(MSG_LOG);
  const auto at_a = std::find(logs.begin(), logs.end(), "失败：" + files[0] + "\n原因：图纸中没有可打印的对象。");
  ASSERT_NE(at_a, logs.end());
  EXPECT_EQ(*(at_a + 1), "[2/2] " + files[1]);
  const auto at_b = std::find(logs.begin(), logs.end(), "失败：" + files[1] + "\n原因：坏图纸：b.dxf");
  ASSERT_NE(at_b, logs.end());
  ASSERT_NE(at_b + 1, logs.end());
  EXPECT_NE(*(at_b + 1), "全部完成：成功 0，失败 2");  // the trace comes first
  EXPECT_EQ(logs.back(), "全部完成：成功 0，失败 2");
}

TEST(JobControlTest, WaitEndsAtTheBoundOrAtTheEnd) {
  JobControl control;
  EXPECT_FALSE(control.wait_finished(std::chrono::milliseconds(0)));
  control.mark_finished();
  EXPECT_TRUE(control.wait_finished(std::chrono::milliseconds(0)));
}

// ---- The engine's options, from the window's records ----

PDFToCADOptions import_record(std::string insertion, std::string layer_mode, std::string format = "DXF") {
  return PDFToCADOptions{std::move(format), 2, std::move(insertion), 2.5, -90, std::move(layer_mode), false, true,
                         true, "."};
}

TEST(EngineOptionsTest, ImportOptionsFollowTheWindowsRecord) {
  struct Case {
    std::string insertion;
    std::string layer_mode;
    double x, y;
    engine::pdfin::LayerMode mode;
  };
  const std::vector<Case> cases = {
      {"0,0", std::string(LAYER_MODES[0]), 0, 0, engine::pdfin::LayerMode::PdfLayers},
      {" 10 , -2.5e1 ", std::string(LAYER_MODES[1]), 10, -25, engine::pdfin::LayerMode::Current},
      {"１２,3", std::string(LAYER_MODES[2]), 12, 3, engine::pdfin::LayerMode::ObjectLayers},
      {"1_000,0", "未知的策略", 1000, 0, engine::pdfin::LayerMode::PdfLayers},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.insertion);
    const auto o = import_options_for(import_record(c.insertion, c.layer_mode));
    EXPECT_EQ(o.page, 2);
    EXPECT_DOUBLE_EQ(o.insert_x, c.x);
    EXPECT_DOUBLE_EQ(o.insert_y, c.y);
    EXPECT_DOUBLE_EQ(o.scale, 2.5);
    EXPECT_DOUBLE_EQ(o.rotation_deg, -90);
    EXPECT_EQ(o.layer_mode, c.mode);
  }
  for (const char* bad : {"a,b", "1,", ",2", "1 2"}) {
    EXPECT_THROW(import_options_for(import_record(bad, "")), std::invalid_argument) << bad;
  }
  // A page beyond any document reaches the reader whole, to be named in its
  // message, never cut to another number.
  auto huge = import_record("0,0", "");
  huge.page_number = std::int64_t{1} << 40;
  EXPECT_EQ(import_options_for(huge).page, std::int64_t{1} << 40);
}

TEST(EngineOptionsTest, PlotOptionsFollowTheWindowsRecord) {
  const CADToPDFOptions record{"DWG To PDF.pc3", "ISO_A3_(297.00_x_420.00_MM)", true, "acad.ctb", false, true,
                               false, false, true, true, "."};
  const auto p = plot_options_for(record);
  EXPECT_EQ(p.paper_name, "ISO_A3_(297.00_x_420.00_MM)");
  EXPECT_EQ(p.plot_style, "acad.ctb");
  EXPECT_FALSE(p.center);
  EXPECT_TRUE(p.fit);
  EXPECT_FALSE(p.lineweights);
  // "黑白输出" reaches the engine's plot.
  EXPECT_TRUE(p.monochrome);
}

// The real engine behind the seam: only what does not depend on how well it
// converts.
TEST(EngineConverterTest, RefusesWhatTheEngineCannotWrite) {
  test::TempDir scratch;
  const std::string pdf = scratch.write_file("a.pdf", "%PDF-1.4\n");
  auto dwg_out = make_engine_converter(MODE_PDF_TO_CAD, JobOptions(import_record("0,0", "", "DWG")), EngineRun{.jobs = 3});
  EXPECT_EQ(dwg_out->max_parallel(), 3u);
  try {
    dwg_out->convert(pdf, scratch.sub("a.dwg"));
    ADD_FAILURE() << "a DWG target was accepted";
  } catch (const std::exception& e) {
    EXPECT_EQ(e.what(), have_builtin_engine() ? std::string(engine::msg::DWG_OUTPUT_NOT_SUPPORTED)
                                              : std::string(msg::NO_BUILTIN_ENGINE));
  }
  EXPECT_FALSE(platform::path_exists(scratch.sub("a.dwg")));
}

TEST(EngineConverterTest, WholeJobOnTheRealEngine) {
  test::TempDir scratch;
  const std::string dwg = scratch.write_file("in/plan.dwg", "AC1032");
  const std::string dxf = scratch.write_file("in/site.dxf", "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n"
                                                            "100\n21\n50\n0\nENDSEC\n0\nEOF\n");
  platform::TableComClient com;
  platform::InMemoryRegistry registry;
  platform::VirtualClock clock;
  JobControl control;
  std::vector<std::string> logs;
  PostingObserver observer([&](std::string_view kind, std::string_view payload) {
    if (kind == MSG_LOG) logs.emplace_back(payload);
  });
  const CADToPDFOptions options{"DWG To PDF.pc3", std::string(DEFAULT_PAPER), true, "monochrome.ctb", true, true,
                                true, false, true, true, scratch.sub("out")};
  run_convert_job(JobRequest{std::string(MODE_CAD_TO_PDF), {dwg, dxf}, options, EngineChoice::Builtin, 2},
                  JobSeams{com, registry, clock}, control, observer);
  // The drawing is no real DWG: the engine's reader refuses it.
  const std::string dwg_reason = have_builtin_engine() ? std::string(engine::msg::DWG_READ_FAILED)
                                                       : std::string(msg::NO_BUILTIN_ENGINE);
  EXPECT_THAT(logs, Contains(StartsWith("失败：" + dwg + "\n原因：" + dwg_reason)));
  const std::string dxf_target = files::join_path(scratch.sub("out"), "site.pdf", files::native_path_style());
  const bool written = std::find(logs.begin(), logs.end(), "成功输出：" + dxf_target) != logs.end();
  const bool failed = std::any_of(logs.begin(), logs.end(),
                                  [&](const std::string& l) { return l.starts_with("失败：" + dxf + "\n原因："); });
  EXPECT_NE(written, failed) << "site.dxf needs exactly one outcome";
  EXPECT_EQ(written, platform::is_nonempty_file(dxf_target));
  EXPECT_EQ(logs.back(), written ? "全部完成：成功 1，失败 1" : "全部完成：成功 0，失败 2");
}

// A converted file that left something out says so on the line after its
// success, and still counts as converted; an engine failure keeps its code,
// text and detail apart.
TEST(EngineConverterTest, WhatWasLeftOutFollowsTheSuccessLine) {
  if (!have_builtin_engine()) GTEST_SKIP() << "no built-in engine in this build";
  struct Capture final : JobObserver {
    std::vector<FileResult> results;
    std::vector<std::string> logs;
    void job_line(std::string_view) override {}
    void file_started(std::size_t, std::size_t, const std::string&) override {}
    void file_finished(const FileResult& r, std::size_t) override {
      results.push_back(r);
      for (const auto& e : file_log_entries(r)) logs.push_back(e);
    }
    void job_finished(const JobCounts& c) override { counts = c; }
    void job_failed(std::string_view, std::string_view) override {}
    void done() override {}
    JobCounts counts;
  } observer;
  test::TempDir scratch;
  const std::string dxf = scratch.write_file(
      "in/site.dxf",
      "0\nSECTION\n2\nENTITIES\n0\nHELIX\n8\n0\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n100\n21\n50\n"
      "0\nACAD_PROXY_ENTITY\n8\n0\n0\nHELIX\n8\n0\n0\nENDSEC\n0\nEOF\n");
  const std::string bad = scratch.write_file("in/bad.dxf", "no drawing here\n");
  platform::TableComClient com;
  platform::InMemoryRegistry registry;
  platform::VirtualClock clock;
  JobControl control;
  const CADToPDFOptions options{"DWG To PDF.pc3", std::string(DEFAULT_PAPER), true, "monochrome.ctb", true, true,
                                true, false, true, true, scratch.sub("out")};
  run_convert_job(JobRequest{std::string(MODE_CAD_TO_PDF), {dxf, bad}, options, EngineChoice::Builtin, 1},
                  JobSeams{com, registry, clock}, control, observer);
  ASSERT_EQ(observer.results.size(), 2u);
  const FileResult& ok = observer.results[0];
  EXPECT_EQ(ok.status, FileStatus::Converted);
  ASSERT_GE(observer.logs.size(), 3u);
  EXPECT_EQ(observer.logs[1], "成功输出：" + ok.target);
  EXPECT_EQ(observer.logs[2], "未绘制：HELIX 2 个，代理对象 1 个。");
  ASSERT_EQ(ok.notes.warnings.size(), 2u);
  EXPECT_EQ(ok.notes.warnings[0].kind, "entity.HELIX");
  EXPECT_EQ(ok.notes.warnings[0].count, 2u);
  EXPECT_EQ(ok.notes.warnings[1].kind, "proxy");
  EXPECT_EQ(ok.notes.warnings[1].label, "代理对象");
  EXPECT_EQ(observer.counts.succeeded, 1u);

  const FileResult& failed = observer.results[1];
  EXPECT_EQ(failed.status, FileStatus::Failed);
  EXPECT_EQ(failed.error_code, "not_a_drawing");
  EXPECT_EQ(failed.error_text, failed.message);
  EXPECT_EQ(failed.error_detail, "");
  EXPECT_TRUE(failed.notes.summary.empty());
}

}  // namespace
}  // namespace velloran::job
