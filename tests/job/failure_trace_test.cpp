// The stack trace logged for a failed file is the trace of the failure
// reported, even when the clean-up after it (restoring system variables,
// closing the drawing) meets refusals of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/constants.h"
#include "job/convert_job.h"
#include "platform/in_memory_registry.h"
#include "platform/table_com_client.h"
#include "support/scripted_autocad.h"
#include "support/temp_dir.h"

namespace velloran::job {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// One parameter set: which job runs, which scripted members refuse, and a frame name that must
// appear in the trace of the failure that gets reported.
struct TraceCase {
  const char* name;
  bool plot;                           // else a DWG import
  std::vector<std::string> refusals;   // members the scripted AutoCAD refuses
  const char* reported_by;             // a frame of the reported failure's trace
};

// gtest prints a parameter through this overload, so a failing case shows only its name and not
// its whole struct.
void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.name; }

class FailureTraceTest : public ::testing::TestWithParam<TraceCase> {};

TEST_P(FailureTraceTest, TraceIsTheReportedFailuresNotTheCleanUps) {
  const TraceCase& c = GetParam();
  test::TempDir dir;
  test::ScriptedAutocad autocad;
  // Each listed member fails when called. The first one breaks the conversion, and the ones after
  // it are met only during the clean-up that follows.
  for (const auto& member : c.refusals) autocad.refuse(member);
  platform::TableComClient com;
  com.register_progid("AutoCAD.Application", autocad.factory());
  platform::InMemoryRegistry registry;
  platform::VirtualClock clock;

  JobOptions options;
  std::string mode;
  std::string source;
  // The plot case converts a DWG to PDF. The other case imports a PDF page as DWG, so its failure
  // comes from the command send or the save.
  if (c.plot) {
    CADToPDFOptions o{};
    o.plotter = "DWG To PDF.pc3";
    // close_each_drawing is on in both branches, which matches the later check that Document.Close
    // is called exactly once.
    o.close_each_drawing = true;
    o.overwrite = true;
    o.output_dir = dir.sub("out");
    options = o;
    mode = std::string(MODE_CAD_TO_PDF);
    source = dir.write_file("a.dwg", "x");
  } else {
    PDFToCADOptions o{};
    o.output_format = "DWG";
    o.page_number = 1;
    o.insertion_point = "0,0";
    o.scale_factor = 1.0;
    o.close_each_drawing = true;
    o.overwrite = true;
    o.output_dir = dir.sub("out");
    options = o;
    mode = std::string(MODE_PDF_TO_CAD);
    source = dir.write_file("a.pdf", "x");
  }

  std::vector<std::string> log;
  JobControl control;
  // Only log messages are kept, in the order they are posted, so the entry after the failure line
  // can be read as its trace.
  PostingObserver observer([&](std::string_view kind, std::string_view payload) {
    if (kind == MSG_LOG) log.emplace_back(payload);
  });
  run_convert_job(JobRequest{mode, {source}, options, EngineChoice::AutoCAD, 1}, JobSeams{com, registry, clock},
                  control, observer);

  // The failure entry, then its trace.
  auto failure = std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("失败：", 0) == 0; });
  ASSERT_NE(failure, log.end());
  // The trace must be the very next entry. Both asserts stop the test before end() is
  // dereferenced.
  ASSERT_NE(failure + 1, log.end());
  const std::string& trace = *(failure + 1);
  EXPECT_THAT(trace, StartsWith("Traceback"));
  EXPECT_THAT(trace, HasSubstr(c.reported_by));
  // Neither the refused Close nor the restore step may appear, because a later refusal must not
  // replace the trace already recorded.
  EXPECT_THAT(trace, Not(HasSubstr("Close(")));
  EXPECT_THAT(trace, Not(HasSubstr("restore_and_close")));
  // The clean-up did run into its refusals.
  EXPECT_EQ(autocad.count("Document.Close"), 1);
}

// The last argument names each instance after its case, for example
// Sequences/FailureTraceTest.TraceIsTheReportedFailuresNotTheCleanUps/PlotRefused.
INSTANTIATE_TEST_SUITE_P(
    Sequences, FailureTraceTest,
    ::testing::Values(
        TraceCase{"PlotRefused", true, {"Plot.PlotToFile", "Document.Close", "Document.SetVariable"},
                  "_plot_single_drawing"},
        TraceCase{"ImportCommandRefused", false, {"Document.SendCommand", "Document.Close", "Document.SetVariable"},
                  "SendCommand"},
        TraceCase{"DwgSaveRefused", false, {"Document.SaveAs", "Document.Close"}, "save_as_dwg"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velloran::job
