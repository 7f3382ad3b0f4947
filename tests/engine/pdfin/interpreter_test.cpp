/*
 * Tests the content-stream interpreter by feeding it small streams and comparing what reaches a
 * processor that records every callback as one text line. Each case also checks the report's
 * summary line. The tests also check that the operator table lists each PDF operator exactly once,
 * and that a stream that fails to decode is counted. The limit tests run whole fixture PDFs
 * through interpret_page into a Builder and count its entities, to show where operator-count and
 * nesting limits cut drawing off. The record helper gives each case a fresh empty QPDF and Report,
 * so counts never carry from one case to the next.
 */
#ifndef POINTERHOLDER_TRANSITION
// Defined before any qpdf header is included, so the qpdf headers see this value.
#define POINTERHOLDER_TRANSITION 4
#endif
#include "engine/pdfin/interpreter.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

#include <cstdio>
#include <set>
#include <sstream>

#include "engine/pdfin/import.h"
#include "engine/report.h"
#include "engine/support/pdf_fixture.h"

namespace velloran::engine::pdfin {
namespace {

// Writes down every call, one line each, numbers as %g.
class RecordingProcessor : public Processor {
 public:
  // One entry per callback, in the order the interpreter made them; tests compare the whole
  // vector, so both order and count matter.
  std::vector<std::string> calls;

  void op_w(double w) override { rec("w", {w}); }
  // Dash elements are joined by single spaces inside the brackets, so an empty array records "d []
  // 0", which is what the non-array dash case expects.
  void op_d(const std::vector<double>& dash, double phase) override {
    std::string s = "d [";
    for (std::size_t i = 0; i < dash.size(); ++i) s += (i ? " " : "") + num(dash[i]);
    calls.push_back(s + "] " + num(phase));
  }
  void op_gs(std::string_view name) override { calls.push_back("gs " + std::string(name)); }
  void op_q() override { calls.push_back("q"); }
  void op_Q() override { calls.push_back("Q"); }
  void op_cm(const Matrix& m) override { rec("cm", {m.a, m.b, m.c, m.d, m.e, m.f}); }
  void op_m(double x, double y) override { rec("m", {x, y}); }
  void op_l(double x, double y) override { rec("l", {x, y}); }
  void op_c(double a, double b, double c, double d, double e, double f) override { rec("c", {a, b, c, d, e, f}); }
  void op_v(double a, double b, double c, double d) override { rec("v", {a, b, c, d}); }
  void op_y(double a, double b, double c, double d) override { rec("y", {a, b, c, d}); }
  void op_h() override { calls.push_back("h"); }
  void op_re(double x, double y, double w, double h) override { rec("re", {x, y, w, h}); }
  // Flags are appended in the fixed order close, stroke, fill, evenodd; "n" sets none and records
  // plain "paint", which the clipping case relies on.
  void paint(const Paint& p) override {
    calls.push_back(std::string("paint") + (p.close ? " close" : "") + (p.stroke ? " stroke" : "") +
                    (p.fill ? " fill" : "") + (p.even_odd ? " evenodd" : ""));
  }
  void op_W(bool even_odd) override { calls.push_back(even_odd ? "W*" : "W"); }
  void op_gray(bool stroke, double g) override { rec(stroke ? "G" : "g", {g}); }
  void op_rgb(bool stroke, double r, double g, double b) override { rec(stroke ? "RG" : "rg", {r, g, b}); }
  void op_cmyk(bool stroke, double c, double m, double y, double k) override { rec(stroke ? "K" : "k", {c, m, y, k}); }
  void op_cs(bool stroke, std::string_view name) override { calls.push_back((stroke ? "CS " : "cs ") + std::string(name)); }
  // Numeric components are recorded like any other operator, and a non-empty pattern name follows
  // them with a slash. So "/P1 scn" records "sc /P1" and "0.5 /P2 SCN" records "SC 0.5 /P2".
  void op_sc(bool stroke, std::span<const double> v, std::string_view pattern) override {
    rec(stroke ? "SC" : "sc", std::vector<double>(v.begin(), v.end()));
    if (!pattern.empty()) calls.back() += " /" + std::string(pattern);
  }
  void op_sh(std::string_view name) override { calls.push_back("sh " + std::string(name)); }
  void op_BT() override { calls.push_back("BT"); }
  void op_ET() override { calls.push_back("ET"); }
  void op_Tc(double v) override { rec("Tc", {v}); }
  void op_Tw(double v) override { rec("Tw", {v}); }
  void op_Tz(double v) override { rec("Tz", {v}); }
  void op_TL(double v) override { rec("TL", {v}); }
  void op_Tf(std::string_view font, double size) override { calls.push_back("Tf " + std::string(font) + " " + num(size)); }
  void op_Tr(int mode) override { rec("Tr", {double(mode)}); }
  void op_Ts(double v) override { rec("Ts", {v}); }
  void op_Td(double x, double y) override { rec("Td", {x, y}); }
  void op_TD(double x, double y) override { rec("TD", {x, y}); }
  void op_Tm(const Matrix& m) override { rec("Tm", {m.a, m.b, m.c, m.d, m.e, m.f}); }
  void op_Tstar() override { calls.push_back("T*"); }
  void op_Tj(const std::string& bytes) override { calls.push_back("Tj (" + bytes + ")"); }
  void op_TJ(const std::vector<TextItem>& items) override {
    std::string s = "TJ";
    // Text items are shown in parentheses and position adjustments as bare numbers, so "[(b) -100
    // (c)] TJ" records "TJ (b) -100 (c)".
    for (const auto& i : items) s += i.is_text ? " (" + i.bytes + ")" : " " + num(i.adjust);
    calls.push_back(s);
  }
  void op_Do(std::string_view name) override { calls.push_back("Do " + std::string(name)); }
  // Each dictionary entry is unparsed in the order given, and the image data is recorded only by
  // its length, in bytes.
  void inline_image(std::span<const QPDFObjectHandle> dict, const std::string& data) override {
    std::string s = "inline";
    for (QPDFObjectHandle h : dict) s += " " + h.unparse();
    calls.push_back(s + " : " + std::to_string(data.size()) + " bytes");
  }
  void op_BMC(std::string_view tag) override { calls.push_back("BMC " + std::string(tag)); }
  void op_BDC(std::string_view tag, QPDFObjectHandle props) override {
    calls.push_back("BDC " + std::string(tag) + " " + props.unparse());
  }
  void op_EMC() override { calls.push_back("EMC"); }

 private:
  // %g drops trailing zeros, so 1.0 prints as "1" and 2.5 as "2.5", which keeps the expected
  // strings short; 32 bytes holds any double printed this way.
  static std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
  }
  // Writes the operator name, then each operand preceded by one space, e.g. "cm 1 0 0 1 10 20".
  void rec(const std::string& op, const std::vector<double>& v) {
    std::string s = op;
    for (double d : v) s += " " + num(d);
    calls.push_back(s);
  }
};

struct Recorded {
  std::vector<std::string> calls;
  std::string report;  // the report's summary line
};

// Runs `content` as a form's stream through the interpreter.
Recorded record(const std::string& content) {
  // The stream needs an owning QPDF; an empty document is enough, and suppressing warnings keeps
  // qpdf from printing while damaged cases run.
  QPDF pdf;
  pdf.emptyPDF();
  pdf.setSuppressWarnings(true);
  RecordingProcessor processor;
  Report report;
  // Default limits, so none of the short operator cases can reach a limit; the report collects
  // what the interpreter skips.
  Interpreter interpreter(processor, InterpreterLimits{}, &report);
  interpreter.run(QPDFObjectHandle::newStream(&pdf, content));
  return {processor.calls, report.summary_line()};
}

// One table row: a label for failure output, the stream, the expected calls and the expected
// summary line. An empty report means nothing was counted as wrong.
struct OperatorCase {
  const char* what;
  std::string content;
  std::vector<std::string> calls;
  std::string report = "";
};

TEST(PdfInterpreterOperators, EachOperatorReachesTheProcessorWithItsOperands) {
  const std::vector<OperatorCase> cases = {
      // Graphics state.
      {"graphics state", "2.5 w [3 1] 0.5 d /GS1 gs q 1 0 0 1 10 20 cm Q",
       {"w 2.5", "d [3 1] 0.5", "gs GS1", "q", "cm 1 0 0 1 10 20", "Q"}},
      {"a dash that is not an array is solid", "/x 0 d", {"d [] 0"}},
      {"caps, joins, mitres and hints change nothing", "1 J 2 j 10 M /Perceptual ri 50 i", {}},
      // Paths.
      {"path construction", "1 2 m 3 4 l 1 2 3 4 5 6 c 1 2 3 4 v 5 6 7 8 y h 0 0 10 20 re",
       {"m 1 2", "l 3 4", "c 1 2 3 4 5 6", "v 1 2 3 4", "y 5 6 7 8", "h", "re 0 0 10 20"}},
      {"painting", "S s f F f* B B* b b* n",
       {"paint stroke", "paint close stroke", "paint fill", "paint fill", "paint fill evenodd", "paint stroke fill",
        "paint stroke fill evenodd", "paint close stroke fill", "paint close stroke fill evenodd", "paint"}},
      // Clipping.
      {"clipping", "0 0 5 5 re W n 0 0 5 5 re W* n", {"re 0 0 5 5", "W", "paint", "re 0 0 5 5", "W*", "paint"}},
      // Colour.
      {"device colours", "0.5 g 0.25 G 1 0 0 rg 0 1 0 RG 0 0 0 1 k 1 0 0 0 K",
       {"g 0.5", "G 0.25", "rg 1 0 0", "RG 0 1 0", "k 0 0 0 1", "K 1 0 0 0"}},
      {"colour spaces and patterns", "/CS0 cs 0.1 0.2 sc /CS1 CS 0.3 SC /P1 scn 0.5 /P2 SCN",
       {"cs CS0", "sc 0.1 0.2", "CS CS1", "SC 0.3", "sc /P1", "SC 0.5 /P2"}},
      {"shading", "/Sh1 sh", {"sh Sh1"}},
      // Text.
      {"text state", "BT /F1 12 Tf 1 Tc 2 Tw 90 Tz 14 TL 2 Tr 3 Ts ET",
       {"BT", "Tf F1 12", "Tc 1", "Tw 2", "Tz 90", "TL 14", "Tr 2", "Ts 3", "ET"}},
      {"text positioning and showing", "5 6 Td 7 8 TD 2 0 0 2 30 40 Tm T* (a) Tj [(b) -100 (c)] TJ",
       {"Td 5 6", "TD 7 8", "Tm 2 0 0 2 30 40", "T*", "Tj (a)", "TJ (b) -100 (c)"}},
      {"quotes stand for what they abbreviate", "(d) ' 1 2 (e) \"",
       {"T*", "Tj (d)", "Tw 1", "Tc 2", "T*", "Tj (e)"}},
      {"Type 3 widths are the font's", "500 0 d0 500 0 0 0 500 500 d1", {}},
      // XObjects and inline images.
      {"XObjects", "/Im1 Do /Fm1 Do", {"Do Im1", "Do Fm1"}},
      {"inline image", "BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q",
       {"inline /W 1 /H 1 /CS /G /BPC 8 : 2 bytes", "Q"}},
      // Marked content.
      {"marked content", "/Tag BMC EMC /OC /L1 BDC EMC /Span << /Lang (en) >> BDC EMC /P MP /P /X DP",
       {"BMC Tag", "EMC", "BDC OC /L1", "EMC", "BDC Span << /Lang (en) >>", "EMC"}},
      // What is wrong is skipped and counted.
      {"extra operands in front are dropped", "9 1 2 m", {"m 1 2"}},
      {"missing operands", "1 m 1 2 3 c q", {"q"}, "无效的内容流操作符 2 处。"},
      {"operands of the wrong type", "(x) w /a 0 0 1 0 0 cm 5 TJ /F1 Tj 1 Do Q", {"Q"}, "无效的内容流操作符 5 处。"},
      {"unknown operators", "1 2 frob q", {"q"}, "无效的内容流操作符 1 处。"},
      {"unknown operators are no fault in a compatibility section", "BX 1 frob EX q", {"q"}},
      {"a short BDC still opens a section for EMC", "/OC BDC EMC", {"BMC ", "EMC"}, "无效的内容流操作符 1 处。"},
  };
  // SCOPED_TRACE tags any failure inside the loop with the case's label, so a failing row can be
  // found among the others.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Recorded r = record(c.content);
    EXPECT_EQ(r.calls, c.calls);
    EXPECT_EQ(r.report, c.report);
  }
}

TEST(PdfInterpreterOperators, TheTableHoldsEveryOperatorOfTheSyntaxOnce) {
  // The content-stream operators of PDF; BI, ID and EI frame inline images
  // and are the interpreter's own.
  const std::set<std::string> syntax = {
      "b",  "B",  "b*", "B*", "BDC", "BMC", "BT", "BX", "c",  "cm", "CS", "cs", "d",  "d0", "d1",  "Do", "DP",
      "EMC", "ET", "EX", "f",  "F",  "f*", "G",  "g",  "gs", "h",  "i",  "j",  "J",  "K",  "k",  "l",  "m",
      "M",  "MP", "n",  "q",  "Q",  "re", "RG", "rg", "ri", "s",  "S",  "SC", "sc", "SCN", "scn", "sh", "T*",
      "Tc", "Td", "TD", "Tf", "Tj", "TJ", "TL", "Tm", "Tr", "Ts", "Tw", "Tz", "v",  "w",  "W",  "W*", "y",
      "'",  "\""};
  std::set<std::string> table;
  // insert returns false for a name already present, so a duplicate row fails here with its name.
  // The equality below then catches any operator that is missing or extra.
  for (const auto& row : operator_table()) EXPECT_TRUE(table.insert(std::string(row.name)).second) << row.name;
  EXPECT_EQ(table, syntax);
}

// Declares FlateDecode on data that is not deflated, so decoding the stream fails. That failure
// must be counted once under "pdf.stream" and must show in the summary line.
TEST(PdfInterpreterOperators, ADamagedStreamKeepsWhatCameBeforeAndIsCounted) {
  QPDF pdf;
  pdf.emptyPDF();
  pdf.setSuppressWarnings(true);
  RecordingProcessor processor;
  Report report;
  Interpreter interpreter(processor, InterpreterLimits{}, &report);
  // Data that claims a filter it does not have.
  auto stream = QPDFObjectHandle::newStream(&pdf, "not deflated at all");
  stream.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
  interpreter.run(stream);
  EXPECT_EQ(report.count("pdf.stream"), 1u);
  EXPECT_EQ(report.summary_line(), "损坏的内容流 1 处。");
}

// Runs page 1 of `bytes` with the given limits; returns the entity count.
std::size_t entities_within(const std::string& bytes, const InterpreterLimits& limits, Report* report = nullptr) {
  // Parses the fixture from memory and takes the first page; at() throws if the document has no
  // pages.
  QPDF pdf;
  pdf.setSuppressWarnings(true);
  pdf.processMemoryFile("fixture", bytes.data(), bytes.size());
  auto page = pdf.getAllPages().at(0);
  ImportOptions options;
  Builder builder(options);
  // A clip box far larger than any fixture, and an identity matrix, so nothing is dropped by
  // clipping or placement and only the limits decide the count.
  Box clip{-1e9, -1e9, 1e9, 1e9};
  interpret_page(pdf, page, page.getKey("/Resources"), Matrix{}, clip, builder, limits, report);
  // The result is the number of entities the builder received, which is how far drawing got before
  // a limit stopped it.
  return builder.entity_count();
}

TEST(PdfInterpreterLimits, OperatorCountAndNestingAreBounded) {
  std::string lines;
  for (int i = 0; i < 100; ++i) lines += "0 0 m 1 1 l S\n";
  const std::string many = test::one_page_pdf(test::PageSpec{lines});
  // With default limits, each of the 100 stroked lines gives one entity.
  EXPECT_EQ(entities_within(many, {}), 100u);
  // Three operators a line: the 40th is the 14th line's first.
  EXPECT_EQ(entities_within(many, {.max_operators = 40}), 13u);

  // Twenty forms, each drawing a line and calling the next.
  test::PdfBuilder b;
  // Form i names form i+1 as /N, and the last form calls nothing. The object numbers assume the
  // builder numbers streams from 1 in the order they are added, as the page's "/F 1 0 R" does.
  for (int i = 1; i <= 20; ++i) {
    const std::string next = i < 20 ? "/N Do" : "";
    b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /N " +
                     std::to_string(i + 1) + " 0 R >> >>",
                 "0 0 m 1 1 l S " + next);
  }
  const std::string chain = test::one_page_pdf(test::PageSpec{"/F Do", "<< /XObject << /F 1 0 R >> >>"}, b);
  // A depth of 30 lets the page reach all 20 nested forms. A depth of 5 stops after the fifth
  // form's line, giving 5.
  EXPECT_EQ(entities_within(chain, {.max_depth = 30}), 20u);
  EXPECT_EQ(entities_within(chain, {.max_depth = 5}), 5u);
}

TEST(PdfInterpreterLimits, EveryOperatorOfEveryUseOfAFormCounts) {
  // A form of ten lines (30 operators) used a hundred times.
  test::PdfBuilder b;
  std::string lines;
  for (int i = 0; i < 10; ++i) lines += "0 0 m 1 1 l S\n";
  b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", lines);
  std::string uses;
  for (int i = 0; i < 100; ++i) uses += "/F Do\n";
  const std::string pdf = test::one_page_pdf(test::PageSpec{uses, "<< /XObject << /F 1 0 R >> >>"}, b);
  Report all;
  // 100 uses of 10 lines each give 1000 entities. Nothing is reported, because the default limits
  // are never reached.
  EXPECT_EQ(entities_within(pdf, {}, &all), 1000u);
  EXPECT_TRUE(all.empty());
  // 31 operators a use (the Do and the form's 30): the 500th closes the
  // 17th use's first line.
  Report cut;
  // 16 full uses take 496 operators and draw 160 lines. Operator 497 is the 17th Do, and operators
  // 498 to 500 are m, l and S. That S paints the 161st line, and the limit is then reported once
  // under "pdf.limit".
  EXPECT_EQ(entities_within(pdf, {.max_operators = 500}, &cut), 161u);
  EXPECT_EQ(cut.count("pdf.limit"), 1u);
}

}  // namespace
}  // namespace velloran::engine::pdfin
