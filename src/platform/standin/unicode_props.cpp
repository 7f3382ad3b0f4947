// Unicode properties from ICU (systems other than Windows).
#include <unicode/uchar.h>

#include "platform/unicode.h"

namespace velloran::platform {

bool is_unicode_space(char32_t c) {
  // The White_Space property, plus the information separators that
  // str.isspace-style trimming treats as blanks (U+001C..U+001F).
  return u_isUWhiteSpace(static_cast<UChar32>(c)) || (c >= 0x1C && c <= 0x1F);
}

int decimal_digit_value(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  if (u_charType(cp) != U_DECIMAL_DIGIT_NUMBER) return -1;
  return u_charDigitValue(cp);
}

}  // namespace velloran::platform
