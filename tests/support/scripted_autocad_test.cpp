// The scripted AutoCAD itself: the tests of the sequences lean on its log,
// refusals and output files, so these must hold.
#include "support/scripted_autocad.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/fs.h"
#include "support/hooked_clock.h"
#include "support/temp_dir.h"

namespace velloran::test {
namespace {

using autocad::AutomationError;
using Calls = std::vector<std::string>;

TEST(ScriptedAutocadTest, RefusesTheFirstCallsOnlyWhenCounted) {
  ScriptedAutocad acad;
  acad.refuse("Document.Regen", 2, "busy");
  auto doc = acad.application()->Documents()->Add();
  EXPECT_THROW(doc->Regen(1), AutomationError);
  try {
    doc->Regen(1);
  } catch (const AutomationError& e) {
    EXPECT_STREQ(e.what(), "busy");
  }
  EXPECT_NO_THROW(doc->Regen(1));
  EXPECT_EQ(acad.calls(),
            (Calls{"Application.Documents()", "Documents.Add()", "Document.Regen(1) -> refused",
                   "Document.Regen(1) -> refused", "Document.Regen(1)"}));
  EXPECT_EQ(acad.count("Document.Regen"), 3);
}

TEST(ScriptedAutocadTest, RefusesOneExactCall) {
  ScriptedAutocad acad;
  acad.refuse("Document.GetVariable(CMDECHO)");
  auto doc = acad.application()->Documents()->Open("x.dwg");
  EXPECT_THROW(doc->GetVariable("CMDECHO"), AutomationError);
  EXPECT_NO_THROW(doc->GetVariable("FILEDIA"));
  EXPECT_THROW(doc->GetVariable("NOSUCHVAR"), AutomationError);  // unknown, like AutoCAD
}

TEST(ScriptedAutocadTest, VariablesKeepTheObjectsWrittenBack) {
  ScriptedAutocad acad;
  auto doc = acad.application()->Documents()->Add();
  const auto before = doc->GetVariable("CMDECHO");
  EXPECT_EQ(before->describe(), "<value #3>");
  doc->SetVariable("CMDECHO", std::int16_t{0});
  EXPECT_NE(doc->GetVariable("CMDECHO"), before);
  doc->SetVariable("CMDECHO", before);
  EXPECT_EQ(doc->GetVariable("CMDECHO"), before);
  EXPECT_EQ(acad.calls()[3], "Document.SetVariable(CMDECHO, int16 0)");
  EXPECT_EQ(acad.calls()[5], "Document.SetVariable(CMDECHO, <value #3>)");
}

TEST(ScriptedAutocadTest, QuiescenceFollowsTheScript) {
  ScriptedAutocad acad;
  acad.script_quiescent({false, true}, false);
  auto app = acad.application();
  EXPECT_FALSE(app->GetAcadState()->IsQuiescent());
  EXPECT_TRUE(app->GetAcadState()->IsQuiescent());
  EXPECT_FALSE(app->GetAcadState()->IsQuiescent());
}

TEST(ScriptedAutocadTest, WritesOutputOnTheChosenCall) {
  TempDir dir;
  ScriptedAutocad acad;
  const std::string other = dir.sub("cmd.dxf");
  acad.write_output_on("Plot.PlotToFile", 12, {}, 2);
  acad.write_output_on("Document.SendCommand", 3, other);
  auto doc = acad.application()->Documents()->Add();
  auto plot = doc->Plot();
  plot->PlotToFile(dir.sub("a.pdf"), "p");
  EXPECT_FALSE(platform::path_exists(dir.sub("a.pdf")));
  acad.refuse("Plot.PlotToFile", 1);
  EXPECT_THROW(plot->PlotToFile(dir.sub("b.pdf"), "p"), AutomationError);
  EXPECT_FALSE(platform::path_exists(dir.sub("b.pdf")));  // refused calls write nothing
  plot->PlotToFile(dir.sub("c.pdf"), "p");
  EXPECT_EQ(std::filesystem::file_size(platform::to_fs_path(dir.sub("c.pdf"))), 12u);
  doc->SendCommand("x\n");
  EXPECT_EQ(std::filesystem::file_size(platform::to_fs_path(other)), 3u);
  EXPECT_EQ(acad.calls().back(), "Document.SendCommand(x\\n)");
}

TEST(ScriptedAutocadTest, DocumentsOpenUntilClosed) {
  ScriptedAutocad acad;
  auto docs = acad.application()->Documents();
  auto a = docs->Open("a.dwg");
  auto b = docs->Add();
  EXPECT_EQ(acad.open_documents(), (Calls{"a.dwg", "Drawing1.dwg"}));
  a->Close(false);
  EXPECT_EQ(acad.open_documents(), Calls{"Drawing1.dwg"});
  EXPECT_EQ(acad.calls().back(), "Document.Close(false)");
}

TEST(ScriptedAutocadTest, LogIsSafeAcrossThreadsAndTheFactoryServesTheComClient) {
  ScriptedAutocad acad;
  platform::TableComClient com;
  com.register_progid("AutoCAD.Application", acad.factory());
  std::thread worker([&] {
    auto app = com.create("AutoCAD.Application");
    auto doc = app->Documents()->Add();
    for (int i = 0; i < 400; ++i) doc->Regen(1);
  });
  std::size_t seen = 0;
  for (int i = 0; i < 400; ++i) {
    const auto n = acad.calls().size();
    EXPECT_GE(n, seen);
    seen = n;
  }
  worker.join();
  EXPECT_EQ(acad.count("Document.Regen"), 400);
}

TEST(HookedClockTest, RunsActionsAfterTheChosenSleep) {
  platform::VirtualClock inner(0.0);
  HookedClock clock(inner);
  int fired_at = -1;
  clock.sleep(1.0);
  clock.after_sleeps(2, [&] { fired_at = inner.sleep_count(); });
  clock.sleep(0.25);
  EXPECT_EQ(fired_at, -1);
  clock.sleep(0.25);
  EXPECT_EQ(fired_at, 3);
  EXPECT_DOUBLE_EQ(clock.now(), 1.5);
}

}  // namespace
}  // namespace velloran::test
