// Unicode properties answer alike on every system: ICU off Windows, the
// Win32 character tables on Windows.
#include <gtest/gtest.h>

#include "platform/unicode.h"

namespace velloran {
namespace {

// Each code point is paired with whether is_unicode_space must call it white space. The controls
// 0x1C to 0x1F and 0x85 count, while 0x200B, 0xFEFF, 0x00B7 and 0x0000 do not. Every system must
// agree on every case.
TEST(UnicodePropsTest, WhiteSpaceFollowsUnicode) {
  struct Case {
    char32_t c;
    bool space;
  } cases[] = {
      {U' ', true},      {U'\t', true},     {U'\n', true},     {U'\r', true},    {0x0B, true},
      {0x0C, true},      {0x1C, true},      {0x1F, true},      {0x85, true},     {0xA0, true},
      {0x1680, true},    {0x2000, true},    {0x200A, true},    {0x2028, true},   {0x2029, true},
      {0x202F, true},    {0x205F, true},    {0x3000, true},    {U'a', false},    {U'0', false},
      {0x200B, false},   {0xFEFF, false},   {0x4E2D, false},   {0xFF10, false},  {0x1F600, false},
      {0x00B7, false},   {0x0000, false},
  };
  for (const auto& c : cases) {
    // Printing the code point in hex identifies the failing case.
    EXPECT_EQ(platform::is_unicode_space(c.c), c.space) << std::hex << static_cast<unsigned>(c.c);
  }
}

// Only digits from a script's decimal digit run give a value from 0 to 9. Superscripts,
// subscripts, circled numbers, fractions, ideographs, letters and space all give -1.
TEST(UnicodePropsTest, DecimalDigitsOfEveryScriptHaveTheirValue) {
  struct Case {
    char32_t c;
    int value;
  } cases[] = {
      {U'0', 0},     {U'9', 9},     {0xFF10, 0},  {0xFF15, 5},   {0xFF19, 9},   // full-width
      {0x0660, 0},   {0x0669, 9},   {0x06F4, 4},                                // Arabic-Indic
      {0x0966, 0},   {0x096F, 9},                                               // Devanagari
      {U'a', -1},    {0x00B2, -1},  {0x00B9, -1}, {0x2070, -1},  {0x2074, -1},  // superscripts
      {0x2080, -1},  {0x2089, -1},                                              // subscripts
      {0x2460, -1},  {0x2469, -1},  {0x24EA, -1},                               // circled
      {0x00BD, -1},  {0x2155, -1},  {0x4E00, -1}, {0x3007, -1},  {0xFF21, -1},
      {U' ', -1},
  };
  for (const auto& c : cases) {
    // The hex code point in the message shows which entry failed.
    EXPECT_EQ(platform::decimal_digit_value(c.c), c.value) << std::hex << static_cast<unsigned>(c.c);
  }
}

TEST(UnicodePropsTest, TrimRemovesIdeographicAndNoBreakSpaces) {
  // Multi-byte spaces, a no-break space and a tab go from both ends, while the inner text stays as
  // it is, with its backslash and Chinese folder name.
  EXPECT_EQ(platform::trim_unicode("\xE3\x80\x80 \xC2\xA0" "D:\\图纸\t\xE3\x80\x80"), "D:\\图纸");
  // A leading multi-byte sequence that is not white space stays, because trimming removes only
  // white space.
  EXPECT_EQ(platform::trim_unicode("\xE2\x80\x8B" "a"), "\xE2\x80\x8B" "a");
}

}  // namespace
}  // namespace velloran
