/*
 * Checks the text-number rules. parse_integer_text and parse_float_text accept ASCII and other
 * Unicode decimal digits, with single underscores only between two digits, and refuse blanks,
 * other separators and malformed UTF-8. parse_plot_scale reads an "M:N" pair of positive finite
 * numbers. format_acad_number writes a double as text, and the last test feeds that text back
 * through parse_float_text and expects the same double.
 */
#include "job/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace velloran::job {
namespace {

// Expected value for texts that overflow or spell infinity, and an input to the formatter.
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(NumberTextTest, IntegersAccepted) {
  struct Case {
    std::string text;
    std::int64_t value;
  };
  // Covers a sign, leading zeros, underscores between digits, non-ASCII digits (also mixed with
  // ASCII in one number) and both int64 ends. "-0" gives plain 0. 2^63 = 9223372036854775808 fits
  // only with a minus sign, so the same digits without one are refused below.
  const std::vector<Case> cases = {
      {"3", 3},
      {"+2", 2},
      {"007", 7},
      {"-1", -1},
      {"0", 0},
      {"-0", 0},
      {"1_0", 10},
      {"1_000_000", 1000000},
      {"\xEF\xBC\x93", 3},                 // full-width three
      {"\xEF\xBC\x91_\xEF\xBC\x90", 10},   // full-width 1_0
      {"\xD9\xA1\xD9\xA2", 12},            // Arabic-Indic one two
      {"1\xEF\xBC\x92", 12},               // ASCII and full-width digits mixed
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
  };
  for (const Case& c : cases) {
    const auto v = parse_integer_text(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_EQ(*v, c.value) << c.text;
  }
}

TEST(NumberTextTest, IntegersRejected) {
  // parse_integer_text does no trimming of its own: " 3" is refused here, though the page field of
  // build_options accepts " 3 ". Values outside int64 are refused rather than clamped.
  const std::vector<std::string> cases = {
      "",      "+",     "-",    "1.5",   "abc",  "1__0", "_1",  "1_",  "1 2",  "1e3", "0x10",
      "--1",   "+-1",   " 3",   "３.",   "\xC2\xBD",  // one half: a number, not a decimal digit
      "\xC2\xB2",                                     // superscript two
      "\xEF\xBC\x8B" "3",                             // full-width plus sign
      "\xEF\xBC\x8D" "3",                             // full-width minus sign
      "\xFF",                                         // not UTF-8
      "9223372036854775808", "-9223372036854775809", "99999999999999999999999",
  };
  for (const std::string& text : cases) {
    // EXPECT rather than ASSERT, so every wrongly accepted text is reported in one run.
    EXPECT_FALSE(parse_integer_text(text).has_value()) << text;
  }
}

TEST(NumberTextTest, FloatsAccepted) {
  struct Case {
    std::string text;
    double value;
  };
  // Either side of the point may be empty, the exponent takes either letter case and a sign, and
  // underscores may join digits in the integer, fraction and exponent parts. Non-ASCII digits are
  // allowed but the point must be ASCII. Rounding is exact: 9007199254740993 = 2^53 + 1 lies
  // midway between 2^53 and 2^53 + 2, so it goes to the even 2^53. Overflow gives infinity instead
  // of a refusal: 1.7976931348623159e308 is past the midpoint above the largest double.
  const std::vector<Case> cases = {
      {"1.0", 1.0},
      {"2.5e-1", 0.25},
      {"1_000", 1000.0},
      {"-90", -90.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"1e5", 1e5},
      {"1E+5", 1e5},
      {"1e-5", 1e-5},
      {"+3.25", 3.25},
      {"1_0.2_5", 10.25},
      {"1e1_0", 1e10},
      {"\xEF\xBC\x91.\xEF\xBC\x95", 1.5},  // full-width 1.5 with an ASCII point
      {"1e\xEF\xBC\x95", 1e5},             // full-width exponent digit
      {"0.1", 0.1},
      {"2.2250738585072011e-308", 2.2250738585072011e-308},
      {"9007199254740993", 9007199254740992.0},  // halfway: rounds to even
      {"1e0000000000000000000000001", 10.0},
      {"1e400", kInf},
      {"-1e400", -kInf},
      {"1.7976931348623159e308", kInf},
      {"inf", kInf},
      {"-inf", -kInf},
      {"+Infinity", kInf},
      {"INF", kInf},
      {"iNfInItY", kInf},
  };
  for (const Case& c : cases) {
    const auto v = parse_float_text(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    // Exact equality, so a nearly right rounding still fails.
    EXPECT_EQ(*v, c.value) << c.text;
  }
  // Below the smallest double: zero, with the sign kept.
  const auto tiny = parse_float_text("1e-400");
  ASSERT_TRUE(tiny.has_value());
  // 0.0 == -0.0 holds, so only std::signbit tells the two underflow results apart.
  EXPECT_EQ(*tiny, 0.0);
  EXPECT_FALSE(std::signbit(*tiny));
  const auto neg_tiny = parse_float_text("-1e-400");
  ASSERT_TRUE(neg_tiny.has_value());
  EXPECT_TRUE(std::signbit(*neg_tiny));
  // A zero mantissa with an exponent too big for any integer type still parses to zero and is not
  // refused. The optional is dereferenced unchecked here.
  EXPECT_EQ(*parse_float_text("0e99999999999999999999"), 0.0);

  // The NaN words are accepted in any letter case and with either sign. They are checked with
  // isnan because NaN never compares equal.
  for (const char* text : {"nan", "NaN", "+nan", "-NAN"}) {
    const auto v = parse_float_text(text);
    ASSERT_TRUE(v.has_value()) << text;
    EXPECT_TRUE(std::isnan(*v)) << text;
  }
}

TEST(NumberTextTest, FloatsRejected) {
  // Refused: a comma decimal, two points, a missing mantissa or exponent digit, an underscore
  // beside a point or an e, words other than the exact inf, infinity and nan forms, hex floats,
  // double signs, inner blanks, and full-width punctuation, signs or letters (only digits may be
  // non-ASCII).
  const std::vector<std::string> cases = {
      "",         "1,5",      "1.5.2",   "e5",     ".",      "+",      "1e",    "1e+",
      "1_",       "_1",       "1__0",    "1._5",   "1_.5",   "1e_5",   "infinite", "in f",
      "inf_",     "nan(1)",   "0x1p3",   "--1",    "+-1",    "1 e5",   "- 1",   "abc",
      "\xEF\xBC\x91\xEF\xBC\x8C\xEF\xBC\x95",  // full-width 1，5
      "1\xEF\xBC\x8E" "5",                      // full-width full stop
      "\xEF\xBC\x8D" "1",                       // full-width minus sign
      "\xEF\xBD\x89nf",                         // full-width letter i
      "1\xE3\x80\x80" "5",                      // ideographic space inside
      "\xC0\xAF",                               // not UTF-8
  };
  for (const std::string& text : cases) {
    EXPECT_FALSE(parse_float_text(text).has_value()) << text;
  }
}

// "打印比例": M millimetres of paper for N drawing units.
TEST(NumberTextTest, PlotScales) {
  // Blanks around either number and around the colon are trimmed. The full-width colon also
  // separates the two numbers. Both parts follow the float rules (0.5, 1e3), and each must be
  // positive and finite. Only one colon is allowed, and "/" is not a separator.
  const std::pair<const char*, std::optional<std::pair<double, double>>> cases[] = {
      {"1:100", std::pair{1.0, 100.0}},
      {" 1 : 50 ", std::pair{1.0, 50.0}},
      {"2:1", std::pair{2.0, 1.0}},
      {"1\xEF\xBC\x9A" "200", std::pair{1.0, 200.0}},  // the full-width colon of a Chinese input method
      {"0.5:1e3", std::pair{0.5, 1000.0}},
      {"1/100", std::nullopt},
      {"100", std::nullopt},
      {"1:0", std::nullopt},
      {"0:1", std::nullopt},
      {"-1:100", std::nullopt},
      {"1:inf", std::nullopt},
      {"nan:1", std::nullopt},
      {"1:100:2", std::nullopt},
      {"a:b", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    // Comparing optionals makes nullopt equal only nullopt, so a refusal and an accepted pair can
    // never be mistaken for each other.
    EXPECT_EQ(parse_plot_scale(text), expected) << text;
  }
}

TEST(NumberTextTest, AcadNumberRule) {
  struct Case {
    double value;
    std::string text;
  };
  // Output uses the shortest digits that read back to the same double. Fixed notation, always with
  // a fractional digit, is used for 1e-4 <= |v| < 1e16: 0.0001 gives "0.0001" and 1e15 gives
  // "1000000000000000.0". Outside that range, scientific notation is used with a signed
  // two-digit-minimum exponent and no ".0": "1e-05", "1e+16". 12345678901234567 is stored as the
  // nearest double 12345678901234568, hence its digits. Zero keeps its sign, and NaN of either
  // sign is "nan".
  const std::vector<Case> cases = {
      {1.0, "1.0"},
      {90.0, "90.0"},
      {0.5, "0.5"},
      {1.0 / 3.0, "0.3333333333333333"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {123.25, "123.25"},
      {123456789.125, "123456789.125"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e15, "1000000000000000.0"},
      {0.1, "0.1"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-90.0, "-90.0"},
      {0.00001, "1e-05"},
      {0.000099999, "9.9999e-05"},
      {1.5e-5, "1.5e-05"},
      {-1.5e-7, "-1.5e-07"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {12345678901234567.0, "1.2345678901234568e+16"},
      {1e100, "1e+100"},
      {1e-300, "1e-300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {kInf, "inf"},
      {-kInf, "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {-std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_acad_number(c.value), c.text) << c.text;
}

TEST(NumberTextTest, FormattedNumbersReadBack) {
  // The values include a negative near the subnormal range and the smallest subnormal, which is
  // written "5e-324" and must still read back to the same double.
  for (double v : {0.1, 1.0 / 3.0, 2.5e-1, 1e-5, 1.5e16, 123.25, -7.75e-300, 4.9e-324}) {
    const auto back = parse_float_text(format_acad_number(v));
    ASSERT_TRUE(back.has_value()) << v;
    EXPECT_EQ(*back, v);
  }
}

}  // namespace
}  // namespace velloran::job
