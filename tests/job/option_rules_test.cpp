/*
 * Checks build_options, which turns the window's texts (ParameterTexts) into either a warning
 * string or JobOptions. JobOptions holds PDFToCADOptions or CADToPDFOptions, chosen by the mode.
 * The import checks run in the order page, scale, rotation, insertion, and only the first
 * failure's message comes back. In MODE_CAD_TO_PDF the import fields are not checked; the plot
 * scale is validated, named texts are trimmed, and blank ones fall back to defaults. Each test
 * copies defaults(), changes a few fields and unwraps the result.
 */
#include "job/option_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "app/constants.h"
#include "app/messages.h"

namespace velloran::job {
namespace {

// The window's variables at their start values.
ParameterTexts defaults() {
  // Every test starts from a fresh copy of this record, so no case sees another case's changes.
  ParameterTexts t;
  t.plotter = std::string(DEFAULT_PLOTTER);
  t.paper = std::string(DEFAULT_PAPER);
  t.plot_style = std::string(CTB_CANDIDATES[0]);
  t.use_monochrome = true;
  t.center_plot = true;
  t.scale_to_fit = true;
  t.lineweight = true;
  t.import_output_format = std::string(DEFAULT_IMPORT_OUTPUT_FORMAT);
  t.page = "1";
  t.insertion = "0,0";
  t.scale = "1.0";
  t.rotation = "0";
  t.layer_mode = std::string(LAYER_MODES[0]);
  t.hide_autocad = false;
  t.close_dwg = true;
  t.overwrite = true;
  return t;
}

PDFToCADOptions import_options(const ParameterTexts& t, std::string_view mode = MODE_PDF_TO_CAD) {
  auto result = build_options(mode, t, R"(D:\out)");
  if (const auto* warning = std::get_if<std::string>(&result)) {
    ADD_FAILURE() << "unexpected warning " << *warning;
    return {};
  }
  const auto& options = std::get<JobOptions>(result);
  EXPECT_TRUE(std::holds_alternative<PDFToCADOptions>(options));
  return std::get<PDFToCADOptions>(options);
}

// An accepted input yields "<no warning>", which then fails the comparison with a readable value
// instead of a crash.
std::string warning_of(const ParameterTexts& t) {
  auto result = build_options(MODE_PDF_TO_CAD, t, R"(D:\out)");
  const auto* warning = std::get_if<std::string>(&result);
  return warning ? *warning : std::string("<no warning>");
}

TEST(OptionRulesTest, WarningsOfTheImportChecks) {
  struct Case {
    std::function<void(ParameterTexts&)> change;
    std::string_view warning;
    const char* label;
  };
  // The page must be a positive integer that fits: 0, -1, 1.5, an empty text and a value beyond
  // int64 are refused. The scale refuses 0, a negatively signed zero, -inf, a blank and a comma
  // decimal. The rotation must be a number, and the insertion is refused with a blank or
  // full-width comma between its parts. The last three cases show the check order.
  const std::vector<Case> cases = {
      {[](auto& t) { t.page = "0"; }, msg::WARN_PAGE, "page 0"},
      {[](auto& t) { t.page = "-1"; }, msg::WARN_PAGE, "page -1"},
      {[](auto& t) { t.page = "1.5"; }, msg::WARN_PAGE, "page 1.5"},
      {[](auto& t) { t.page = "abc"; }, msg::WARN_PAGE, "page abc"},
      {[](auto& t) { t.page = ""; }, msg::WARN_PAGE, "page empty"},
      {[](auto& t) { t.page = "99999999999999999999"; }, msg::WARN_PAGE, "page too large"},
      {[](auto& t) { t.scale = "0"; }, msg::WARN_SCALE, "scale 0"},
      {[](auto& t) { t.scale = "-2"; }, msg::WARN_SCALE, "scale -2"},
      {[](auto& t) { t.scale = "1,5"; }, msg::WARN_SCALE, "scale 1,5"},
      {[](auto& t) { t.scale = "-inf"; }, msg::WARN_SCALE, "scale -inf"},
      {[](auto& t) { t.scale = "-0.0"; }, msg::WARN_SCALE, "scale -0.0"},
      {[](auto& t) { t.scale = " "; }, msg::WARN_SCALE, "scale blank"},
      {[](auto& t) { t.rotation = ""; }, msg::WARN_ROTATION, "rotation empty"},
      {[](auto& t) { t.rotation = "ninety"; }, msg::WARN_ROTATION, "rotation word"},
      {[](auto& t) { t.insertion = "1 2"; }, msg::WARN_INSERTION, "insertion blank"},
      {[](auto& t) { t.insertion = "1\xEF\xBC\x8C" "2"; }, msg::WARN_INSERTION,
       "insertion full-width comma"},
      // Only the first failing check speaks.
      {[](auto& t) { t.page = "0"; t.scale = "0"; t.rotation = ""; t.insertion = "x"; },
       msg::WARN_PAGE, "all invalid"},
      {[](auto& t) { t.scale = "0"; t.rotation = ""; t.insertion = "x"; }, msg::WARN_SCALE,
       "scale, rotation, insertion invalid"},
      {[](auto& t) { t.rotation = ""; t.insertion = "x"; }, msg::WARN_ROTATION,
       "rotation and insertion invalid"},
  };
  for (const Case& c : cases) {
    ParameterTexts t = defaults();
    c.change(t);
    EXPECT_EQ(warning_of(t), c.warning) << c.label;
  }
}

TEST(OptionRulesTest, AcceptedImportValues) {
  struct Case {
    std::function<void(ParameterTexts&)> change;
    std::function<void(const PDFToCADOptions&)> check;
    const char* label;
  };
  // Pages are trimmed (ideographic spaces too) and read by the integer rules. Scale accepts inf
  // and nan although 0 and -inf are refused. Rotation is not wrapped: 450 stays 450. An empty
  // insertion becomes "0,0"; otherwise only its outer blanks are trimmed and words are kept
  // unparsed. " DXF" and the labelled entry give DXF, while "dxf" and an empty text give DWG. An
  // empty layer mode becomes LAYER_MODES[0], and an unknown one is kept trimmed.
  const std::vector<Case> cases = {
      {[](auto& t) { t.page = " 3 "; }, [](const auto& o) { EXPECT_EQ(o.page_number, 3); },
       "page with blanks"},
      {[](auto& t) { t.page = "\xE3\x80\x80" "4\xE3\x80\x80"; },
       [](const auto& o) { EXPECT_EQ(o.page_number, 4); }, "page with ideographic spaces"},
      {[](auto& t) { t.page = "+2"; }, [](const auto& o) { EXPECT_EQ(o.page_number, 2); }, "+2"},
      {[](auto& t) { t.page = "007"; }, [](const auto& o) { EXPECT_EQ(o.page_number, 7); }, "007"},
      {[](auto& t) { t.page = "\xEF\xBC\x93"; },
       [](const auto& o) { EXPECT_EQ(o.page_number, 3); }, "full-width 3"},
      {[](auto& t) { t.page = "1_0"; }, [](const auto& o) { EXPECT_EQ(o.page_number, 10); },
       "1_0"},
      {[](auto& t) { t.scale = "2.5e-1"; },
       [](const auto& o) { EXPECT_EQ(o.scale_factor, 0.25); }, "2.5e-1"},
      {[](auto& t) { t.scale = "1_000"; },
       [](const auto& o) { EXPECT_EQ(o.scale_factor, 1000.0); }, "1_000"},
      {[](auto& t) { t.scale = "inf"; },
       [](const auto& o) { EXPECT_EQ(o.scale_factor, std::numeric_limits<double>::infinity()); },
       "inf"},
      {[](auto& t) { t.scale = "nan"; },
       [](const auto& o) { EXPECT_TRUE(std::isnan(o.scale_factor)); }, "nan"},
      {[](auto& t) { t.scale = "\xEF\xBC\x92.5"; },
       [](const auto& o) { EXPECT_EQ(o.scale_factor, 2.5); }, "full-width 2.5"},
      {[](auto& t) { t.rotation = "-90"; },
       [](const auto& o) { EXPECT_EQ(o.rotation_deg, -90.0); }, "-90"},
      {[](auto& t) { t.rotation = "450"; },
       [](const auto& o) { EXPECT_EQ(o.rotation_deg, 450.0); }, "450"},
      {[](auto& t) { t.insertion = ""; },
       [](const auto& o) { EXPECT_EQ(o.insertion_point, "0,0"); }, "empty insertion"},
      {[](auto& t) { t.insertion = " 10, 20 "; },
       [](const auto& o) { EXPECT_EQ(o.insertion_point, "10, 20"); }, "blank inside kept"},
      {[](auto& t) { t.insertion = "left,top"; },
       [](const auto& o) { EXPECT_EQ(o.insertion_point, "left,top"); }, "words"},
      {[](auto& t) { t.import_output_format = "DXF（实验）"; },
       [](const auto& o) { EXPECT_EQ(o.output_format, "DXF"); }, "DXF label"},
      {[](auto& t) { t.import_output_format = " DXF"; },
       [](const auto& o) { EXPECT_EQ(o.output_format, "DXF"); }, "DXF after trimming"},
      {[](auto& t) { t.import_output_format = "dxf"; },
       [](const auto& o) { EXPECT_EQ(o.output_format, "DWG"); }, "lower-case dxf"},
      {[](auto& t) { t.import_output_format = ""; },
       [](const auto& o) { EXPECT_EQ(o.output_format, "DWG"); }, "empty format"},
      {[](auto& t) { t.layer_mode = ""; },
       [](const auto& o) { EXPECT_EQ(o.layer_mode, LAYER_MODES[0]); }, "empty layer mode"},
      {[](auto& t) { t.layer_mode = " 使用当前图层\xE3\x80\x80"; },
       [](const auto& o) { EXPECT_EQ(o.layer_mode, "使用当前图层"); }, "layer mode trimmed"},
      {[](auto& t) { t.layer_mode = "其他"; },
       [](const auto& o) { EXPECT_EQ(o.layer_mode, "其他"); }, "unknown layer mode kept"},
  };
  for (const Case& c : cases) {
    // Names the case in any failure raised inside import_options or by the case's own checks.
    SCOPED_TRACE(c.label);
    ParameterTexts t = defaults();
    c.change(t);
    c.check(import_options(t));
  }
}

// A mode text that is neither constant still yields import options. The default texts map to page
// 1, scale 1.0, rotation 0 and output DWG. close_dwg feeds close_each_drawing, and the output
// folder is passed through unchanged.
TEST(OptionRulesTest, ImportRecordFromDefaults) {
  ParameterTexts t = defaults();
  t.hide_autocad = true;
  t.close_dwg = false;
  t.overwrite = true;
  const PDFToCADOptions o = import_options(t, "any other mode");
  EXPECT_EQ(o.output_format, "DWG");
  EXPECT_EQ(o.page_number, 1);
  EXPECT_EQ(o.insertion_point, "0,0");
  EXPECT_EQ(o.scale_factor, 1.0);
  EXPECT_EQ(o.rotation_deg, 0.0);
  EXPECT_EQ(o.layer_mode, LAYER_MODES[0]);
  EXPECT_TRUE(o.hide_autocad);
  EXPECT_FALSE(o.close_each_drawing);
  EXPECT_TRUE(o.overwrite);
  EXPECT_EQ(o.output_dir, R"(D:\out)");
}

// A plot scale of another form stops the job before it starts; an empty
// one is 1:1.
TEST(OptionRulesTest, PlotScaleIsCheckedBeforeTheJob) {
  // Each of these is refused in the CAD-to-PDF mode with msg::WARN_PLOT_SCALE instead of options.
  for (const char* bad : {"1/100", "abc", "1:0", "100"}) {
    ParameterTexts t = defaults();
    t.plot_scale = bad;
    auto result = build_options(MODE_CAD_TO_PDF, t, "out");
    ASSERT_TRUE(std::holds_alternative<std::string>(result)) << bad;
    EXPECT_EQ(std::get<std::string>(result), msg::WARN_PLOT_SCALE) << bad;
  }
  // An accepted scale is kept as the trimmed text, not reformatted, and an empty one becomes
  // "1:1".
  for (const auto& [typed, kept] : {std::pair{"1:100", "1:100"}, std::pair{" 2:1 ", "2:1"}, std::pair{"", "1:1"}}) {
    ParameterTexts t = defaults();
    t.plot_scale = typed;
    auto result = build_options(MODE_CAD_TO_PDF, t, "out");
    ASSERT_TRUE(std::holds_alternative<JobOptions>(result)) << typed;
    EXPECT_EQ(std::get<CADToPDFOptions>(std::get<JobOptions>(result)).plot_scale, kept);
  }
}

// Import fields that would draw warnings (page "abc", scale "0") pass, because this mode does not
// check them. A plotter of only blanks falls back to DEFAULT_PLOTTER and an empty paper to
// DEFAULT_PAPER. An empty plot style becomes "monochrome.ctb", not CTB_CANDIDATES[0] from
// defaults(). The flags are copied as set.
TEST(OptionRulesTest, CadModeTakesDefaultsAndIgnoresImportFields) {
  ParameterTexts t = defaults();
  t.plotter = " \xE3\x80\x80 ";
  t.paper = "";
  t.plot_style = "";
  t.use_monochrome = false;
  t.center_plot = true;
  t.scale_to_fit = false;
  t.lineweight = true;
  t.hide_autocad = true;
  t.close_dwg = false;
  t.overwrite = false;
  t.page = "abc";
  t.scale = "0";
  t.rotation = "";
  t.insertion = "none";
  auto result = build_options(MODE_CAD_TO_PDF, t, "out dir");
  ASSERT_TRUE(std::holds_alternative<JobOptions>(result));
  const auto& options = std::get<JobOptions>(result);
  ASSERT_TRUE(std::holds_alternative<CADToPDFOptions>(options));
  const auto& o = std::get<CADToPDFOptions>(options);
  EXPECT_EQ(o.plotter, DEFAULT_PLOTTER);
  EXPECT_EQ(o.paper_name, DEFAULT_PAPER);
  EXPECT_EQ(o.plot_style, "monochrome.ctb");
  EXPECT_FALSE(o.use_monochrome);
  EXPECT_TRUE(o.center_plot);
  EXPECT_FALSE(o.scale_to_fit);
  EXPECT_TRUE(o.lineweight);
  EXPECT_TRUE(o.hide_autocad);
  EXPECT_FALSE(o.close_each_drawing);
  EXPECT_FALSE(o.overwrite);
  EXPECT_EQ(o.output_dir, "out dir");

  // Named values lose outer blanks and tabs but keep inner blanks and punctuation.
  t.plotter = "  My Plotter.pc3 ";
  t.paper = "ISO_A3_(297.00_x_420.00_MM)\t";
  t.plot_style = " acad.ctb";
  const auto named_result = build_options(MODE_CAD_TO_PDF, t, "out");
  const auto& named = std::get<CADToPDFOptions>(std::get<JobOptions>(named_result));
  EXPECT_EQ(named.plotter, "My Plotter.pc3");
  EXPECT_EQ(named.paper_name, "ISO_A3_(297.00_x_420.00_MM)");
  EXPECT_EQ(named.plot_style, "acad.ctb");
}

TEST(OptionRulesTest, FontFoldersAreSplitAtSemicolonsAndTrimmed) {
  ParameterTexts t = defaults();
  // Both ';' and a newline end a folder. Each piece is trimmed and empty pieces are dropped, while
  // a blank inside a folder name stays.
  for (const auto& [text, folders] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"", {}},
           {" ; ;", {}},
           {R"( D:\CAD\Fonts ;E:\字体 目录;)", {R"(D:\CAD\Fonts)", R"(E:\字体 目录)"}},
           {"/a\n/b", {"/a", "/b"}},
       }) {
    t.font_folders = text;
    const auto result = build_options(MODE_CAD_TO_PDF, t, "out");
    EXPECT_EQ(std::get<CADToPDFOptions>(std::get<JobOptions>(result)).font_folders, folders) << text;
  }
}

}  // namespace
}  // namespace velloran::job
