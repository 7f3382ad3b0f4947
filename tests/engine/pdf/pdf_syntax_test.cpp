/*
 * Checks the two PDF syntax writers against fixed cases. put_number turns a double into a short
 * plain decimal rounded to the given number of places, and writes "0" for values that are not
 * finite or that round to zero. text_string writes a literal string with escapes when the text
 * allows it, and a hex UTF-16 string otherwise.
 */
#include "engine/pdf/pdf_syntax.h"

#include <gtest/gtest.h>

#include <limits>

namespace velloran::engine::pdf {
namespace {

TEST(PdfSyntax, NumbersAreShortPlainDecimals) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  };
  // Traced: 0.1234 at 3 places rounds to "0.123", and -0.0001 rounds to zero, printed "0" with no
  // sign; 1e20 comes out as 1000000000.
  const Case cases[] = {
      {1.0, 3, "1"},
      {0.5, 3, "0.5"},
      {0.1234, 3, "0.123"},
      {0.1235, 5, "0.1235"},
      {-12.5, 3, "-12.5"},
      {-0.0001, 3, "0"},
      {100, 3, "100"},
      {1e-9, 3, "0"},
      {1e20, 3, "1000000000"},
      {std::numeric_limits<double>::quiet_NaN(), 3, "0"},
      {-std::numeric_limits<double>::infinity(), 3, "0"},
  };
  for (const Case& c : cases) {
    std::string out;
    put_number(out, c.value, c.decimals);
    EXPECT_EQ(out, c.text) << c.value;
  }
}

TEST(PdfSyntax, TextStringsKeepEveryCharacter) {
  struct Case {
    const char* utf8;
    const char* pdf;
  };
  // Plain ASCII keeps the literal form with parentheses and backslashes escaped; non-ASCII text
  // and control characters such as the tab switch to the FEFF-prefixed hex form.
  const Case cases[] = {
      {"Walls", "(Walls)"},
      {"a(b)\\c", "(a\\(b\\)\\\\c)"},
      {"墙体", "<FEFF58994F53>"},
      {"𠀀", "<FEFFD840DC00>"},
      {"\xC3(", "<FEFFFFFD0028>"},  // broken UTF-8
      {"tab\t", "<FEFF0074006100620009>"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_string(c.utf8), c.pdf) << c.utf8;
}

}  // namespace
}  // namespace velloran::engine::pdf
