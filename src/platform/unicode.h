// Unicode character properties (ICU off Windows, the Win32 tables on
// Windows). Strings are UTF-8 throughout the program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velloran::platform {

bool is_unicode_space(char32_t c);
// Value 0..9 of a Unicode decimal digit (general category Nd), or -1.
int decimal_digit_value(char32_t c);

// Decodes UTF-8; returns false on malformed input.
bool utf8_decode(std::string_view text, std::u32string& out);
void utf8_append(std::string& out, char32_t c);

// Removes leading and trailing white space in the Unicode sense (U+3000
// included). Malformed UTF-8 is returned unchanged.
std::string trim_unicode(std::string_view text);

}  // namespace velloran::platform
