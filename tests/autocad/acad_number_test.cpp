/*
 * Checks that format_acad_number writes a double as its shortest round-tripping digits: fixed form
 * with at least one decimal for decimal exponents -4 to 15, exponent form with a signed, at least
 * two-digit exponent outside them, and text that parses back to the same value.
 */
#include "autocad/acad_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velloran::autocad {
namespace {

// One expected rendering; its text also labels a failure.
struct NumberCase {
  double value;
  const char* text;
};

TEST(AcadNumberTest, FormatsEveryRangeOfTheRule) {
  const double inf = std::numeric_limits<double>::infinity();
  // The edges of the fixed range sit side by side: 0.0001 (exponent -4) stays fixed while 0.00001
  // becomes 1e-05, and 9999999999999998.0 stays fixed while 1e16 switches; zero keeps its sign,
  // NaN loses it.
  const NumberCase cases[] = {
      // fixed form, exponent -4..15
      {1.0, "1.0"},
      {90.0, "90.0"},
      {100.0, "100.0"},
      {0.5, "0.5"},
      {2.5, "2.5"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {123.25, "123.25"},
      {123456789.125, "123456789.125"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-90.0, "-90.0"},
      {-0.5, "-0.5"},
      // exponent form below and above
      {0.00001, "1e-05"},
      {0.000099999, "9.9999e-05"},
      {-1e-7, "-1e-07"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {1e22, "1e+22"},
      {12345678901234567890.0, "1.2345678901234567e+19"},
      {1e100, "1e+100"},
      {-1e100, "-1e+100"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      // special values
      {inf, "inf"},
      {-inf, "-inf"},
      {std::nan(""), "nan"},
      {-std::nan(""), "nan"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_acad_number(c.value), c.text) << "for " << c.text;
  }
}

TEST(AcadNumberTest, TextReadsBackToTheSameValue) {
  // Equality after std::stod shows no digit was dropped, even for long fractions and large or tiny
  // exponents.
  const double values[] = {0.1, 1.0 / 7.0, 123456.789e-3, 6.02214076e23, 1e-300, 4.35, 1e15 + 0.5};
  for (double v : values) {
    EXPECT_EQ(std::stod(format_acad_number(v)), v) << format_acad_number(v);
  }
}

}  // namespace
}  // namespace velloran::autocad
