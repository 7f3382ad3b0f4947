// Importing one PDF page into a new drawing against the scripted AutoCAD,
// on the virtual clock, with real output files in a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <filesystem>

#include "app/messages.h"
#include "autocad/autocad_driver.h"
#include "platform/fs.h"
#include "platform/in_memory_registry.h"
#include "platform/table_com_client.h"
#include "support/hooked_clock.h"
#include "support/scripted_autocad.h"
#include "support/temp_dir.h"

namespace velloran::autocad {
namespace {

using Calls = std::vector<std::string>;
using test::write_file_of_size;

// Matches whole entries only, not substrings, so callers must spell the full recorded call
// including its arguments.
bool contains(const Calls& calls, const std::string& entry) {
  return std::find(calls.begin(), calls.end(), entry) != calls.end();
}

class ImportTest : public testing::Test {
 protected:
  // The defaults here become the command text in the first test: page 3, point 10,20, scale 1.0
  // and rotation 0.0. The fixture's scripted AutoCAD writes a 4096-byte file on SaveAs so the
  // output check passes at once. Tests that swap in their own ScriptedAutocad lose this and must
  // arrange output themselves.
  ImportTest() {
    options.output_format = "DWG";
    options.page_number = 3;
    options.insertion_point = "10,20";
    options.scale_factor = 1.0;
    options.rotation_deg = 0.0;
    options.layer_mode = "使用当前图层";
    options.hide_autocad = true;
    options.close_each_drawing = true;
    options.overwrite = true;
    options.output_dir = dir.sub("out");
    autocad.write_output_on("Document.SaveAs", 4096);
  }

  // Reads the fixture members at call time, so a test changes app, src, target or options first
  // and then calls this.
  void import() { driver._import_single_pdf(*app, src, target, options); }

  // Returns the message of any std::exception, or an empty string when the import succeeds, so
  // comparing with "" asserts success.
  std::string import_failure() {
    try {
      import();
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }

  // Declared before src and target because members are initialised in declaration order and both
  // paths are built from dir.
  test::TempDir dir;
  // The blank in the name checks that a path with a space survives into the command text.
  std::string src = dir.sub("in/a b.pdf");
  std::string target = dir.sub("out/a b.dwg");
  job::PDFToCADOptions options{};
  platform::VirtualClock vclock;
  // The driver sleeps on this clock, so its waits advance the virtual clock instead of real time
  // and tests can measure them with vclock.now().
  test::HookedClock clock{vclock};
  platform::TableComClient com;
  platform::InMemoryRegistry registry;
  // Built from com, registry and clock, so those must be declared above it.
  AutocadDriver driver{com, registry, clock};
  test::ScriptedAutocad autocad;
  // Tests that build their own ScriptedAutocad reassign this pointer. That local object must then
  // outlive the import, and the fixture's autocad records no calls.
  std::shared_ptr<AcadApplication> app = autocad.application();
};

TEST_F(ImportTest, SuccessfulImportMakesExactlyTheseCalls) {
  // Taken before the import so the restore calls can be checked against each variable's earlier
  // value, in its describe() text.
  const auto filedia = autocad.variable("FILEDIA");
  const auto cmdecho = autocad.variable("CMDECHO");
  const auto backgroundplot = autocad.variable("BACKGROUNDPLOT");
  const auto layers = autocad.variable("PDFIMPORTLAYERS");
  const double start = vclock.now();

  import();

  // The expected order is: create the drawing, wait for quiescence, save and override four
  // variables (three to 0, PDFIMPORTLAYERS to 1), send the import answers, wait, regenerate, wait,
  // save, restore the variables in the same order, then close without saving. The recorded calls
  // show each newline inside a command as backslash-n, hence the doubled backslashes.
  const Calls expected = {
      "Application.Documents()",
      "Documents.Add()",
      "Application.GetAcadState()",
      "AcadState.IsQuiescent()",
      "Document.GetVariable(FILEDIA)",
      "Document.SetVariable(FILEDIA, int16 0)",
      "Document.GetVariable(CMDECHO)",
      "Document.SetVariable(CMDECHO, int16 0)",
      "Document.GetVariable(BACKGROUNDPLOT)",
      "Document.SetVariable(BACKGROUNDPLOT, int16 0)",
      "Document.GetVariable(PDFIMPORTLAYERS)",
      "Document.SetVariable(PDFIMPORTLAYERS, int16 1)",
      "Document.SendCommand(_.-PDFIMPORT\\nF\\n" + src + "\\n3\\n10,20\\n1.0\\n0.0\\n)",
      "Application.GetAcadState()",
      "AcadState.IsQuiescent()",
      "Document.Regen(1)",
      "Application.GetAcadState()",
      "AcadState.IsQuiescent()",
      "Document.SaveAs(" + target + ")",
      "Document.SetVariable(FILEDIA, " + filedia->describe() + ")",
      "Document.SetVariable(CMDECHO, " + cmdecho->describe() + ")",
      "Document.SetVariable(BACKGROUNDPLOT, " + backgroundplot->describe() + ")",
      "Document.SetVariable(PDFIMPORTLAYERS, " + layers->describe() + ")",
      "Document.Close(false)",
  };
  EXPECT_EQ(autocad.calls(), expected);
  // After the restore, each variable holds what it held before the import.
  EXPECT_EQ(autocad.variable("FILEDIA"), filedia);
  EXPECT_EQ(autocad.variable("PDFIMPORTLAYERS"), layers);
  // 1.0 s after creating, 2.5 s after the import, 0.8 s after regenerating,
  // each plus 0.3 s settling; the file is there at the first check.
  EXPECT_NEAR(vclock.now() - start, 1.3 + 2.8 + 1.1, 1e-9);
  // COM is initialised once for the single import.
  EXPECT_EQ(com.initialize_count(), 1);
  EXPECT_TRUE(platform::is_nonempty_file(target));
  // With close_each_drawing set, no drawing is left open.
  EXPECT_TRUE(autocad.open_documents().empty());
}

// Page 12, scale 0.00001 and rotation -90.0 appear in the command as "12", "1e-05" and "-90.0".
// Very small scales take exponent form, and whole numbers keep one decimal, as "1.0" and "0.0" do
// in the default command.
TEST_F(ImportTest, CommandCarriesTheNumbersInTheirTextForm) {
  options.page_number = 12;
  options.scale_factor = 0.00001;
  options.rotation_deg = -90.0;
  import();
  EXPECT_TRUE(contains(autocad.calls(), "Document.SendCommand(_.-PDFIMPORT\\nF\\n" + src +
                                            "\\n12\\n10,20\\n1e-05\\n-90.0\\n)"));
}

TEST_F(ImportTest, LineBreakInTheSourcePathIsSentAsABlank) {
  // A line break in the path would end an answer early in the command, so the driver sends it as a
  // blank: "a\nb.pdf" arrives as "a b.pdf".
  src = dir.sub("in/a\nb.pdf");
  import();
  EXPECT_TRUE(contains(autocad.calls(), "Document.SendCommand(_.-PDFIMPORT\\nF\\n" +
                                            dir.sub("in/a b.pdf") +
                                            "\\n3\\n10,20\\n1.0\\n0.0\\n)"));
}

TEST_F(ImportTest, LayerModeChoosesThePdfImportLayersValue) {
  // The first three labels map to 0, 1 and 2. Any other label, such as the last one, falls back to
  // 0.
  const std::pair<std::string, std::string> cases[] = {
      {"使用 PDF 图层（推荐）", "0"}, {"使用当前图层", "1"}, {"为对象图层", "2"}, {"别的", "0"}};
  for (const auto& [label, value] : cases) {
    // A fresh scripted AutoCAD per case keeps each case's calls apart. It needs its own one-byte
    // SaveAs output, because the fixture's output setting applies only to the fixture's instance.
    test::ScriptedAutocad acad;
    acad.write_output_on("Document.SaveAs", 1);
    app = acad.application();
    options.layer_mode = label;
    import();
    EXPECT_TRUE(
        contains(acad.calls(), "Document.SetVariable(PDFIMPORTLAYERS, int16 " + value + ")"))
        << label;
  }
}

// When SaveAs succeeds for DXF, the import command is the only command sent.
TEST_F(ImportTest, DxfIsSavedWithSaveAsWhenThatWorks) {
  options.output_format = "DXF";
  target = dir.sub("out/a b.dxf");
  import();
  EXPECT_EQ(autocad.count("Document.SendCommand"), 1);  // the import only
  EXPECT_TRUE(contains(autocad.calls(), "Document.SaveAs(" + target + ")"));
  EXPECT_TRUE(platform::is_nonempty_file(target));
}

// SaveAs is refused, so the driver sends a SAVEAS command with the target path. The scripted save
// writes the 700-byte target.
TEST_F(ImportTest, DxfFallsBackToTheSaveCommandWhenSaveAsFails) {
  options.output_format = "DXF";
  target = dir.sub("out/a b.dxf");
  test::ScriptedAutocad acad;
  app = acad.application();
  acad.refuse("Document.SaveAs");
  acad.write_output_on("Document.SendCommand", 700, target, 2);
  double saved_at = 0;
  // Records when the driver asks the document for its application, which comes after the save
  // command. The wait for quiescence after that is 2.0 s plus 0.3 s settling, measured from this
  // moment.
  acad.on_call("Document.Application", [&](const test::ScriptedCall&) { saved_at = vclock.now(); });

  import();

  const Calls calls = acad.calls();
  const auto save =
      std::find(calls.begin(), calls.end(), "Document.SaveAs(" + target + ") -> refused");
  ASSERT_NE(save, calls.end());
  EXPECT_EQ(
      Calls(save + 1, save + 5),
      (Calls{"Document.SendCommand(_.SAVEAS\\n\\n" + target + "\\n)", "Document.Application()",
             "Application.GetAcadState()", "AcadState.IsQuiescent()"}));
  EXPECT_NEAR(vclock.now() - saved_at, 2.0 + 0.3, 1e-9);
  EXPECT_TRUE(platform::is_nonempty_file(target));
}

TEST_F(ImportTest, DxfFailsWithItsMessageAndCauseWhenTheSaveCommandCannotBeSent) {
  options.output_format = "DXF";
  target = dir.sub("out/a b.dxf");
  // Refusals match the raw command text, so this one uses real newlines, unlike the escaped form
  // in the recorded calls.
  const std::string fallback = "Document.SendCommand(_.SAVEAS\n\n" + target + "\n)";
  // Each loop pass breaks the fallback at a different step: the SAVEAS command itself, or the
  // Document.Application call after it. Either way, the AutomationError is nested inside an
  // AutocadError that carries the DXF export message.
  for (const std::string& refused : {fallback, std::string("Document.Application")}) {
    test::ScriptedAutocad acad;
    app = acad.application();
    acad.refuse("Document.SaveAs");
    acad.refuse(refused, -1, "命令被拒绝");
    try {
      import();
      ADD_FAILURE() << "no failure";
    } catch (const AutocadError& e) {
      EXPECT_EQ(std::string(e.what()), msg::DXF_EXPORT_FAILED);
      try {
        std::rethrow_if_nested(e);
        ADD_FAILURE() << "no cause";
      } catch (const AutomationError& cause) {
        EXPECT_STREQ(cause.what(), "命令被拒绝");
      }
    }
    // Even after the failure, all four variables are set and restored (eight calls), and the
    // drawing is still closed last.
    EXPECT_EQ(acad.count("Document.SetVariable"), 8) << refused;
    EXPECT_EQ(acad.calls().back(), "Document.Close(false)") << refused;
  }
}

// A refused DWG SaveAs fails with the save prefix followed by the refusal's text. DWG has no
// command-line fallback.
TEST_F(ImportTest, DwgSaveFailureCarriesTheReason) {
  test::ScriptedAutocad acad;
  app = acad.application();
  acad.refuse("Document.SaveAs", -1, "文件被占用 (HRESULT 0x80070020)");
  EXPECT_EQ(import_failure(), "保存 DWG 失败：文件被占用 (HRESULT 0x80070020)");
  EXPECT_EQ(acad.count("Document.SendCommand"), 1);  // no command-line fallback for DWG
  EXPECT_EQ(acad.count("Document.SetVariable"), 8);
  EXPECT_EQ(acad.calls().back(), "Document.Close(false)");
}

TEST_F(ImportTest, DwgSaveFailureTextIsTheErrorsOwnTextWithoutTheMemberAgain) {
  // As the Windows adapter reports it: what() "SaveAs: 拒绝访问。 (0x80070005)".
  autocad.refuse("Document.SaveAs", -1, "拒绝访问。 (0x80070005)", "SaveAs");
  // The fourth argument names the member. The driver's message uses only the error's own text,
  // without repeating that member name.
  EXPECT_EQ(import_failure(), "保存 DWG 失败：拒绝访问。 (0x80070005)");
}

TEST_F(ImportTest, FormatOtherThanExactlyDwgSavesAsDxf) {
  // Only the exact string "DWG" selects DWG. Lowercase "dwg" takes the DXF path, so a refused
  // SaveAs leads to a second command, the SAVEAS fallback.
  options.output_format = "dwg";
  test::ScriptedAutocad acad;
  app = acad.application();
  acad.refuse("Document.SaveAs");
  acad.write_output_on("Document.SendCommand", 5, target, 2);
  import();
  EXPECT_EQ(acad.count("Document.SendCommand"), 2);
}

TEST_F(ImportTest, OldTargetIsDeletedBeforeSavingInBothFormats) {
  // A 77-byte file from before is still there at Regen but gone by SaveAs, in both formats, so the
  // delete happens between regenerating and saving.
  for (const char* format : {"DWG", "DXF"}) {
    options.output_format = format;
    platform::create_directories(dir.sub("out"));
    write_file_of_size(target, 77);
    test::ScriptedAutocad acad;
    app = acad.application();
    bool present_at_regen = false;
    bool present_at_save = true;
    acad.on_call("Document.Regen", [&](const test::ScriptedCall&) {
      present_at_regen = platform::path_exists(target);
    });
    acad.on_call("Document.SaveAs", [&](const test::ScriptedCall&) {
      present_at_save = platform::path_exists(target);
      // The fresh scripted AutoCAD writes nothing by itself, so the hook writes the new output.
      write_file_of_size(target, 5);
    });
    import();
    EXPECT_TRUE(present_at_regen) << format;
    EXPECT_FALSE(present_at_save) << format;
  }
}

TEST_F(ImportTest, OldTargetThatCannotBeDeletedDoesNotPassAsNewOutput) {
  platform::create_directories(dir.sub("out"));
  write_file_of_size(target, 77);
  // The remover reports failure, so the 77-byte old file stays. The import must still fail instead
  // of taking that file as its output.
  driver.set_file_remover([](const std::string&) { return false; });
  options.output_format = "DXF";
  test::ScriptedAutocad acad;
  app = acad.application();
  acad.refuse("Document.SaveAs");  // the command-line save then writes nothing
  EXPECT_EQ(import_failure(), "目标 CAD 文件未生成或文件大小为 0。");
}

TEST_F(ImportTest, NoFileAfterTheSaveFailsAfterSixtyChecks) {
  test::ScriptedAutocad acad;
  app = acad.application();
  // A file of size 0 does not count as output.
  acad.write_output_on("Document.SaveAs", 0);  // an empty file is no output
  double saved_at = 0;
  acad.on_call("Document.SaveAs", [&](const test::ScriptedCall&) { saved_at = vclock.now(); });
  EXPECT_EQ(import_failure(), "目标 CAD 文件未生成或文件大小为 0。");
  // The driver checks 60 times at 0.25 s intervals, so it gives up 15 s after SaveAs. The cleanup
  // still restores all variables and closes the drawing.
  EXPECT_NEAR(vclock.now() - saved_at, 60 * 0.25, 1e-9);
  EXPECT_EQ(acad.count("Document.SetVariable"), 8);
  EXPECT_EQ(acad.calls().back(), "Document.Close(false)");
}

TEST_F(ImportTest, FileAppearingDuringTheChecksCounts) {
  test::ScriptedAutocad acad;
  app = acad.application();
  acad.on_call("Document.SaveAs", [&](const test::ScriptedCall& call) {
    // The file appears only after the 59th sleep, near the end of the waiting, and the import
    // still succeeds.
    clock.after_sleeps(59, [path = call.args[0]] { write_file_of_size(path, 1); });
  });
  EXPECT_EQ(import_failure(), "");
}

// A refused import command skips the regeneration and the save. The variables are still restored
// and the drawing closed, and the original AutomationError reaches the caller unwrapped.
TEST_F(ImportTest, FailedImportCommandReachesTheCallerAfterTheCleanup) {
  autocad.refuse("Document.SendCommand", -1, "命令行忙");
  try {
    import();
    FAIL() << "no failure";
  } catch (const AutomationError& e) {
    EXPECT_STREQ(e.what(), "命令行忙");
  }
  EXPECT_EQ(autocad.count("Document.Regen"), 0);
  EXPECT_EQ(autocad.count("Document.SaveAs"), 0);
  EXPECT_EQ(autocad.count("Document.SetVariable"), 8);
  EXPECT_EQ(autocad.calls().back(), "Document.Close(false)");
}

TEST_F(ImportTest, FailuresBeforeTheDrawingExistsTouchNothing) {
  // Without a drawing there is nothing to set, restore or close. The refused call is the last one
  // recorded, and at most two calls are made.
  for (const std::string& member :
       {std::string("Application.Documents"), std::string("Documents.Add")}) {
    test::ScriptedAutocad acad;
    app = acad.application();
    acad.refuse(member);
    EXPECT_THROW(import(), AutomationError) << member;
    const Calls calls = acad.calls();
    EXPECT_EQ(calls.back(), member + "() -> refused");
    EXPECT_LE(calls.size(), 2u);
  }
}

// With the old value unreadable, the driver still sets PDFIMPORTLAYERS to 1 but skips its restore.
// That leaves seven SetVariable calls, and the variable stays at int16 1.
TEST_F(ImportTest, UnreadableVariableIsStillSetAndNotRestored) {
  autocad.refuse("Document.GetVariable(PDFIMPORTLAYERS)");
  import();
  EXPECT_TRUE(contains(autocad.calls(), "Document.SetVariable(PDFIMPORTLAYERS, int16 1)"));
  EXPECT_EQ(autocad.count("Document.SetVariable"), 7);
  EXPECT_EQ(static_cast<const test::ScriptedValue&>(*autocad.variable("PDFIMPORTLAYERS")).content(),
            "int16 1");
}

// Failures in regeneration, in one restore and in closing are ignored. All eight SetVariable calls
// are still counted, including the refused one, so the restores after CMDECHO still run.
TEST_F(ImportTest, RefusedRegenAndRestoresAreIgnored) {
  autocad.refuse("Document.Regen");
  autocad.refuse("Document.SetVariable(CMDECHO, <value #3>)");
  autocad.refuse("Document.Close");
  EXPECT_EQ(import_failure(), "");
  EXPECT_EQ(autocad.count("Document.SetVariable"), 8);
}

TEST_F(ImportTest, DrawingStaysOpenUnlessAskedToClose) {
  // The drawing stays open whether or not the save produced a file, so the failure path also
  // leaves it open when not asked to close.
  for (const bool written : {true, false}) {
    test::ScriptedAutocad acad;
    app = acad.application();
    if (written) acad.write_output_on("Document.SaveAs", 1);
    options.close_each_drawing = false;
    import_failure();
    EXPECT_EQ(acad.count("Document.Close"), 0);
    EXPECT_EQ(acad.open_documents(), Calls{"Drawing1.dwg"});
  }
}

}  // namespace
}  // namespace velloran::autocad
