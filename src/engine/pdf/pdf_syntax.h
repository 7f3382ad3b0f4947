// Small pieces of PDF syntax shared by the writer: numbers, strings, Flate.
#pragma once

#include <string>
#include <string_view>

namespace velloran::engine::pdf {

// Appends `v` with at most `decimals` decimals, no trailing zeros, no
// exponent and no "-0"; a value that is not finite is written as 0.
void put_number(std::string& out, double v, int decimals = 3);

// A text string object: a literal string when the text is printable ASCII,
// otherwise UTF-16BE with a byte-order mark, in hexadecimal.
std::string text_string(std::string_view utf8);

// The UTF-16BE code units of UTF-8 text as hexadecimal digits (invalid
// bytes become U+FFFD).
std::string utf16be_hex(std::string_view utf8);

// zlib-wrapped deflate, as the Flate filter reads it, appended to `out`
// with no copy of the whole result; false (and `out` unchanged) when zlib
// refuses.
bool deflate_append(std::string& out, std::string_view data);

}  // namespace velloran::engine::pdf
