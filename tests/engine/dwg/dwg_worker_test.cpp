// DWG conversion through the worker process: a real drawing to PDF, the
// worker's failures (crash, hang, runaway memory, errors) turned into the
// user's message, and mutated drawings that must never bring down the
// caller.
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "engine/convert.h"
#include "engine/dwg/process.h"
#include "engine/dwg/worker.h"
#include "engine/errors.h"
#include "engine/io/files.h"
#include "engine/support/external_tool.h"

namespace velloran::engine::dwg {
namespace {

using testing::ScratchFolder;
using testing::run_tool;
using testing::tool_available;

std::string fixture(const std::string& name) { return std::string(VELLORAN_DWG_FIXTURES) + "/" + name; }

std::string read_file(const std::string& path) {
  std::ifstream in(io::path_of(path), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Wine, which runs the Windows build's tests here, says so through an export
// of its own.
bool under_wine() {
#ifdef _WIN32
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
  return false;
#endif
}

WorkerOptions real_worker() {
  WorkerOptions w;
  w.executable = VELLORAN_DWG_WORKER;
  w.time_limit = std::chrono::seconds(30);
  w.memory_limit_bytes = std::uint64_t{2} << 30;
  return w;
}

// The pages alone, for AutoCAD to plot: the worker reads the drawing and
// reports them instead of writing a PDF.
TEST(DwgWorker, PlansThePagesOfADrawing) {
  plot::PlotOptions layouts;
  layouts.area = plot::PlotArea::Layouts;
  const auto pages = plan_dwg_pages(fixture("blocks.dwg"), layouts, real_worker());
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].layout, "Sheet1");
  EXPECT_EQ(pages[0].title, "Sheet1");
  EXPECT_FALSE(pages[0].window);

  plot::PlotOptions frames;
  frames.area = plot::PlotArea::Frames;
  try {
    plan_dwg_pages(fixture("basic.dwg"), frames, real_worker());
    ADD_FAILURE() << "frames found";
  } catch (const ConversionError& e) {
    EXPECT_EQ(e.code(), ErrorCode::no_frames);
  }
}

TEST(DwgWorker, PlannedPagesSurviveTheirLine) {
  plot::PlannedPage p;
  p.window = true;
  p.box = {-1.5, 2, 42000.25, 29700};
  p.landscape = true;
  p.units_per_mm = 100;
  p.title = "图框 1 总平面图\t(二)";
  p.label = "图框 1";
  const auto back = parse_planned_page(planned_page_line(p));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->window, true);
  EXPECT_EQ(back->box.min_x, -1.5);
  EXPECT_EQ(back->box.max_x, 42000.25);
  EXPECT_EQ(back->box.max_y, 29700);
  EXPECT_EQ(back->units_per_mm, 100);
  EXPECT_EQ(back->title, p.title);
  EXPECT_EQ(back->label, "图框 1");
  EXPECT_FALSE(parse_planned_page("not\ta page"));
}

TEST(DwgWorker, DrawingsBecomePdfsWithTheirText) {
  struct Case {
    const char* fixture;
    const char* text;
  };
  const Case cases[] = {{"basic.dwg", "Hello DWG"}, {"chinese.dwg", "中文标题"}, {"blocks.dwg", "D-101"}};
  ScratchFolder dir;
  for (const Case& c : cases) {
    const std::string target = dir.path(std::string(c.fixture) + ".pdf");
    const WorkerReport r = convert_dwg_to_pdf(fixture(c.fixture), target, plot::PlotOptions{}, real_worker());
    EXPECT_GE(r.read_ms, 0) << c.fixture;
    EXPECT_GE(r.plot_ms, 0) << c.fixture;
    ASSERT_EQ(read_file(target).rfind("%PDF-", 0), 0u) << c.fixture;
    for (const auto& e : std::filesystem::directory_iterator(io::path_of(dir.path(""))))
      EXPECT_NE(e.path().extension(), ".velloran-tmp") << e.path();
    if (tool_available("qpdf")) {
      auto check = run_tool({"qpdf", "--check", target});
      ASSERT_TRUE(check);
      EXPECT_EQ(check->exit_code, 0) << c.fixture << "\n" << check->out;
    }
    if (tool_available("pdftotext")) {
      auto text = run_tool({"pdftotext", "-raw", "-enc", "UTF-8", target, "-"});
      ASSERT_TRUE(text);
      EXPECT_NE(text->out.find(c.text), std::string::npos) << c.fixture << ": " << text->out;
    }
  }
}

// The worker plots the area asked for and says how many pages it wrote:
// the count the file holds.
TEST(DwgWorker, EveryLayoutComesBackAsThePagesTheFileHolds) {
  if (!tool_available("qpdf")) GTEST_SKIP() << "qpdf not installed";
  ScratchFolder dir;
  plot::PlotOptions options;
  options.area = plot::PlotArea::Layouts;
  for (const char* name : {"basic.dwg", "blocks.dwg"}) {
    const std::string target = dir.path(std::string(name) + ".pdf");
    const WorkerReport r = convert_dwg_to_pdf(fixture(name), target, options, real_worker());
    auto pages = run_tool({"qpdf", "--show-npages", target});
    ASSERT_TRUE(pages);
    EXPECT_EQ(std::to_string(r.pages) + "\n", pages->out) << name;
  }
}

TEST(DwgWorker, DrawingOfOnlyThreeDSolidsFailsSayingSo) {
  ScratchFolder dir;
  const std::string target = dir.path("solid3d.pdf");
  try {
    convert_dwg_to_pdf(fixture("solid3d.dwg"), target, plot::PlotOptions{}, real_worker());
    ADD_FAILURE() << "an empty page was reported as success";
  } catch (const ConversionError& e) {
    EXPECT_EQ(std::string(e.what()), "图纸只包含内置引擎无法绘制的三维实体。");
    EXPECT_EQ(e.code(), ErrorCode::only_3d_solids);  // carried from the worker, not read from the text
  }
  EXPECT_FALSE(std::filesystem::exists(io::path_of(target)));
}

// What the worker left out reaches the caller's report, and a failure's
// code, text and detail arrive apart.
TEST(DwgWorker, TheWorkersReportAndCodedFailuresReachTheCaller) {
  ScratchFolder dir;
  WorkerOptions w;
  w.executable = VELLORAN_DWG_FAKE_WORKER;
  w.time_limit = std::chrono::seconds(10);
  {
    Report report;
    report.add(ReportSection::not_drawn, "entity.MESH", "MESH", 1);  // counts add to what the caller has
    const std::string target = dir.path("warn.pdf");
    convert_dwg_to_pdf(dir.write("warn.dwg", "warn"), target, plot::PlotOptions{}, w, &report);
    EXPECT_TRUE(std::filesystem::exists(io::path_of(target)));
    EXPECT_EQ(report.count("entity.MESH"), 3u);
    EXPECT_EQ(report.count(kReportProxy), 5u);
    EXPECT_EQ(report.summary_line(), "未绘制：MESH 3 个，代理对象 5 个。");
  }
  try {
    Report report;
    convert_dwg_to_pdf(dir.write("coded.dwg", "coded"), dir.path("coded.pdf"), plot::PlotOptions{}, w, &report);
    ADD_FAILURE() << "a failure was reported as success";
  } catch (const ConversionError& e) {
    EXPECT_EQ(e.code(), ErrorCode::damaged);
    EXPECT_EQ(e.text(), "DWG 图纸读取失败：图纸已损坏");
    EXPECT_EQ(e.detail(), "错误代码 0x40");
    EXPECT_EQ(std::string(e.what()), "DWG 图纸读取失败：图纸已损坏（错误代码 0x40）");
  }
}

// The lines between worker and caller keep every field whole, tabs, line
// breaks and backslashes included.
TEST(DwgWorker, ReportAndErrorLinesRoundTrip) {
  Report report;
  report.add(ReportSection::not_drawn, "entity.A\tB", "A\tB", 2);
  report.add(ReportSection::damaged, "x", "line\nbreak \\ slash", 1);
  report.add(ReportSection::note, "font.missing", "缺少字体 a.shx，已用 B 代替");
  const Report back = parse_worker_report("noise\n" + worker_report_lines(report) + "velloran-dwg-warning: bad\n");
  ASSERT_EQ(back.entries().size(), report.entries().size());
  for (std::size_t i = 0; i < back.entries().size(); ++i) {
    EXPECT_EQ(back.entries()[i].section, report.entries()[i].section) << i;
    EXPECT_EQ(back.entries()[i].kind, report.entries()[i].kind) << i;
    EXPECT_EQ(back.entries()[i].label, report.entries()[i].label) << i;
    EXPECT_EQ(back.entries()[i].count, report.entries()[i].count) << i;
  }
  const ConversionError sent(ErrorCode::write_failed, "无法写入输出文件：a\tb.pdf", "Permission denied\n");
  const ConversionError got = parse_worker_error(worker_error_line(sent));
  EXPECT_EQ(got.code(), ErrorCode::write_failed);
  EXPECT_EQ(got.text(), sent.text());
  EXPECT_EQ(got.detail(), sent.detail());
  // A line from a worker that does not split its fields is its text alone.
  const ConversionError plain = parse_worker_error("测试失败");
  EXPECT_EQ(plain.code(), ErrorCode::unspecified);
  EXPECT_EQ(std::string(plain.what()), "测试失败");
}

// The stand-in worker misbehaves as its source file says.
TEST(DwgWorker, FailuresOfTheWorkerBecomeClearMessages) {
  struct Case {
    const char* behaviour;
    int time_limit_s;
    const char* message;  // empty: success
  };
  const Case cases[] = {
      {"crash", 10, "DWG 图纸读取失败：读取进程崩溃（信号 11）"},
      {"hang", 1, "文件过于复杂：超出时间上限（1 秒），已停止转换。"},
      {"spin", 1, "文件过于复杂：超出时间上限（1 秒），已停止转换。"},
      {"fail", 10, "测试失败"},
      {"quiet", 10, "DWG 图纸读取失败：读取进程异常退出（代码 1）"},
      {"ok", 10, ""},
  };
  ScratchFolder dir;
  for (const Case& c : cases) {
    const std::string source = dir.write(std::string(c.behaviour) + ".dwg", c.behaviour);
    const std::string target = dir.path(std::string(c.behaviour) + ".pdf");
    WorkerOptions w;
    w.executable = VELLORAN_DWG_FAKE_WORKER;
    w.time_limit = std::chrono::seconds(c.time_limit_s);
    w.memory_limit_bytes = std::uint64_t{256} << 20;
    try {
      const WorkerReport r = convert_dwg_to_pdf(source, target, plot::PlotOptions{}, w);
      EXPECT_STREQ(c.message, "") << c.behaviour << " succeeded";
      EXPECT_DOUBLE_EQ(r.read_ms, 1.5);
      EXPECT_DOUBLE_EQ(r.plot_ms, 2.5);
      EXPECT_DOUBLE_EQ(r.write_ms, 0.5);
    } catch (const ConversionError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.behaviour;
      EXPECT_FALSE(std::filesystem::exists(io::path_of(target))) << c.behaviour;
    }
#ifndef _WIN32
    // Every worker was reaped, however it ended: no zombie is left.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << c.behaviour;
#endif
  }
}

TEST(DwgWorker, RunawayMemoryEndsAtTheLimit) {
  // Wine keeps a job object's memory limit without enforcing it (Windows
  // fails the allocation); the stand-in would stop itself at four times the
  // limit, which proves nothing about ours.
  if (under_wine()) GTEST_SKIP() << "Wine does not enforce a job object's memory limit";
  ScratchFolder dir;
  WorkerOptions w;
  w.executable = VELLORAN_DWG_FAKE_WORKER;
  w.time_limit = std::chrono::seconds(10);
  w.memory_limit_bytes = std::uint64_t{256} << 20;
  const std::string target = dir.path("memory.pdf");
  try {
    convert_dwg_to_pdf(dir.write("memory.dwg", "memory"), target, plot::PlotOptions{}, w);
    ADD_FAILURE() << "runaway memory succeeded";
  } catch (const ConversionError& e) {
    EXPECT_EQ(std::string(e.what()), "文件过于复杂：超出内存上限（256 MB），已停止转换。");
  }
  EXPECT_FALSE(std::filesystem::exists(io::path_of(target)));
}

// A crash reads the same on every system: the signal (on Windows the one
// that matches the exception code the process ended with), no exit code.
TEST(DwgWorker, CrashIsReportedAsTheMatchingSignal) {
  ScratchFolder dir;
  const ChildOutcome out = run_child(
      {VELLORAN_DWG_FAKE_WORKER, "--", dir.write("crash.dwg", "crash"), dir.path("crash.pdf")}, ChildLimits{});
  EXPECT_TRUE(out.started) << out.start_error;
  EXPECT_FALSE(out.timed_out);
  EXPECT_FALSE(out.cpu_limit);
  EXPECT_EQ(out.signal, 11);
  EXPECT_EQ(out.exit_code, -1);
#ifdef _WIN32
  EXPECT_EQ(out.exception_code, 0xC0000005u);
#endif
}

// The processor-time limit ends a child that computes without end, before
// the wall clock would, and is reported as such.
TEST(DwgWorker, ProcessorTimeLimitEndsASpinningChild) {
  // Wine, like for memory, keeps the job object's limit without enforcing it.
  if (under_wine()) GTEST_SKIP() << "Wine does not enforce a job object's processor-time limit";
  ScratchFolder dir;
  ChildLimits limits;
  limits.wall_time = std::chrono::seconds(30);
  limits.cpu_seconds = 1;
  const ChildOutcome out =
      run_child({VELLORAN_DWG_FAKE_WORKER, "--", dir.write("spin.dwg", "spin"), dir.path("spin.pdf")}, limits);
  EXPECT_TRUE(out.started) << out.start_error;
  EXPECT_FALSE(out.timed_out);
  EXPECT_TRUE(out.cpu_limit);
  EXPECT_EQ(out.exit_code, -1);
}

// Each argument reaches the worker as it was, whatever it holds: spaces,
// quotes, backslashes before a quote or at the end, Chinese, nothing.
TEST(DwgWorker, ArgumentsArriveIntact) {
  ScratchFolder dir;
  const std::string source = dir.write("参数 a b.dwg", "args");
  const std::string target = dir.path("目标 x.pdf");
  plot::PlotOptions o;
  o.paper_name = "A3 \"横向\" --fit 1";
  o.plot_style = "a\\\"b\\";
  o.drawing_folder = "";
  o.font_folders = {"字体 \"a\"", "--fit"};
  WorkerOptions w;
  w.executable = VELLORAN_DWG_FAKE_WORKER;
  w.time_limit = std::chrono::seconds(10);
  // The temporary name is the caller's own, different for every call: it
  // is checked apart.
  const std::vector<std::string> args = worker_arguments(w.executable, source, target, o, "TEMP");
  std::string expected;
  for (std::size_t i = 1; i < args.size(); ++i) expected += (i > 1 ? "|" : "") + args[i];
  try {
    convert_dwg_to_pdf(source, target, o, w);
    ADD_FAILURE() << "the stand-in always fails here";
  } catch (const ConversionError& e) {
    std::string got = e.what();
    const std::string before = "|--temp|", after = "|--|";
    const std::size_t from = got.find(before), to = got.find(after);
    ASSERT_NE(from, std::string::npos) << got;
    ASSERT_NE(to, std::string::npos) << got;
    const std::string temp = got.substr(from + before.size(), to - from - before.size());
    EXPECT_EQ(temp.rfind(target + ".", 0), 0u) << temp;
    EXPECT_TRUE(temp.ends_with(".velloran-tmp")) << temp;
    got.replace(from + before.size(), temp.size(), "TEMP");
    EXPECT_EQ(got, expected);
  }
}

TEST(DwgWorker, FontFoldersAndSwitchesReachTheWorker) {
  plot::PlotOptions o;
  o.font_folders = {"/a b", "--fit", "字体"};
  o.monochrome = true;
  o.lineweights = false;
  o.orientation = plot::Orientation::Landscape;
  o.scale_paper_mm = 1;
  o.scale_drawing_units = 1.0 / 3;
  o.area = plot::PlotArea::Frames;
  o.frame_blocks = {"A3图框", "--area"};
  o.frame_layers = {"TK-外框"};
  const std::vector<std::string> args = worker_arguments("w", "s.dwg", "t.pdf", o);
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  std::string source, target;
  plot::PlotOptions back;
  ASSERT_TRUE(parse_worker_arguments(static_cast<int>(argv.size()), argv.data(), source, target, back));
  EXPECT_EQ(back.font_folders, o.font_folders);
  EXPECT_TRUE(back.monochrome);
  EXPECT_FALSE(back.lineweights);
  EXPECT_EQ(back.orientation, plot::Orientation::Landscape);
  EXPECT_EQ(back.scale_drawing_units, 1.0 / 3);  // to the last bit
  EXPECT_EQ(back.area, plot::PlotArea::Frames);
  EXPECT_EQ(back.frame_blocks, o.frame_blocks);
  EXPECT_EQ(back.frame_layers, o.frame_layers);
  EXPECT_EQ(source, "s.dwg");
  EXPECT_EQ(target, "t.pdf");
}

TEST(DwgWorker, WorkerInheritsNoDescriptorOfTheCaller) {
  ScratchFolder dir;
#ifdef _WIN32
  // An inheritable handle, as a library might leave open: the stand-in is
  // told its value and looks for the file behind it.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE held = CreateFileW(io::path_of(dir.write("held.txt", "x")).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                  &inherit, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const std::string source =
      dir.write("fd.dwg", "handle " + std::to_string(reinterpret_cast<std::uintptr_t>(held)));
#else
  // A descriptor without close-on-exec, as a library might leave open.
  const int fd = ::open(dir.write("held.txt", "x").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const std::string source = dir.write("fd.dwg", "fd");
#endif
  WorkerOptions w;
  w.executable = VELLORAN_DWG_FAKE_WORKER;
  w.time_limit = std::chrono::seconds(10);
  try {
    convert_dwg_to_pdf(source, dir.path("fd.pdf"), plot::PlotOptions{}, w);
    ADD_FAILURE() << "the stand-in always fails here";
  } catch (const ConversionError& e) {
    EXPECT_EQ(std::string(e.what()), "fds=0");
  }
#ifdef _WIN32
  CloseHandle(held);
#else
  ::close(fd);
#endif
}

TEST(DwgWorker, MissingWorkerIsReported) {
  ScratchFolder dir;
  WorkerOptions w;
  w.executable = dir.path("no-such-worker");
  try {
    convert_dwg_to_pdf(fixture("basic.dwg"), dir.path("x.pdf"), plot::PlotOptions{}, w);
    ADD_FAILURE() << "converted without a worker";
  } catch (const ConversionError& e) {
    EXPECT_EQ(std::string(e.what()), "DWG 图纸读取失败：找不到 DWG 读取程序：" + w.executable);
  }
}

TEST(DwgWorker, ConvertCadToPdfHandsDwgToTheWorker) {
  // The test program has no worker beside it: the DWG path is taken (no
  // refusal) and reports the missing worker.
  ScratchFolder dir;
  try {
    convert_cad_to_pdf(fixture("basic.dwg"), dir.path("x.pdf"), plot::PlotOptions{});
    ADD_FAILURE() << "no worker beside the tests";
  } catch (const ConversionError& e) {
    EXPECT_NE(std::string(e.what()).find("找不到 DWG 读取程序"), std::string::npos) << e.what();
  }
}

// Byte-mutated copies of the fixtures (fixed seed): each one ends as a PDF
// or as a message, never as a crash or hang of the caller.
TEST(DwgWorker, MutatedDrawingsEndAsPdfOrMessage) {
  ScratchFolder dir;
  std::mt19937 rng(20261216);
  const char* fixtures[] = {"basic.dwg", "chinese.dwg", "blocks.dwg"};
  int converted = 0, refused = 0;
  for (const char* name : fixtures) {
    const std::string original = read_file(fixture(name));
    ASSERT_GT(original.size(), 64u);
    for (int i = 0; i < 70; ++i) {
      std::string bytes = original;
      std::uniform_int_distribution<std::size_t> pos(6, bytes.size() - 1);
      switch (i % 3) {
        case 0:  // a few random bytes
          for (int k = 0; k < 1 + i % 8; ++k) bytes[pos(rng)] = static_cast<char>(rng());
          break;
        case 1:  // a run overwritten
        {
          const std::size_t at = pos(rng);
          for (std::size_t k = at; k < std::min(bytes.size(), at + 16); ++k) bytes[k] = static_cast<char>(rng());
          break;
        }
        default:  // truncated
          bytes.resize(pos(rng));
      }
      const std::string source = dir.write("m.dwg", bytes);
      const std::string target = dir.path("m.pdf");
      WorkerOptions w = real_worker();
      w.time_limit = std::chrono::seconds(20);
      w.memory_limit_bytes = std::uint64_t{1} << 30;
      try {
        convert_dwg_to_pdf(source, target, plot::PlotOptions{}, w);
        EXPECT_EQ(read_file(target).rfind("%PDF-", 0), 0u) << name << " #" << i;
        ++converted;
      } catch (const ConversionError& e) {
        EXPECT_FALSE(std::string(e.what()).empty());
        EXPECT_EQ(std::string(e.what()).find("超出时间上限"), std::string::npos) << name << " #" << i;
        ++refused;
      }
      std::filesystem::remove(io::path_of(target));
    }
  }
  EXPECT_EQ(converted + refused, 210);
  RecordProperty("converted", converted);
  RecordProperty("refused", refused);
  std::printf("mutated drawings: %d converted, %d refused\n", converted, refused);
}

}  // namespace
}  // namespace velloran::engine::dwg
