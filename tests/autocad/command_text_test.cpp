/*
 * Checks the command text sent to AutoCAD. The PDF import script ends every answer with one line
 * feed. It writes scale and rotation in the number format and the page as an integer. Line breaks
 * in the path and the insertion point become spaces, and the path's ends are trimmed. Layer labels
 * map to their numeric setting.
 */
#include "autocad/command_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "autocad/autocad_driver.h"

namespace velloran::autocad {
namespace {

TEST(CommandTextTest, ImportCommandHasOneLineFeedAfterEveryField) {
  EXPECT_EQ(build_pdf_import_command("C:\\in\\a b.pdf", 3, "10,20", 1.0, 0.0),
            "_.-PDFIMPORT\nF\nC:\\in\\a b.pdf\n3\n10,20\n1.0\n0.0\n");
}

TEST(CommandTextTest, ImportCommandFormsItsNumbers) {
  EXPECT_EQ(build_pdf_import_command("C:\\p.pdf", 12, "0,0", 0.00001, -90.0),
            "_.-PDFIMPORT\nF\nC:\\p.pdf\n12\n0,0\n1e-05\n-90.0\n");
  EXPECT_EQ(build_pdf_import_command("C:\\p.pdf", 1, "0,0", 2.5, 450.0),
            "_.-PDFIMPORT\nF\nC:\\p.pdf\n1\n0,0\n2.5\n450.0\n");
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so its exact digits show the page
  // passes through as an integer; infinity and NaN are written as inf and nan, not refused.
  EXPECT_EQ(build_pdf_import_command("C:\\p.pdf", 9007199254740993, "0,0",
                                     std::numeric_limits<double>::infinity(), std::nan("")),
            "_.-PDFIMPORT\nF\nC:\\p.pdf\n9007199254740993\n0,0\ninf\nnan\n");
}

// The path loses its outer blanks and its inner line break becomes one space, while the insertion
// point keeps its inner spaces and comma exactly as typed.
TEST(CommandTextTest, ImportCommandCleansThePathAndKeepsThePointAsTyped) {
  EXPECT_EQ(build_pdf_import_command("  C:\\in\\a\nb.pdf\r\n", 1, "x , y z", 1.0, 0.0),
            "_.-PDFIMPORT\nF\nC:\\in\\a b.pdf\n1\nx , y z\n1.0\n0.0\n");
}

TEST(CommandTextTest, LineBreakInsideInsertionPointCannotAddAnswers) {
  // "0,0" followed by a line break and more text would otherwise answer the
  // scale prompt with "_.ERASE" and run further commands.
  EXPECT_EQ(build_pdf_import_command("C:\\p.pdf", 1, "0,0\n_.ERASE\rALL", 1.0, 0.0),
            "_.-PDFIMPORT\nF\nC:\\p.pdf\n1\n0,0 _.ERASE ALL\n1.0\n0.0\n");
}

TEST(CommandTextTest, DxfSaveCommand) {
  // An empty answer sits between the command and the path.
  EXPECT_EQ(build_dxf_saveas_command("C:\\out\\a b.dxf"), "_.SAVEAS\n\nC:\\out\\a b.dxf\n");
  // The inner line break becomes a space and the trailing blank is trimmed, as _acad_quote does
  // below.
  EXPECT_EQ(build_dxf_saveas_command("C:\\out\\a\nb.dxf "), "_.SAVEAS\n\nC:\\out\\a b.dxf\n");
}

TEST(CommandTextTest, LayerModeMap) {
  // Only the three exact labels map to 1 or 2 or 0; any other text, including empty or with a
  // trailing space, yields 0.
  const std::pair<std::string, std::int16_t> cases[] = {
      {"使用 PDF 图层（推荐）", 0},
      {"使用当前图层", 1},
      {"为对象图层", 2},
      {"", 0},
      {"使用当前图层 ", 0},  // labels match exactly
      {"other", 0},
  };
  for (const auto& [label, value] : cases) {
    EXPECT_EQ(pdf_import_layers_value(label), value) << label;
  }
}

// Each CR and each LF becomes its own space, so a CR LF pair gives two; outer whitespace,
// including the ideographic space U+3000, is trimmed; quotes are kept and empty input stays empty.
TEST(CommandTextTest, AcadQuote) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\in\\a b.pdf", "C:\\in\\a b.pdf"},
      {"  C:\\x.pdf \t", "C:\\x.pdf"},
      {"C:\\a\r\nb.pdf", "C:\\a  b.pdf"},
      {"C:\\a\nb.pdf", "C:\\a b.pdf"},
      {"\nC:\\x.pdf\n", "C:\\x.pdf"},
      {"\u3000C:\\图纸\\x.pdf\u3000", "C:\\图纸\\x.pdf"},
      {"\"C:\\x.pdf\"", "\"C:\\x.pdf\""},
      {"", ""},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(AutocadDriver::_acad_quote(in), out) << in;
  }
}

}  // namespace
}  // namespace velloran::autocad
