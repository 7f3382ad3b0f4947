// The plot areas, orientation, scale and monochrome through the scripted
// AutoCAD: the recorded calls of each, and the pages that several-page areas
// merge into one PDF (read back with qpdf).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#ifndef POINTERHOLDER_TRANSITION
// Selects how the qpdf headers treat their older PointerHolder type. It must be defined before the
// first qpdf include, and the guard lets the build define it instead.
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "autocad/autocad_driver.h"
#include "job/autocad_pages.h"
#include "platform/fs.h"
#include "platform/in_memory_registry.h"
#include "platform/table_com_client.h"
#include "support/hooked_clock.h"
#include "support/scripted_autocad.h"
#include "support/temp_dir.h"

namespace velloran::autocad {
namespace {

using Calls = std::vector<std::string>;

// Takes the left list by value and appends the right, so expected call lists can be joined in one
// expression.
Calls operator+(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What a merged PDF holds: each page's text and the top-level bookmarks.
struct PdfContent {
  // For each page, the text between the first '(' and the last ')' of its content stream, which is
  // where the scripted plot puts its description.
  std::vector<std::string> pages;
  // Only top-level outline titles. Nested bookmarks are not read.
  std::vector<std::string> bookmarks;
};

// Pages are read in document order, so merge order is checked along with content. A stream with no
// '(' is kept whole.
PdfContent read_pdf(const std::string& path) {
  QPDF pdf;
  pdf.processFile(path.c_str());
  PdfContent out;
  for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
    Pl_Buffer buffer("contents");
    page.pipeContents(&buffer);
    std::unique_ptr<Buffer> data(buffer.getBuffer());
    const std::string text(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    const auto open = text.find('('), close = text.rfind(')');
    out.pages.push_back(open == std::string::npos ? text : text.substr(open + 1, close - open - 1));
  }
  QPDFOutlineDocumentHelper outlines(pdf);
  for (auto& entry : outlines.getTopLevelOutlines()) out.bookmarks.push_back(entry.getTitle());
  return out;
}

class PlotAreaTest : public testing::Test {
 protected:
  // The scripted AutoCAD writes PDFs when plotting. The real page merger is installed so merged
  // output can be read back. The planner returns the fixture's pages at plot time, so tests fill
  // pages before calling plot. The source drawing is put on disk with 10 bytes.
  PlotAreaTest() {
    options.plotter = "DWG To PDF.pc3";
    options.paper_name = "ISO_A4_(210.00_x_297.00_MM)";
    options.use_monochrome = false;
    options.plot_style = "acad.ctb";
    options.center_plot = true;
    options.scale_to_fit = true;
    options.lineweight = false;
    options.close_each_drawing = true;
    options.overwrite = true;
    autocad.plot_writes_pdf();
    driver.set_page_merger(job::merge_autocad_pages);
    driver.set_page_planner([this](const std::string&, const job::CADToPDFOptions&) { return pages; });
    platform::create_directories(dir.sub("in"));
    test::write_file_of_size(src, 10);
  }

  // The outcome carries the number of merged pages and any notes for the caller.
  PlotOutcome plot() { return driver._plot_single_drawing(*app, src, target, options); }
  std::string plot_failure() {
    try {
      plot();
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }

  // The calls between the system variables and the regeneration or the
  // plot: what is written for each page.
  Calls settings_calls() const {
    Calls out;
    for (const auto& c : autocad.calls()) {
      if (c.rfind("Layout.", 0) == 0 || c.rfind("Layouts.", 0) == 0 || c.rfind("Document.put_ActiveLayout", 0) == 0 ||
          c.rfind("Document.Layouts", 0) == 0 || c.rfind("Document.GetVariable(EXT", 0) == 0 ||
          c.rfind("Plot.", 0) == 0)
        out.push_back(c);
    }
    return out;
  }

  // Sorted file names in the output folder. Tests use it to check that per-page files and stale
  // targets are gone.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(platform::to_fs_path(dir.sub("out")))) {
      out.push_back(platform::from_fs_path(e.path().filename()));
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  test::TempDir dir;
  std::string src = dir.sub("in/frames.dxf");
  // Per-page plots go to this path plus ".N.velloran-page.pdf" and are merged into it. A one-page
  // extents plot goes straight here.
  std::string target = dir.sub("out/frames.pdf");
  job::CADToPDFOptions options{};
  // Left empty for the extents and page-setup plots, which need no planned pages.
  std::vector<PlotPage> pages;
  platform::VirtualClock vclock;
  test::HookedClock clock{vclock};
  platform::TableComClient com;
  platform::InMemoryRegistry registry;
  AutocadDriver driver{com, registry, clock};
  test::ScriptedAutocad autocad;
  std::shared_ptr<AcadApplication> app = autocad.application();
};

// The page is landscape when its window is wider than tall: 0,0 to 420,297 is landscape, while
// 500,0 to 797,420 (297 wide, 420 tall) is not. A units_per_mm of 0 gives no custom scale. The
// title is the label, followed by the given title when one is passed.
PlotPage frame(int n, double x0, double y0, double x1, double y1, double units_per_mm = 0, std::string title = {}) {
  PlotPage p;
  p.window = true;
  p.lower_left = {x0, y0};
  p.upper_right = {x1, y1};
  p.landscape = x1 - x0 > y1 - y0;
  p.units_per_mm = units_per_mm;
  p.label = "图框 " + std::to_string(n);
  p.title = title.empty() ? p.label : p.label + " " + title;
  return p;
}

// ---- "图纸方向", "打印比例", "黑白输出" on the extents plot

struct ExtentsCase {
  const char* name;
  const char* orientation;
  const char* paper;
  // With an empty list, EXTMIN and EXTMAX are never set, so the driver cannot read the extents.
  std::vector<double> extmax;  // EXTMIN is 0,0,0; empty: not readable
  const char* plot_scale;
  bool fit;
  bool monochrome;
  const char* style;
  Calls expected;  // the settings calls
};

// Reuses the plot fixture with one parameter set per case.
class ExtentsOptionsTest : public PlotAreaTest, public testing::WithParamInterface<ExtentsCase> {};

// Each case plots once, straight to the target, after the layout settings that the case expects.
TEST_P(ExtentsOptionsTest, RecordedSettings) {
  const auto& c = GetParam();
  options.orientation = c.orientation;
  options.paper_name = c.paper;
  options.plot_scale = c.plot_scale;
  options.scale_to_fit = c.fit;
  options.use_monochrome = c.monochrome;
  options.plot_style = c.style;
  if (!c.extmax.empty()) {
    autocad.set_point_variable("EXTMIN", {0, 0, 0});
    autocad.set_point_variable("EXTMAX", c.extmax);
  }
  plot();
  Calls expected = c.expected;
  expected.push_back("Plot.PlotToFile(" + target + ", DWG To PDF.pc3)");
  EXPECT_EQ(settings_calls(), expected);
}

// The cases treat A4 as a portrait sheet and A3_WIDE as a wide one.
const char* A4 = "ISO_A4_(210.00_x_297.00_MM)";
const char* A3_WIDE = "ISO_full_bleed_A3_(420.00_x_297.00_MM)";

// Builds the expected extents sequence: optional leading calls, then plotter, paper, centring,
// rotation and plot type 1. The scale calls follow, then the style sheet with lineweights off and
// plot styles on.
Calls extents_calls(const std::string& paper, int rotation, Calls scale, const std::string& style, Calls before = {}) {
  Calls c = before;
  c.insert(c.end(), {"Layout.put_ConfigName(DWG To PDF.pc3)", "Layout.put_CanonicalMediaName(" + paper + ")",
                     "Layout.put_CenterPlot(true)", "Layout.put_PlotRotation(" + std::to_string(rotation) + ")",
                     "Layout.put_PlotType(1)"});
  c.insert(c.end(), scale.begin(), scale.end());
  c.insert(c.end(), {"Layout.put_StyleSheet(" + style + ")", "Layout.put_PlotWithLineweights(false)",
                     "Layout.put_PlotWithPlotStyles(true)"});
  return c;
}

// Fitting uses a standard scale of 0 and ignores the scale text.
const Calls kFit = {"Layout.put_UseStandardScale(true)", "Layout.put_StandardScale(0)"};
// Only the automatic orientation reads the extents.
const Calls kReadExtents = {"Document.GetVariable(EXTMIN)", "Document.GetVariable(EXTMAX)"};

// Rotation is 1 when the wanted direction differs from the paper's. Landscape on A4 turns, while
// landscape on the wide sheet stays. In auto mode, 400 by 100 extents turn A4, 100 by 400 turn the
// wide sheet, and unreadable extents stay. With fit off, "1:100" becomes SetCustomScale(1, 100)
// and "1:1" only switches on the standard scale. Monochrome replaces the style sheet with
// monochrome.ctb.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtentsOptionsTest,
    testing::Values(
        ExtentsCase{"PortraitIsTheUnturnedSheet", "纵向", A4, {}, "1:1", true, false, "acad.ctb",
                    extents_calls(A4, 0, kFit, "acad.ctb")},
        ExtentsCase{"LandscapeTurnsAPortraitPaper", "横向", A4, {}, "1:1", true, false, "acad.ctb",
                    extents_calls(A4, 1, kFit, "acad.ctb")},
        ExtentsCase{"LandscapeKeepsAWidePaper", "横向", A3_WIDE, {}, "1:1", true, false, "acad.ctb",
                    extents_calls(A3_WIDE, 0, kFit, "acad.ctb")},
        ExtentsCase{"AutoWideExtentsTurn", "自动", A4, {400, 100, 0}, "1:1", true, false, "acad.ctb",
                    extents_calls(A4, 1, kFit, "acad.ctb", kReadExtents)},
        ExtentsCase{"AutoTallExtentsStay", "自动", A4, {100, 400, 0}, "1:1", true, false, "acad.ctb",
                    extents_calls(A4, 0, kFit, "acad.ctb", kReadExtents)},
        ExtentsCase{"AutoTallExtentsTurnAWidePaper", "自动", A3_WIDE, {100, 400, 0}, "1:1", true, false, "acad.ctb",
                    extents_calls(A3_WIDE, 1, kFit, "acad.ctb", kReadExtents)},
        ExtentsCase{"AutoUnreadableExtentsStay", "自动", A4, {}, "1:1", true, false, "acad.ctb",
                    extents_calls(A4, 0, kFit, "acad.ctb", kReadExtents)},
        ExtentsCase{"CustomScaleWithFitOff", "纵向", A4, {}, "1:100", false, false, "acad.ctb",
                    extents_calls(A4, 0, {"Layout.put_UseStandardScale(false)", "Layout.SetCustomScale(1, 100)"},
                                  "acad.ctb")},
        ExtentsCase{"TwoToOneScale", "纵向", A4, {}, "2:1", false, false, "acad.ctb",
                    extents_calls(A4, 0, {"Layout.put_UseStandardScale(false)", "Layout.SetCustomScale(2, 1)"},
                                  "acad.ctb")},
        ExtentsCase{"OneToOneStaysAsBefore", "纵向", A4, {}, "1:1", false, false, "acad.ctb",
                    extents_calls(A4, 0, {"Layout.put_UseStandardScale(true)"}, "acad.ctb")},
        ExtentsCase{"ScaleIgnoredWhenFitting", "纵向", A4, {}, "1:100", true, false, "acad.ctb",
                    extents_calls(A4, 0, kFit, "acad.ctb")},
        ExtentsCase{"MonochromeOverridesTheTable", "纵向", A4, {}, "1:1", true, true, "acad.ctb",
                    extents_calls(A4, 0, kFit, "monochrome.ctb")},
        ExtentsCase{"MonochromeTableStays", "纵向", A4, {}, "1:1", true, true, "monochrome.ctb",
                    extents_calls(A4, 0, kFit, "monochrome.ctb")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlotAreaTest, RefusedStandardScaleSwitchSkipsTheCustomScale) {
  options.scale_to_fit = false;
  options.plot_scale = "1:50";
  // Once the standard-scale switch is refused, the custom scale is not set, but the drawing is
  // still plotted once.
  autocad.refuse("Layout.put_UseStandardScale");
  plot();
  EXPECT_EQ(autocad.count("Layout.SetCustomScale"), 0);
  EXPECT_EQ(autocad.count("Plot.PlotToFile"), 1);
}

// ---- "页面设置"

TEST_F(PlotAreaTest, PageSetupWritesOnlyWhatItDoesNotOwn) {
  // Page setup keeps the layout's own paper, rotation, plot type, scale and centring. The driver
  // only checks that the saved paper is one the plotter offers, then sets the style sheet and line
  // options. Automatic orientation reads no extents here.
  options.plot_area = "页面设置";
  options.orientation = "自动";
  options.use_monochrome = true;
  plot();
  EXPECT_EQ(settings_calls(), (Calls{"Layout.get_CanonicalMediaName()", "Layout.put_ConfigName(DWG To PDF.pc3)",
                                     "Layout.RefreshPlotDeviceInfo()", "Layout.GetCanonicalMediaNames()",
                                     "Layout.put_StyleSheet(monochrome.ctb)", "Layout.put_PlotWithLineweights(false)",
                                     "Layout.put_PlotWithPlotStyles(true)",
                                     "Plot.PlotToFile(" + target + ", DWG To PDF.pc3)"}));
}

TEST_F(PlotAreaTest, PageSetupPaperMissingFallsBackToExtentsAndSaysSo) {
  options.plot_area = "页面设置";
  // The plotter offers only A3, so the layout's A4 page-setup paper is missing. The driver reads
  // the layout name, plots by extents with the configured paper, and reports this in one note.
  autocad.set_plotter_papers({"ISO_A3_(297.00_x_420.00_MM)"});
  const PlotOutcome outcome = plot();
  EXPECT_EQ(settings_calls(),
            extents_calls(A4, 0, kFit, "acad.ctb",
                          {"Layout.get_CanonicalMediaName()", "Layout.put_ConfigName(DWG To PDF.pc3)",
                           "Layout.RefreshPlotDeviceInfo()", "Layout.GetCanonicalMediaNames()", "Layout.get_Name()"}) +
                Calls{"Plot.PlotToFile(" + target + ", DWG To PDF.pc3)"});
  ASSERT_EQ(outcome.notes.size(), 1u);
  EXPECT_EQ(outcome.notes[0], "布局“Model”的页面设置纸张“ISO_A4_(210.00_x_297.00_MM)”不在 PDF 打印机的纸张中，已按图形范围打印");
}

// ---- "所有布局" and "按图框": pages merged

TEST_F(PlotAreaTest, FramesPlotEachWindowAndMergeWithOneBookmarkEach) {
  // Each frame is plotted as a window (plot type 4) to its own page file, and the files are merged
  // in frame order. Frame 1 at one unit per mm plots 1:1 turned, frame 2 with no units uses the
  // standard scale unturned, and frame 3 at 100 units per mm plots 1:100 turned.
  options.plot_area = "按图框";
  options.scale_to_fit = false;
  pages = {frame(1, 0, 0, 420, 297, 1, "一层平面图"), frame(2, 500, 0, 797, 420), frame(3, 0, -500, 42000, -20300, 100)};
  const PlotOutcome outcome = plot();
  EXPECT_EQ(outcome.pages, 3u);
  // In each page's calls, the window is set before the plot type, and the plot goes to the
  // numbered page file.
  const auto window = [&](int rotation, const std::string& ll, const std::string& ur, Calls scale, int n) {
    Calls c = {"Layout.put_ConfigName(DWG To PDF.pc3)", "Layout.put_CanonicalMediaName(" + std::string(A4) + ")",
               "Layout.put_CenterPlot(true)", "Layout.put_PlotRotation(" + std::to_string(rotation) + ")",
               "Layout.SetWindowToPlot(" + ll + ", " + ur + ")", "Layout.put_PlotType(4)"};
    c.insert(c.end(), scale.begin(), scale.end());
    c.insert(c.end(), {"Layout.put_StyleSheet(acad.ctb)", "Layout.put_PlotWithLineweights(false)",
                       "Layout.put_PlotWithPlotStyles(true)",
                       "Plot.PlotToFile(" + target + "." + std::to_string(n) + ".velloran-page.pdf, DWG To PDF.pc3)"});
    return c;
  };
  Calls expected = window(1, "0,0", "420,297", {"Layout.put_UseStandardScale(false)", "Layout.SetCustomScale(1, 1)"}, 1);
  for (const auto& c : window(0, "500,0", "797,420", {"Layout.put_UseStandardScale(true)"}, 2)) expected.push_back(c);
  for (const auto& c : window(1, "0,-500", "42000,-20300",
                              {"Layout.put_UseStandardScale(false)", "Layout.SetCustomScale(1, 100)"}, 3))
    expected.push_back(c);
  EXPECT_EQ(settings_calls(), expected);

  // Only the merged target remains, and each bookmark carries its frame's title.
  const PdfContent merged = read_pdf(target);
  EXPECT_EQ(merged.pages, (std::vector<std::string>{"layout Model window 0,0 420,297", "layout Model window 500,0 797,420",
                                                    "layout Model window 0,-500 42000,-20300"}));
  EXPECT_EQ(merged.bookmarks, (std::vector<std::string>{"图框 1 一层平面图", "图框 2", "图框 3"}));
  EXPECT_EQ(leftovers(), std::vector<std::string>{"frames.pdf"});
  EXPECT_EQ(autocad.calls().back(), "Document.Close(false)");
}

TEST_F(PlotAreaTest, LayoutsAreMadeActiveInTurnAndMerged) {
  // Each page makes its layout active before its settings, which follow the page-setup path. The
  // merged pages and bookmarks keep the planned order.
  options.plot_area = "所有布局";
  autocad.add_layout("A1 平面", "ISO_A3_(297.00_x_420.00_MM)");
  autocad.add_layout("A2 立面", "ISO_A4_(210.00_x_297.00_MM)");
  pages = {{.layout = "A1 平面", .title = "A1 平面", .label = "A1 平面"},
           {.layout = "A2 立面", .title = "A2 立面", .label = "A2 立面"}};
  plot();
  Calls expected;
  for (int i = 1; i <= 2; ++i) {
    const std::string name = i == 1 ? "A1 平面" : "A2 立面";
    for (const std::string& c :
         {std::string("Document.Layouts()"), "Layouts.Item(" + name + ")", "Document.put_ActiveLayout(" + name + ")",
          std::string("Layout.get_CanonicalMediaName()"), std::string("Layout.put_ConfigName(DWG To PDF.pc3)"),
          std::string("Layout.RefreshPlotDeviceInfo()"), std::string("Layout.GetCanonicalMediaNames()"),
          std::string("Layout.put_StyleSheet(acad.ctb)"), std::string("Layout.put_PlotWithLineweights(false)"),
          std::string("Layout.put_PlotWithPlotStyles(true)"),
          "Plot.PlotToFile(" + target + "." + std::to_string(i) + ".velloran-page.pdf, DWG To PDF.pc3)"})
      expected.push_back(c);
  }
  EXPECT_EQ(settings_calls(), expected);
  const PdfContent merged = read_pdf(target);
  EXPECT_EQ(merged.pages, (std::vector<std::string>{"layout A1 平面", "layout A2 立面"}));
  EXPECT_EQ(merged.bookmarks, (std::vector<std::string>{"A1 平面", "A2 立面"}));
  EXPECT_EQ(leftovers(), std::vector<std::string>{"frames.pdf"});
}

TEST_F(PlotAreaTest, PageFailingInTheMiddleFailsTheFileAndLeavesNothing) {
  options.plot_area = "按图框";
  // Page 3 is refused on every try: pages 1 and 2 plot once, page 3 is tried three times, and page
  // 4 is never reached. The total wait is 1.5 + 3.3 + 5.7 = 10.5 s. The failure names the page
  // number and label before the reason.
  pages = {frame(1, 0, 0, 420, 297), frame(2, 500, 0, 920, 297), frame(3, 1000, 0, 1420, 297), frame(4, 0, 0, 1, 1)};
  // An old target from before goes too: it would pass for this plot.
  platform::create_directories(dir.sub("out"));
  test::write_file_of_size(target, 50);
  // Every attempt at the third page is refused.
  autocad.refuse("Plot.PlotToFile(" + target + ".3.velloran-page.pdf, DWG To PDF.pc3)", -1, "打印机未就绪 (0x80004005)");
  const double start = vclock.now();
  EXPECT_EQ(plot_failure(), "第 3 页（图框 3）：PlotToFile 失败：打印机未就绪 (0x80004005)");
  EXPECT_EQ(autocad.count("Plot.PlotToFile"), 2 + 3);
  // Each page waits before its plot; the failing one pauses after each attempt.
  EXPECT_NEAR(vclock.now() - start, 1.5 + 3 * 1.1 + 3 * 1.9, 1e-9);
  // Page files and the stale target are all removed, so no partial or stale PDF is left. Three
  // variables are set and restored, and the drawing is still closed last.
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  EXPECT_EQ(autocad.count("Document.SetVariable"), 6);
  EXPECT_EQ(autocad.calls().back(), "Document.Close(false)");
}

TEST_F(PlotAreaTest, PageWithoutOutputNamesThePage) {
  options.plot_area = "所有布局";
  autocad.add_layout("B", A4);
  pages = {{.layout = "B", .title = "B", .label = "B"}};
  // This instance is not told to write PDFs, so the single page produces nothing and the failure
  // names it.
  test::ScriptedAutocad silent;  // plots write nothing
  silent.add_layout("B", A4);
  app = silent.application();
  EXPECT_EQ(plot_failure(), "第 1 页（B）：PDF 文件未生成或文件大小为 0。");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// A refused window fails that page instead of plotting the whole drawing, so nothing is plotted.
TEST_F(PlotAreaTest, RefusedWindowFailsThePageInsteadOfPlottingEverything) {
  options.plot_area = "按图框";
  pages = {frame(1, 0, 0, 420, 297)};
  autocad.refuse("Layout.SetWindowToPlot", -1, "参数错误");
  EXPECT_EQ(plot_failure(), "第 1 页（图框 1）：参数错误");
  EXPECT_EQ(autocad.count("Plot.PlotToFile"), 0);
}

TEST_F(PlotAreaTest, UnreadableDrawingFailsBeforeAutocadIsTouched) {
  options.plot_area = "按图框";
  // Planning happens before AutoCAD is used. The planner's message reaches the caller unchanged,
  // and no AutoCAD call is recorded.
  driver.set_page_planner([](const std::string&, const job::CADToPDFOptions&) -> std::vector<PlotPage> {
    throw std::runtime_error("图纸读不出");
  });
  EXPECT_EQ(plot_failure(), "图纸读不出");
  EXPECT_TRUE(autocad.calls().empty());
}

}  // namespace
}  // namespace velloran::autocad
