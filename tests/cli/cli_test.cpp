// velloran-cli as a user runs it: the real program in a child process, on
// cases whose outcome does not depend on how well the engine converts.
#ifndef _WIN32
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "engine/messages.h"
#include "job/engine_converter.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace velloran::test {
namespace {

using ::testing::AllOf;
using ::testing::Eq;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::IsEmpty;
using ::testing::Not;

using CliRun = ProgramRun;

// velloran-cli (or `program`) in `dir`, with `env` added to the environment.
CliRun run_cli(const std::string& dir, std::vector<std::string> args, std::map<std::string, std::string> env = {},
               const std::string& program = VELLORAN_CLI_PATH) {
  return run_program(program, dir, std::move(args), {.env = std::move(env)});
}

std::set<std::string> entries_of(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) names.insert(e.path().string());
  return names;
}

class CliTest : public ::testing::Test {
 protected:
  CliRun cli(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    return run_cli(scratch.path(), std::move(args), std::move(env));
  }
  TempDir scratch;
};

TEST_F(CliTest, RefusedUsageExitsWithTwoAndWritesNothing) {
  scratch.write_file("a.dxf", "x");
  scratch.write_file("a.pdf", "x");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--to", "svg", "a.dxf"}, "--to"},
      {{"--engine", "fast", "a.dxf"}, "--engine"},
      {{"--area", "sheets", "a.dxf"}, "--area"},
      {{"--to", "dxf", "--merge", "all.pdf", "a.pdf"}, "--merge"},
      {{"--bogus", "a.dxf"}, "--bogus"},
      {{}, "请给出要转换的文件或文件夹"},
      {{"a.dxf", "-o"}, "缺少取值"},
      {{"--paper", "Letter", "a.dxf"}, "Letter"},
      {{"--style", "x.ctb", "a.dxf"}, "--style"},
      {{"--jobs", "0", "a.dxf"}, "--jobs"},
      {{"--max-seconds", "0", "a.dxf"}, "--max-seconds"},
      {{"--max-seconds", "1.5", "a.dxf"}, "--max-seconds"},
      {{"--max-memory", "512K", "a.dxf"}, "--max-memory"},
      {{"--max-memory", "2T", "a.dxf"}, "--max-memory"},
      {{"--max-memory", "-1G", "a.dxf"}, "--max-memory"},
      {{"--confine=1", "a.dxf"}, "--confine"},
      {{"--json=yes", "a.dxf"}, "--json"},
      {{"--to", "dxf", "--page", "0", "a.pdf"}, "导入页码必须是大于 0 的整数。"},
      {{"--to", "dxf", "--page", "2", "--scale", "-2", "a.pdf"}, "缩放倍数必须是大于 0 的数字。"},
      {{"--to", "dxf", "--rotation", "abc", "a.pdf"}, "旋转角度必须是数字。"},
      {{"--to", "dxf", "--insert", "1 2", "a.pdf"}, "插入点请按 x,y 形式填写，例如：0,0"},
      {{"--to", "dxf", "--layers", "all", "a.pdf"}, "--layers"},
      {{"--orientation", "sideways", "a.dxf"}, "--orientation"},
      {{"--plot-scale", "1/100", "a.dxf"}, "打印比例必须是 1:100 这样的形式。"},
      {{"--to", "dwg", "--engine", "builtin", "a.pdf"}, std::string(engine::msg::DWG_OUTPUT_NOT_SUPPORTED)},
      {{"--to", "dxf", "--engine", "builtin", "--insert", "x,y", "a.pdf"}, "插入点请按 x,y 形式填写，例如：0,0"},
      {{"-o", " ", "a.dxf"}, "请先确认输出目录。"},
  };
  const auto before = entries_of(scratch.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CliRun r = cli(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.out, IsEmpty());
    EXPECT_THAT(r.err, HasSubstr(c.message));
  }
  EXPECT_EQ(entries_of(scratch.path()), before);
}

TEST_F(CliTest, HelpAndVersion) {
  const CliRun help = cli({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("--skip-existing"));
  const CliRun version = cli({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_THAT(version.out, HasSubstr("velloran-cli v1.1"));
}

TEST_F(CliTest, EachSourceGetsOneLineAndTheSummaryComesLast) {
  scratch.write_file("in/a.dxf", "x");
  scratch.write_file("in/b.pdf", "x");
  scratch.write_file("out/a.pdf", "old");
  const CliRun r = cli({"--engine", "builtin", "--skip-existing", "-o", "out", "in/a.dxf", "in/b.pdf", "in/gone.dxf"});
  // Sources that never reach the job (another mode's, missing) come first.
  EXPECT_THAT(r.lines(), ElementsAre("跳过（不是当前模式的文件）：in/b.pdf", "失败：in/gone.dxf 原因：找不到该路径。",
                                     "跳过（已存在）：out/a.pdf", "全部完成：成功 2，失败 1"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(scratch.sub("out/a.pdf")), "old");

  const CliRun ok = cli({"--engine", "builtin", "--skip-existing", "-o", "out", "in/a.dxf", "in/b.pdf"});
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.lines().back(), "全部完成：成功 2，失败 0");
}

TEST_F(CliTest, JsonGivesOneObjectPerSource) {
  scratch.write_file("in/a.dxf", "x");
  scratch.write_file("in/b.pdf", "x");
  scratch.write_file("out/a.pdf", "old");
  const CliRun r =
      cli({"--json", "--engine", "builtin", "--skip-existing", "-o", "out", "in/a.dxf", "in/b.pdf", "in/gone.dxf"});
  EXPECT_EQ(r.status, 1);
  const auto lines = r.lines();
  ASSERT_EQ(lines.size(), 3u) << r.out;
  std::vector<std::string> statuses;
  for (const auto& line : lines) {
    const auto o = nlohmann::ordered_json::parse(line);
    std::vector<std::string> keys;
    for (const auto& [k, v] : o.items()) keys.push_back(k);
    EXPECT_THAT(keys, ElementsAre("source", "target", "status", "message", "milliseconds"));
    EXPECT_TRUE(o["milliseconds"].is_number_integer());
    statuses.push_back(o["status"]);
  }
  EXPECT_THAT(statuses, ElementsAre("skipped", "failed", "skipped"));
  EXPECT_EQ(nlohmann::ordered_json::parse(lines[1])["message"], "找不到该路径。");
  EXPECT_EQ(nlohmann::ordered_json::parse(lines[2])["target"], "out/a.pdf");
  EXPECT_THAT(r.err, HasSubstr("全部完成：成功 2，失败 1"));
}

// A drawing converted with something left out: one line after the success
// line, `warnings` in the JSON, and it still counts as converted. An engine
// failure carries its code, text and detail in the JSON.
TEST_F(CliTest, WhatWasLeftOutFollowsTheSuccessAndTheJsonCarriesIt) {
  if (!job::have_builtin_engine()) GTEST_SKIP() << "no built-in engine in this build";
  scratch.write_file("in/a.dxf",
                     "0\nSECTION\n2\nENTITIES\n0\nHELIX\n8\n0\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n100\n21\n50\n"
                     "0\nACAD_PROXY_ENTITY\n8\n0\n0\nHELIX\n8\n0\n0\nENDSEC\n0\nEOF\n");
  scratch.write_file("in/b.dxf", "no drawing here\n");
  const CliRun text = cli({"--engine", "builtin", "-o", "out", "in/a.dxf"});
  EXPECT_EQ(text.status, 0);
  EXPECT_THAT(text.lines(), ElementsAre("成功输出：out/a.pdf", "未绘制：HELIX 2 个，代理对象 1 个。",
                                        "全部完成：成功 1，失败 0"));

  const CliRun json = cli({"--json", "--engine", "builtin", "-o", "out", "in/a.dxf", "in/b.dxf"});
  EXPECT_EQ(json.status, 1);
  auto lines = json.lines();
  ASSERT_EQ(lines.size(), 2u) << json.out;
  // Files converted at once report as they finish: a.dxf first by name.
  if (nlohmann::ordered_json::parse(lines[0])["target"] != "out/a.pdf") std::swap(lines[0], lines[1]);
  const auto ok = nlohmann::ordered_json::parse(lines[0]);
  EXPECT_EQ(ok["status"], "ok");
  EXPECT_EQ(ok["warnings"], nlohmann::ordered_json::parse(
                                R"([{"kind":"entity.HELIX","count":2,"label":"HELIX"},)"
                                R"({"kind":"proxy","count":1,"label":"代理对象"}])"));
  const auto failed = nlohmann::ordered_json::parse(lines[1]);
  EXPECT_EQ(failed["status"], "failed");
  EXPECT_FALSE(failed.contains("warnings"));
  EXPECT_EQ(failed["error"]["code"], "not_a_drawing");
  EXPECT_EQ(failed["error"]["text"], failed["message"]);
  EXPECT_EQ(failed["error"]["detail"], "");
}

TEST_F(CliTest, FoldersAreScannedOnceAndTheDefaultOutputFolderFollowsTheFirstFile) {
  scratch.write_file("in/plan.dwg", "AC1032");
  scratch.write_file("in/sub/site.dwg", "AC1032");
  scratch.write_file("in/sub/note.pdf", "x");
  const CliRun r = cli({"--engine", "builtin", "--jobs", "1", "in", "in"});
  // Neither file is a real drawing: the reader refuses both.
  const std::string reason(engine::msg::DWG_READ_FAILED);
  EXPECT_THAT(r.lines(), ElementsAre(StartsWith("失败：" + scratch.sub("in/plan.dwg") + " 原因：" + reason),
                                     StartsWith("失败：" + scratch.sub("in/sub/site.dwg") + " 原因：" + reason),
                                     "全部完成：成功 0，失败 2"));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(std::filesystem::is_directory(scratch.sub("in/in_PDF")));
}

// A name in two folders: without --mirror the second never reaches the
// engine; with it, each keeps its folder under the output folder.
TEST_F(CliTest, CollidingTargetsAndMirroring) {
  scratch.write_file("in/一号楼/平面图.dxf", "x");
  scratch.write_file("in/二号楼/平面图.dxf", "x");
  const std::string first = scratch.sub("in/一号楼/平面图.dxf");
  const std::string second = scratch.sub("in/二号楼/平面图.dxf");
  const std::string read_failed(engine::msg::DXF_READ_FAILED);

  const CliRun flat = cli({"--engine", "builtin", "--jobs", "1", "-o", "out", "in/一号楼/平面图.dxf", "in/二号楼/平面图.dxf"});
  EXPECT_THAT(flat.err, HasSubstr("注意：有 1 个文件的输出文件与列表中更靠前的文件重名，这些文件不转换。"));
  EXPECT_THAT(flat.lines(), ElementsAre(StartsWith("失败：" + first + " 原因：" + read_failed),
                                        "失败：" + second + " 原因：输出文件与 " + first + " 的输出重名，未转换。",
                                        "全部完成：成功 0，失败 2"));

  const CliRun mirrored = cli({"--engine", "builtin", "--jobs", "1", "--mirror", "in", "-o", "out", "in/一号楼/平面图.dxf",
                                "in/二号楼/平面图.dxf"});
  EXPECT_THAT(mirrored.err, Not(HasSubstr("重名")));
  EXPECT_THAT(mirrored.lines(), ElementsAre(StartsWith("失败：" + first + " 原因：" + read_failed),
                                            StartsWith("失败：" + second + " 原因：" + read_failed),
                                            "全部完成：成功 0，失败 2"));
  // The folders of the targets were made for the files.
  EXPECT_TRUE(std::filesystem::is_directory(scratch.sub("out/一号楼")));
  EXPECT_TRUE(std::filesystem::is_directory(scratch.sub("out/二号楼")));
}

// A line drawing the engine plots, in the simplest DXF there is.
constexpr const char* kLineDxf =
    "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n100\n21\n50\n31\n0\n0\nENDSEC\n0\nEOF\n";

// What a script is told: nothing to convert, folders and files the system
// refuses (in Chinese, with the path and the system's reason, and no
// summary that reads like a finished job).
TEST_F(CliTest, ScriptsAreToldWhatWentWrong) {
  scratch.make_dir("empty");
  const CliRun nothing = cli({"--engine", "builtin", "empty"});
  EXPECT_EQ(nothing.status, 1);
  EXPECT_THAT(nothing.out, IsEmpty());
  EXPECT_EQ(nothing.err, "没有找到可转换的文件。\n");

  scratch.write_file("in/a.dxf", kLineDxf);
  const CliRun folder = cli({"--engine", "builtin", "-o", "in/a.dxf/out", "in/a.dxf"});
  EXPECT_EQ(folder.status, 1);
  EXPECT_THAT(folder.err, HasSubstr("任务中断：创建输出目录失败：in/a.dxf/out（"));
  EXPECT_THAT(folder.err, Not(HasSubstr("filesystem error")));
  EXPECT_THAT(folder.out, Not(HasSubstr("全部完成")));

  // A target the system will not replace (a folder stands there).
  scratch.make_dir("out/a.pdf");
  const CliRun write = cli({"--engine", "builtin", "-o", "out", "in/a.dxf"});
  EXPECT_EQ(write.status, 1);
  EXPECT_THAT(write.out, HasSubstr("原因：无法写入输出文件：out/a.pdf（"));
  EXPECT_TRUE(std::filesystem::is_directory(scratch.sub("out/a.pdf")));
}

// A budget set for the job ends the file that passes it, with the bound in
// its message, and the batch goes on.
TEST_F(CliTest, TheJobsBudgetEndsTheFileThatPassesItAndTheBatchGoesOn) {
  if (!job::have_builtin_engine()) GTEST_SKIP() << "no built-in engine in this build";
  scratch.write_file("in/a.dxf", kLineDxf);
  // 100 KB of text holds some 10 MB while it is shaped.
  scratch.write_file("in/b.dxf", "0\nSECTION\n2\nENTITIES\n0\nMTEXT\n8\n0\n10\n0\n20\n0\n40\n2.5\n1\n" +
                                     std::string(100'000, 'A') + "\n0\nENDSEC\n0\nEOF\n");
  const CliRun r = cli({"--engine", "builtin", "--jobs", "1", "--max-memory", "2M", "--max-seconds", "60", "-o", "out",
                        "in/a.dxf", "in/b.dxf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("成功输出：out/a.pdf"));
  EXPECT_THAT(r.out, HasSubstr("失败：" + scratch.sub("in/b.dxf") + " 原因：文件过于复杂：超出内存上限（2 MB），已停止转换。"));
  EXPECT_FALSE(std::filesystem::exists(scratch.sub("out/b.pdf")));
  const CliRun json = cli({"--engine", "builtin", "--json", "--max-memory", "2M", "-o", "out", "in/b.dxf"});
  EXPECT_THAT(json.out, HasSubstr("\"code\":\"too_complex\""));
}

// "自动" with DWG output and no AutoCAD (none on this machine): one message
// saying how to get DXF, exit status 2, nothing converted.
TEST_F(CliTest, AutoWithDwgOutputAndNoAutocadIsRefused) {
  scratch.write_file("a.pdf", "%PDF-1.4\n");
  const CliRun r = cli({"--to", "dwg", "a.pdf"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.out, IsEmpty());
  EXPECT_THAT(r.err, AllOf(HasSubstr("只能输出 DXF"), HasSubstr("--to dxf")));
  EXPECT_THAT(r.err, Not(HasSubstr("【建议排查】")));
}

// "--monochrome" prints a red line black whatever the table; without it
// acad.ctb keeps the red.
TEST_F(CliTest, MonochromePrintsEveryPenBlack) {
  scratch.write_file("red.dxf",
                     "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n62\n1\n10\n0\n20\n0\n30\n0\n11\n100\n21\n50\n31\n0\n"
                     "0\nENDSEC\n0\nEOF\n");
  const auto red_in = [&](const std::string& pdf) {
    // Uncompressed by qpdf's command line, which reads what viewers read.
    const std::string plain = scratch.sub("plain.pdf");
    if (run_cli(scratch.path(), {"--qdf", "--object-streams=disable", pdf, plain}, {}, "/usr/bin/qpdf").status != 0) {
      return std::string("qpdf failed");
    }
    return read_file(plain).find("1 0 0 RG") != std::string::npos ? std::string("red") : std::string("not red");
  };
  ASSERT_EQ(cli({"--engine", "builtin", "--style", "acad.ctb", "-o", "colour", "red.dxf"}).status, 0);
  ASSERT_EQ(cli({"--engine", "builtin", "--style", "acad.ctb", "--monochrome", "-o", "black", "red.dxf"}).status, 0);
  EXPECT_EQ(red_in(scratch.sub("colour/red.pdf")), "red");
  EXPECT_EQ(red_in(scratch.sub("black/red.pdf")), "not red");
}

// The sheet turns for a wide drawing under the default "auto", and as asked
// otherwise (the line drawing is twice as wide as tall).
TEST_F(CliTest, TheSheetTurnsForTheDrawing) {
  scratch.write_file("wide.dxf", kLineDxf);
  const auto media_box = [&](const std::string& pdf) {
    const std::string plain = scratch.sub("plain.pdf");
    if (run_cli(scratch.path(), {"--qdf", "--object-streams=disable", pdf, plain}, {}, "/usr/bin/qpdf").status != 0) {
      return std::string("qpdf failed");
    }
    const std::string text = read_file(plain);
    const std::size_t at = text.find("/MediaBox [");
    if (at == std::string::npos) return std::string("none");
    // The numbers with one space between them, however qpdf lays them out.
    std::istringstream numbers(text.substr(at + 11, text.find(']', at) - at - 11));
    std::string box, n;
    while (numbers >> n) box += (box.empty() ? "" : " ") + n;
    return box;
  };
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "0 0 841.89 595.276"},
      {{"--orientation", "landscape"}, "0 0 841.89 595.276"},
      {{"--orientation", "portrait"}, "0 0 595.276 841.89"},
  };
  for (const auto& [options, box] : cases) {
    std::vector<std::string> args = {"--engine", "builtin", "-o", "out"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("wide.dxf");
    ASSERT_EQ(cli(args).status, 0);
    EXPECT_EQ(media_box(scratch.sub("out/wide.pdf")), box) << (options.empty() ? "auto" : options[1]);
  }
}

// One page with one line, its cross-reference table left for the reader to
// rebuild.
constexpr const char* kLinePdf =
    "%PDF-1.4\n1 0 obj <</Type/Catalog/Pages 2 0 R>> endobj\n2 0 obj <</Type/Pages/Kids[3 0 R]/Count 1>> endobj\n"
    "3 0 obj <</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents 4 0 R>> endobj\n"
    "4 0 obj <</Length 17>> stream\n0 0 m 100 100 l S\nendstream endobj\ntrailer <</Root 1 0 R>>\n%%EOF\n";

// The PDF reader (qpdf, GnuTLS) is a module beside the program, loaded on
// the first PDF: a drawing plotted to PDF never maps it. The dynamic
// loader's own trace (LD_DEBUG) tells what was loaded.
TEST_F(CliTest, ThePdfReaderIsLoadedOnlyForPdfs) {
  scratch.write_file("a.dxf", kLineDxf);
  scratch.write_file("b.pdf", kLinePdf);
  const CliRun plot = cli({"--engine", "builtin", "-o", "out", "a.dxf"}, {{"LD_DEBUG", "libs"}});
  EXPECT_EQ(plot.status, 0) << plot.out << plot.err;
  EXPECT_THAT(plot.err, Not(HasSubstr("libqpdf")));
  EXPECT_THAT(plot.err, Not(HasSubstr("velloran-pdfin")));
  const CliRun import = cli({"--engine", "builtin", "--to", "dxf", "-o", "out", "b.pdf"}, {{"LD_DEBUG", "libs"}});
  EXPECT_EQ(import.status, 0) << import.out << import.err;
  EXPECT_THAT(import.err, AllOf(HasSubstr("velloran-pdfin.so"), HasSubstr("libqpdf")));
  EXPECT_THAT(read_file(scratch.sub("out/b.dxf")), HasSubstr("LINE"));

  // A program whose module is missing says so for each PDF, in its own
  // words, and still plots drawings.
  namespace fs = std::filesystem;
  scratch.make_dir("alone");
  const fs::path copy = scratch.sub("alone/velloran-cli");
  std::error_code ec;
  fs::create_hard_link(VELLORAN_CLI_PATH, copy, ec);
  if (ec) fs::copy_file(VELLORAN_CLI_PATH, copy);
  const CliRun missing = run_cli(scratch.path(), {"--json", "--engine", "builtin", "--to", "dxf", "-o", "out2", "b.pdf"},
                                 {}, copy.string());
  EXPECT_EQ(missing.status, 1);
  const auto lines = missing.lines();
  ASSERT_FALSE(lines.empty()) << missing.err;
  const auto file = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(file["error"]["code"], "missing_component") << lines[0];
  EXPECT_THAT(file["error"]["text"].get<std::string>(), Eq(std::string(engine::msg::PDF_MODULE_UNUSABLE)));
  const CliRun still = run_cli(scratch.path(), {"--engine", "builtin", "-o", "out2", "a.dxf"}, {}, copy.string());
  EXPECT_EQ(still.status, 0) << still.out << still.err;
}

// A drawing with two sheets (one line each) besides model space: each
// sheet's page setup plots its layout on A4.
std::string two_sheet_dxf() {
  std::string d = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1021\n9\n$TILEMODE\n70\n0\n0\nENDSEC\n"
                  "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nBLOCK_RECORD\n"
                  "0\nBLOCK_RECORD\n5\n1A\n2\n*Model_Space\n0\nBLOCK_RECORD\n5\n1B\n2\n*Paper_Space\n"
                  "0\nBLOCK_RECORD\n5\n1C\n2\n*Paper_Space0\n0\nENDTAB\n0\nENDSEC\n"
                  "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\n*Paper_Space0\n70\n0\n10\n0\n20\n0\n"
                  "0\nLINE\n8\n0\n10\n10\n20\n10\n11\n100\n21\n100\n0\nENDBLK\n8\n0\n0\nENDSEC\n"
                  "0\nSECTION\n2\nENTITIES\n0\nLINE\n67\n1\n8\n0\n10\n20\n20\n20\n11\n150\n21\n40\n"
                  "0\nLINE\n8\n0\n10\n0\n20\n0\n11\n1000\n21\n500\n0\nENDSEC\n0\nSECTION\n2\nOBJECTS\n";
  const char* layouts[][3] = {{"Model", "0", "1A"}, {"首页", "1", "1B"}, {"Detail", "2", "1C"}};
  for (const auto& l : layouts) {
    d += std::string("0\nLAYOUT\n100\nAcDbPlotSettings\n4\nISO_A4_(210.00_x_297.00_MM)\n40\n7.5\n41\n20\n42\n7.5\n"
                     "43\n20\n44\n210\n45\n297\n70\n16\n72\n1\n74\n5\n75\n16\n147\n1\n100\nAcDbLayout\n1\n") +
         l[0] + "\n71\n" + l[1] + "\n330\n" + l[2] + "\n";
  }
  return d + "0\nENDSEC\n0\nEOF\n";
}

// Every layout is a page; the whole batch can go into one PDF, each
// drawing a bookmark with its pages beneath, written once at the end with
// nothing else left beside it.
TEST_F(CliTest, EveryLayoutIsAPageAndTheBatchMergesIntoOnePdf) {
  if (!job::have_builtin_engine()) GTEST_SKIP() << "no built-in engine in this build";
  scratch.write_file("in/sheets.dxf", two_sheet_dxf());
  scratch.write_file("in/plain.dxf", kLineDxf);
  const CliRun text = cli({"--engine", "builtin", "--area", "layouts", "-o", "out", "in/sheets.dxf"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_THAT(text.lines(), ElementsAre("成功输出：out/sheets.pdf（共 2 页）", "全部完成：成功 1，失败 0"));
  const CliRun json = cli({"--json", "--engine", "builtin", "--area", "layouts", "-o", "out", "in/sheets.dxf"});
  ASSERT_EQ(json.lines().size(), 1u) << json.out;
  EXPECT_EQ(nlohmann::ordered_json::parse(json.lines()[0])["pages"], 2);

  const CliRun merged = cli({"--engine", "builtin", "--jobs", "2", "--area", "layouts", "--merge", "book/all.pdf",
                             "-o", "out", "in/sheets.dxf", "in/plain.dxf", "in/gone.dxf"});
  EXPECT_EQ(merged.status, 1) << merged.err;
  const std::string target = (std::filesystem::path(scratch.path()) / "book" / "all.pdf").string();
  EXPECT_THAT(merged.out, HasSubstr("已转换，将合并到：" + target));
  EXPECT_THAT(merged.out, HasSubstr("成功输出：" + target + "（共 3 页）"));
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(scratch.sub("book"))) names.insert(e.path().filename().string());
  EXPECT_EQ(names, std::set<std::string>{"all.pdf"});
  // An existing merged file is kept when told to skip: nothing is converted.
  const std::string before = read_file(target);
  const CliRun skipped = cli({"--engine", "builtin", "--skip-existing", "--merge", "book/all.pdf", "-o", "out",
                              "in/plain.dxf"});
  EXPECT_EQ(skipped.status, 0) << skipped.err;
  EXPECT_THAT(skipped.err, HasSubstr("跳过（已存在）：" + target));
  EXPECT_EQ(read_file(target), before);
  if (!std::filesystem::exists("/usr/bin/qpdf")) return;
  const ProgramRun check = run_program("/usr/bin/qpdf", scratch.path(), {"--check", target});
  EXPECT_EQ(check.status, 0) << check.out;
  const ProgramRun outline = run_program("/usr/bin/qpdf", scratch.path(), {"--json=2", "--json-key=outlines", target});
  const auto items = nlohmann::json::parse(outline.out)["outlines"];
  ASSERT_EQ(items.size(), 2u) << outline.out;
  EXPECT_EQ(items[0]["title"], "sheets");
  EXPECT_EQ(items[1]["title"], "plain");
  ASSERT_EQ(items[0]["kids"].size(), 2u);
  EXPECT_EQ(items[0]["kids"][0]["title"], "首页");
  EXPECT_EQ(items[0]["kids"][1]["title"], "Detail");
}

TEST_F(CliTest, ConnectionReportOnlyWithVerbose) {
  scratch.write_file("a.dxf", kLineDxf);
  const CliRun quiet = cli({"-o", "out", "a.dxf"});
  EXPECT_THAT(quiet.err, HasSubstr("未连接到 AutoCAD，改用内置引擎。"));
  EXPECT_THAT(quiet.err, Not(HasSubstr("【建议排查】")));
  const CliRun verbose = cli({"--verbose", "-o", "out", "a.dxf"});
  EXPECT_THAT(verbose.err, HasSubstr("【建议排查】"));
}

}  // namespace
}  // namespace velloran::test
#endif
