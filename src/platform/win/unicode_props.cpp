// Only Win32-specific code: Unicode properties from the system's character
// tables (GetStringTypeW, FoldStringW), as there is no ICU on Windows. The
// answers follow ICU's White_Space property and general category Nd.
#include <windows.h>

#include "platform/unicode.h"

namespace velloran::platform {

namespace {

WORD ctype1(char32_t c) {
  if (c > 0xFFFF) return 0;
  const wchar_t ch = static_cast<wchar_t>(c);
  WORD type = 0;
  if (!GetStringTypeW(CT_CTYPE1, &ch, 1, &type)) return 0;
  return type;
}

// Value of a character the system calls a digit, folded to ASCII.
int folded_digit(char32_t c) {
  if (!(ctype1(c) & C1_DIGIT)) return -1;
  const wchar_t ch = static_cast<wchar_t>(c);
  wchar_t out[4] = {};
  const int n = FoldStringW(MAP_FOLDDIGITS, &ch, 1, out, 4);
  if (n != 1 || out[0] < L'0' || out[0] > L'9') return -1;
  return out[0] - L'0';
}

}  // namespace

bool is_unicode_space(char32_t c) {
  // White_Space has no member outside the Basic Multilingual Plane. The
  // system also counts the zero-width space and the byte-order mark as
  // blanks, which Unicode does not.
  if (c > 0xFFFF || c == 0x200B || c == 0xFEFF) return false;
  // U+001C..U+001F are information separators that trimming treats as blanks.
  if (c >= 0x1C && c <= 0x1F) return true;
  return (ctype1(c) & C1_SPACE) != 0;
}

int decimal_digit_value(char32_t c) {
  const int value = folded_digit(c);
  if (value < 0) return -1;
  // Decimal digits (Nd) come in runs of ten from a zero; the system's digit
  // class also holds superscripts, subscripts and circled numbers, which are
  // not decimal digits. Requiring the whole run 0..9 around c leaves those out.
  const char32_t zero = c - static_cast<char32_t>(value);
  for (int k = 0; k < 10; ++k) {
    if (folded_digit(zero + static_cast<char32_t>(k)) != k) return -1;
  }
  // Subscripts U+2080..U+2089 form such a run but are numbers of another kind.
  if (zero == 0x2080) return -1;
  return value;
}

}  // namespace velloran::platform
