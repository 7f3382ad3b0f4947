// The IDispatch adapter against the test automation server, under Wine or
// Windows: exact call sequences with argument types, refusals, failure texts,
// busy retries and the release of every object.
#ifdef _WIN32
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include "autocad/automation.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/win/win_host.h"
#include "platform/win/win_support.h"
#include "support/win_test_server.h"

namespace velloran {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::kTestServerProgId;
using test::TestServerSession;

// Each test gets its own virtual clock, a client that waits on that clock, and a server session
// whose calls() log every test compares against; com is built from clock, so clock must stay
// declared above it.
class DispatchComClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips unless the test server is registered, so the suite runs only where the test script
    // prepared the machine; the COM thread is initialized before any create.
    if (!test::test_server_registered()) GTEST_SKIP() << "run by scripts/test-windows.sh";
    com.initialize_thread();
  }
  void TearDown() override {
    // The check is guarded again because TearDown also runs after a skip; a zero count at the end
    // of every test makes any wrapper that keeps a reference fail the test that leaked it.
    if (test::test_server_registered()) EXPECT_EQ(test::test_server_live_objects(), 0);
  }
  // Builds a path in the system temp folder; GetTempPathW returns the length n without the
  // terminator, and the folder ends with a backslash, so the name is appended directly. If the
  // call fails, n is 0 and only the name comes back.
  std::string temp_file(const std::string& name) {
    wchar_t dir[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, dir);
    return platform::win::narrow(std::wstring_view(dir, n)) + name;
  }

  platform::VirtualClock clock;
  platform::DispatchComClient com{clock};
  TestServerSession server;
};

// create must refuse before any server is reached, with the hexadecimal HRESULT and some further
// text in the message.
TEST_F(DispatchComClientTest, UnregisteredProgIdFailsWithTheCodeInHex) {
  try {
    com.create("AutoCAD.Application.25");
    FAIL() << "created an unregistered ProgID";
  } catch (const autocad::AutomationError& e) {
    // CLSIDFromProgID: invalid class string.
    EXPECT_THAT(e.what(), HasSubstr("0x800401F3"));
    // Guards against a message that is nothing but the code.
    EXPECT_STRNE(e.what(), "0x800401F3") << "a name or text belongs beside the code";
  }
  // The failure comes before CreateInstance, so the server logs nothing at all.
  EXPECT_TRUE(server.calls().empty());
}

// A registered ProgID that has no server gives a different code than the unregistered one, so the
// message reports the failing step's own code and not a fixed one.
TEST_F(DispatchComClientTest, ProgIdWhoseServerIsMissingFailsWithClassNotRegistered) {
  // Registered ProgID, CLSID without a server (see scripts/test-windows.sh).
  try {
    com.create("Velloran.NoServer");
    FAIL();
  } catch (const autocad::AutomationError& e) {
    EXPECT_THAT(e.what(), HasSubstr("0x80040154"));
  }
}

TEST_F(DispatchComClientTest, VisibleIsWrittenAsPropertyPutOfABoolean) {
  {
    auto app = com.create(kTestServerProgId);
    app->put_Visible(true);
    app->put_Visible(false);
  }
  EXPECT_THAT(server.calls(), ElementsAre("CreateInstance", "Application.Visible PUT VT_BOOL true",
                                          "Application.Visible PUT VT_BOOL false"));
}

TEST_F(DispatchComClientTest, PlotSequencePassesExactArgumentsAndTypes) {
  // The non-ASCII name with a space checks that paths survive widening to BSTR and narrowing back
  // byte for byte. The drawing is created empty because Open needs the file to exist.
  const std::string drawing = temp_file("velloran 图纸.dwg");
  HANDLE f = CreateFileW(platform::win::widen(drawing).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CloseHandle(f);
  const std::string pdf = temp_file("velloran 图纸.pdf");
  {
    auto app = com.create(kTestServerProgId);
    auto doc = app->Documents()->Open(drawing);
    auto layout = doc->ActiveLayout();
    layout->put_ConfigName("DWG To PDF.pc3");
    layout->put_CanonicalMediaName("ISO_A4_(210.00_x_297.00_MM)");
    layout->put_StyleSheet("monochrome.ctb");
    layout->put_CenterPlot(true);
    layout->put_UseStandardScale(true);
    layout->put_PlotWithLineweights(false);
    layout->put_PlotWithPlotStyles(true);
    // A plain int argument arrives as VT_I4, while the std::int16_t passed to SetVariable below
    // arrives as VT_I2: the C++ type picks the VARIANT type.
    layout->put_PlotRotation(0);
    layout->put_PlotType(1);
    layout->put_StandardScale(0);
    doc->SetVariable("BACKGROUNDPLOT", std::int16_t{0});
    doc->Regen(1);
    doc->Plot()->PlotToFile(pdf, "DWG To PDF.pc3");
    // Application() and GetAcadState() are separate round trips and each appears in the log;
    // GetAcadState is logged as a CALL, while IsQuiescent is a GET.
    EXPECT_TRUE(doc->Application()->GetAcadState()->IsQuiescent());
    doc->Close(false);
  }
  // ElementsAre pins both order and count. Each wrapper call gives one log entry: GET for property
  // reads, PUT for writes and CALL for methods, with the arguments joined by " | ".
  EXPECT_THAT(server.calls(),
              ElementsAre("CreateInstance", "Application.Documents GET",
                          "Documents.Open CALL VT_BSTR \"" + drawing + "\"", "Document.ActiveLayout GET",
                          "Layout.ConfigName PUT VT_BSTR \"DWG To PDF.pc3\"",
                          "Layout.CanonicalMediaName PUT VT_BSTR \"ISO_A4_(210.00_x_297.00_MM)\"",
                          "Layout.StyleSheet PUT VT_BSTR \"monochrome.ctb\"", "Layout.CenterPlot PUT VT_BOOL true",
                          "Layout.UseStandardScale PUT VT_BOOL true",
                          "Layout.PlotWithLineweights PUT VT_BOOL false",
                          "Layout.PlotWithPlotStyles PUT VT_BOOL true", "Layout.PlotRotation PUT VT_I4 0",
                          "Layout.PlotType PUT VT_I4 1", "Layout.StandardScale PUT VT_I4 0",
                          "Document.SetVariable CALL VT_BSTR \"BACKGROUNDPLOT\" | VT_I2 0",
                          "Document.Regen CALL VT_I4 1", "Document.Plot GET",
                          "Plot.PlotToFile CALL VT_BSTR \"" + pdf + "\" | VT_BSTR \"DWG To PDF.pc3\"",
                          "Document.Application GET", "Application.GetAcadState CALL", "State.IsQuiescent GET",
                          "Document.Close CALL VT_BOOL false"));
  // The files are removed only after the scope has released every object that named them.
  DeleteFileW(platform::win::widen(drawing).c_str());
  DeleteFileW(platform::win::widen(pdf).c_str());
}

// The command text goes out as one BSTR. The log writes a newline as \n but leaves backslashes
// unescaped, which is why the path appears with single backslashes in the expected entry.
TEST_F(DispatchComClientTest, ImportSequencePassesCommandTextAndSavePath) {
  const std::string target = temp_file("导入.dwg");
  {
    auto app = com.create(kTestServerProgId);
    auto doc = app->Documents()->Add();
    doc->SetVariable("FILEDIA", std::int16_t{0});
    // -1 must arrive as a signed VT_I2 and not be widened or turned unsigned.
    doc->SetVariable("PDFIMPORTLAYERS", std::int16_t{-1});
    doc->SendCommand("_-PDFIMPORT\nF\nC:\\scans\\p 1.pdf\n1\n0,0\n1.0\n0\n");
    doc->SaveAs(target);
  }
  EXPECT_THAT(server.calls(),
              ElementsAre("CreateInstance", "Application.Documents GET", "Documents.Add CALL",
                          "Document.SetVariable CALL VT_BSTR \"FILEDIA\" | VT_I2 0",
                          "Document.SetVariable CALL VT_BSTR \"PDFIMPORTLAYERS\" | VT_I2 -1",
                          "Document.SendCommand CALL VT_BSTR \"_-PDFIMPORT\\nF\\nC:\\scans\\p 1.pdf\\n1\\n0,0\\n1.0\\n0\\n\"",
                          "Document.SaveAs CALL VT_BSTR \"" + target + "\""));
  // Beyond the logged call, the server writes the file that SaveAs names.
  EXPECT_TRUE(platform::is_nonempty_file(target)) << "the server writes what SaveAs names";
  DeleteFileW(platform::win::widen(target).c_str());
}

// One round-trip case: the server's seed value as TYPE:value, and the text that describe() and the
// log both produce for it.
struct VariableCase {
  const char* spec;      // what the server answers
  const char* expected;  // what comes back, type and value
};

// Parameterized over VariableCase; it inherits the fixture's SetUp and TearDown.
class SystemVariableRoundTrip : public DispatchComClientTest,
                                public ::testing::WithParamInterface<VariableCase> {};

// The log holds CreateInstance, Documents GET, Add CALL, GetVariable, the VT_I2 0 write and the
// write of before, which makes six entries. Index 3 is the read and index 5 is the write-back, and
// that write must carry the type and value the read returned.
TEST_P(SystemVariableRoundTrip, ValueIsWrittenBackExactlyAsRead) {
  server.variables(std::string("CMDECHO=") + GetParam().spec);
  {
    auto doc = com.create(kTestServerProgId)->Documents()->Add();
    const autocad::SysVarValue before = doc->GetVariable("CMDECHO");
    // describe() uses the log's own format, so a single expected string checks both the value read
    // and the value written.
    EXPECT_EQ(before->describe(), GetParam().expected);
    doc->SetVariable("CMDECHO", std::int16_t{0});
    doc->SetVariable("CMDECHO", before);
  }
  const auto calls = server.calls();
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[3], "Document.GetVariable CALL VT_BSTR \"CMDECHO\"");
  EXPECT_EQ(calls[5], std::string("Document.SetVariable CALL VT_BSTR \"CMDECHO\" | ") + GetParam().expected);
}

// 70000 does not fit in 16 bits, so keeping VT_I4 shows that no narrowing happens; the BSTR case
// carries non-ASCII text and the R8 case a fraction.
INSTANTIATE_TEST_SUITE_P(Types, SystemVariableRoundTrip,
                         ::testing::Values(VariableCase{"VT_I2:1", "VT_I2 1"}, VariableCase{"VT_I4:70000", "VT_I4 70000"},
                                           VariableCase{"VT_BSTR:abc 中文", "VT_BSTR \"abc 中文\""},
                                           VariableCase{"VT_R8:2.5", "VT_R8 2.5"}));

// Only values that came from GetVariable can be written. Any other VariableValue is refused before
// a call is made, so the last log entry is still Add.
TEST_F(DispatchComClientTest, ValueNotReadFromAutocadIsNotWritten) {
  struct Foreign : autocad::VariableValue {
    std::string describe() const override { return "foreign"; }
  };
  auto doc = com.create(kTestServerProgId)->Documents()->Add();
  EXPECT_THROW(doc->SetVariable("CMDECHO", std::make_shared<const Foreign>()), autocad::AutomationError);
  EXPECT_EQ(server.calls().back(), "Documents.Add CALL");
}

TEST_F(DispatchComClientTest, RefusalCarriesTheServersDescriptionAndCode) {
  // The refuse spec lists members separated by commas; a member with =code fails with that bare
  // HRESULT, and one without fails with the server's own description.
  server.refuse("StyleSheet,Open=0x80070002");
  auto app = com.create(kTestServerProgId);
  auto layout = app->Documents()->Add()->ActiveLayout();
  try {
    layout->put_StyleSheet("acad.ctb");
    FAIL();
  } catch (const autocad::AutomationError& e) {
    // The full text is the member name, ": ", then the reason; the reason keeps the code the
    // server gave.
    EXPECT_STREQ(e.what(), "StyleSheet: StyleSheet refused by the test (0x80004005)");
    // The text of its own, for messages that name the member themselves.
    EXPECT_EQ(e.member(), "StyleSheet");
    EXPECT_EQ(e.reason(), "StyleSheet refused by the test (0x80004005)");
  }
  try {
    app->Documents()->Open("C:\\x.dwg");
    FAIL();
  } catch (const autocad::AutomationError& e) {
    // A bare HRESULT: the system's text where it has one, the code always.
    EXPECT_THAT(e.what(), ::testing::StartsWith("Open: "));
    // Only the member prefix and the parenthesized code are pinned; the text between them comes
    // from the system.
    EXPECT_THAT(e.what(), HasSubstr("(0x80070002)"));
  }
  // A refusal leaves the object usable.
  layout->put_CenterPlot(true);
  // The same layout wrapper keeps working after the refused put.
  EXPECT_EQ(server.calls().back(), "Layout.CenterPlot PUT VT_BOOL true");
}

// Open fails inside the server because the folder does not exist, and the message passes on the
// server's text unchanged.
TEST_F(DispatchComClientTest, FailureInsideTheServerCarriesItsText) {
  try {
    com.create(kTestServerProgId)->Documents()->Open("C:\\no such folder\\a.dwg");
    FAIL();
  } catch (const autocad::AutomationError& e) {
    EXPECT_STREQ(e.what(), "Open: File not found (0x80004005)");
  }
}

TEST_F(DispatchComClientTest, RejectedCallsAreRetriedUntilAccepted) {
  auto docs = com.create(kTestServerProgId)->Documents();
  // Armed after Documents() returned, so only Add is rejected. The client waits one retry interval
  // on the virtual clock before each new try, so three rejections give exactly three intervals and
  // no real sleep.
  server.reject_next(3);
  const double start = clock.now();
  auto doc = docs->Add();
  // The virtual clock only moves in whole intervals, so an exact double comparison holds.
  EXPECT_DOUBLE_EQ(clock.now() - start, 3 * platform::COM_BUSY_RETRY_INTERVAL);
  EXPECT_THAT(server.calls(),
              ElementsAre("CreateInstance", "Application.Documents GET", "Documents.Add CALL REJECTED",
                          "Documents.Add CALL REJECTED", "Documents.Add CALL REJECTED", "Documents.Add CALL"));
}

// Under endless rejection the client stops once its total wait reaches COM_BUSY_RETRY_LIMIT, which
// may overshoot by less than one interval, and then throws with the member name and the busy code.
TEST_F(DispatchComClientTest, RejectionsBeyondTheLimitAreReportedWithTheCode) {
  auto app = com.create(kTestServerProgId);
  server.reject_next(1000000);
  const double start = clock.now();
  try {
    app->put_Visible(false);
    FAIL();
  } catch (const autocad::AutomationError& e) {
    EXPECT_THAT(e.what(), ::testing::StartsWith("Visible: "));
    EXPECT_THAT(e.what(), HasSubstr("0x80010001"));
  }
  const double waited = clock.now() - start;
  EXPECT_GE(waited, platform::COM_BUSY_RETRY_LIMIT);
  EXPECT_LT(waited, platform::COM_BUSY_RETRY_LIMIT + platform::COM_BUSY_RETRY_INTERVAL + 1e-9);
  // Clears the rejections still pending, so the release at the end of the test meets a server that
  // answers.
  server.reject_next(0);
}

// State queries are not retried: a rejected GetAcadState or IsQuiescent throws AutomationBusy at
// once. state is fetched before any rejection is armed.
TEST_F(DispatchComClientTest, RejectedStateQueryIsReportedAtOnceAsBusy) {
  auto app = com.create(kTestServerProgId);
  auto state = app->GetAcadState();
  const double start = clock.now();
  for (const char* asking : {"GetAcadState", "IsQuiescent"}) {
    SCOPED_TRACE(asking);
    server.reject_next(1000000);
    try {
      if (std::string(asking) == "GetAcadState") {
        app->GetAcadState();
      } else {
        state->IsQuiescent();
      }
      FAIL() << "answered";
    } catch (const autocad::AutomationBusy& e) {
      EXPECT_THAT(e.what(), HasSubstr("0x80010001"));
    }
    server.reject_next(0);
  }
  // No interval was waited at all, so the clock reads exactly the start value.
  EXPECT_EQ(clock.now(), start) << "no wait for a busy state query";
}

// busy() flips what IsQuiescent reports; a fresh state object is fetched for each query.
TEST_F(DispatchComClientTest, StateReportsBusyServer) {
  auto app = com.create(kTestServerProgId);
  server.busy(true);
  EXPECT_FALSE(app->GetAcadState()->IsQuiescent());
  server.busy(false);
  EXPECT_TRUE(app->GetAcadState()->IsQuiescent());
}

TEST_F(DispatchComClientTest, EveryObjectIsReleasedOnFailurePaths) {
  // Both members are refused without a code. The Plot object is obtained and then PlotToFile fails
  // on it, so a temporary wrapper is in flight when the exception leaves the call.
  server.refuse("ActiveLayout,PlotToFile");
  {
    auto app = com.create(kTestServerProgId);
    auto doc = app->Documents()->Add();
    EXPECT_THROW(doc->ActiveLayout(), autocad::AutomationError);
    EXPECT_THROW(doc->Plot()->PlotToFile("C:\\a.pdf", "DWG To PDF.pc3"), autocad::AutomationError);
    // Inside the scope app and doc are still alive, so the count is above zero; once the scope
    // closes it must fall to zero, including the temporaries released during unwinding.
    EXPECT_GT(test::test_server_live_objects(), 0);
  }
  EXPECT_EQ(test::test_server_live_objects(), 0);
}

}  // namespace
}  // namespace velloran
#endif
